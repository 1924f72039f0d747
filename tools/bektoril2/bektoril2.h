// bektoril2's command line.
#pragma once

#include "kv/device.h"

struct BektorilOptions {
    const char* device;
    DeviceFamily family;
    const char* maskPath;   // nullptr: no public-key check
    bool relaxed;
};

BektorilOptions bektorilDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int bektorilParseOptions(int argc, char** argv, BektorilOptions* options);
