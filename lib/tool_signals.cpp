// Holding the signals that would end a tool half-way through something it must finish (the eFuse
// programming power switched on): they stay pending while held and take effect once released.
#include <cstdio>
#include <initializer_list>

#include "kv/tool.h"

void toolHoldSignals(ToolHeldSignals* held)
{
    sigset_t set;
    sigemptyset(&set);
    // SIGPIPE too: a reader that goes away (a pipe into head) must not end a burn half-way.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaddset(&set, signal);
    }
    held->active = sigprocmask(SIG_BLOCK, &set, &held->previous) == 0;
}

void toolReleaseSignals(ToolHeldSignals* held)
{
    if (!held->active) {
        return;
    }
    // What was printed goes out before a signal held meanwhile ends the process.
    std::fflush(stdout);
    held->active = false;
    sigprocmask(SIG_SETMASK, &held->previous, nullptr);
}
