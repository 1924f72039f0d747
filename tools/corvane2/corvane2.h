// corvane2: holds the copper PHY in an IEEE transmitter test mode until Enter.
#pragma once

#include <cstdint>

#include "kv/device.h"

enum PhySpeed : int {
    SpeedNone = 0,
    Speed100M = 1,
    Speed1G = 2,
    Speed2G5 = 3,
    Speed5G = 4,
    Speed10G = 5,
};

struct TestModeOptions {
    const char* device;   // nullptr: not given
    int32_t phyId;        // -1: probe for it
    PhySpeed speed;
    uint32_t testMode;    // 0: not given
    uint32_t tone;        // linearity tone, 0: not given
};

TestModeOptions phyTestModeDefaultOptions();

void phyTestModePrintUsage();

// 0 to run, ToolHelpShown after the help text, else the status of a bad or incomplete command line
// (its message printed). The caller resets getopt (optind) before a second parse in one process.
int phyTestModeParseOptions(int argc, char** argv, TestModeOptions* options);

// "None", "100M", ... by speed code.
const char* phySpeedName(PhySpeed speed);

// Writes the test mode, holds it until Enter (or the end of standard input, Ctrl-C or SIGTERM) and
// restores normal operation; 0 or the status of the PHY access that failed.
int phyTestModeRun(DeviceHandle* handle, const TestModeOptions& options);
