// dravex2's command line.
#pragma once

#include "kv/device.h"

struct ResetToolOptions {
    const char* device;
    DeviceFamily family;
    const char* image;   // -c
    const char* iti;     // -i
    bool flashless;      // -f
    bool fastBoot;       // -a
    bool skipPhyReset;   // -p
    bool fullReset;      // -r
    bool chipReset;      // -g
    bool noWait;         // -s
    int verbosity;       // 1, or 2 with -v
};

ResetToolOptions resetToolDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int resetToolParseOptions(int argc, char** argv, ResetToolOptions* options);
