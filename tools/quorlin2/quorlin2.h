// quorlin2's command line.
#pragma once

#include "kv/device.h"

struct QuorlinOptions {
    const char* program;     // argv[0], for the stray-word message
    const char* device;
    DeviceFamily family;
    int verbosity;           // 1; -v sets 2
    bool partIds;            // -i
    int mode;                // UpdateAgentCommand of the mode option, 0 when none was given
    const char* agentPath;   // first word
    const char* imagePath;   // second word, nullptr when none
};

QuorlinOptions quorlinDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int quorlinParseOptions(int argc, char** argv, QuorlinOptions* options);
