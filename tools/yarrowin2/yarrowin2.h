// yarrowin2's command line.
#pragma once

#include <cstdint>

#include "kv/device.h"

struct EyeToolOptions {
    const char* device;
    DeviceFamily family;
    const char* output;   // nullptr: standard output
    uint32_t lane;        // 0xFFFFFFFF: not given
    uint32_t statLength;
};

EyeToolOptions eyeToolDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int eyeToolParseOptions(int argc, char** argv, EyeToolOptions* options);
