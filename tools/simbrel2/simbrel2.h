// simbrel2's command line.
#pragma once

#include <cstdint>

#include "kv/device.h"

struct SimbrelOptions {
    const char* device;
    DeviceFamily family;
    uint32_t control;       // 0: no mux dump
    uint32_t data;          // 0: control + 4
    uint32_t size;
    uint32_t enable;
    uint32_t step;
    bool debug;
    const char* sizeText;   // as given, for the message that refuses it
    const char* stepText;   // likewise
};

// The defaults of a run without options.
SimbrelOptions simbrelDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int simbrelParseOptions(int argc, char** argv, SimbrelOptions* options);
