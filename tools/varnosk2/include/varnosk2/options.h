// varnosk2's command line: a first pass that takes only --config, the configuration file, then the
// second pass over the whole option table.
#pragma once

#include "varnosk2/params.h"

struct Varnosk2Settings {
    LinkParameters link;
    PacketParameters packets;
    TrafficParameters traffic;
    TxRingContext tx;
    RxRingContext rx;
    const char* device = "DIAG";
    const char* config = nullptr;
};

// What varnosk2Options returns when the test is to run.
constexpr int OptionsRun = -1;

// Both passes and the file between them; OptionsRun, or the exit status after the message (0 after
// the usage text and after the three time-limit messages).
int varnosk2Options(int argc, char** argv, Varnosk2Settings* settings);

void varnosk2Usage();
