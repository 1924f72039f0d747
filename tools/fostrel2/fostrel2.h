// fostrel2's command line.
#pragma once

#include <cstdint>

#include "kv/device.h"

struct FwLogOptions {
    const char* device;
    DeviceFamily family;
    const char* input;       // -f: decode this file instead of reading a device
    const char* catalogue;   // -p: text decoding with this catalogue; nullptr: none
    const char* binary;      // -b
    const char* text;        // -o: nullptr for standard output
    uint32_t timeout;        // -n seconds; 0 until Ctrl-C
};

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int fwLogParseOptions(int argc, char** argv, FwLogOptions* options);
