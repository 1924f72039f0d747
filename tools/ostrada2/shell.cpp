// The interactive shell's loop: lines read with editline until "exit", Ctrl-C or the end of input.
#include <editline/readline.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ostrada2.h"

namespace {

constexpr useconds_t PauseAfterLineUs = 10000;

}  // namespace

void shellRun(const char* prompt, ShellLineHandler handler, DeviceHandle* handle)
{
    // No SA_RESTART: Ctrl-C interrupts the line editor's read, which then gives no line.
    struct sigaction onSigint = {};
    struct sigaction previous = {};
    onSigint.sa_handler = shellOnSigint;
    sigemptyset(&onSigint.sa_mask);
    sigaction(SIGINT, &onSigint, &previous);
    while (!shellStopped()) {
        char* line = readline(prompt);
        if (line == nullptr) {
            break;   // end of input, or Ctrl-C
        }
        handler(line, handle);
        std::free(line);
        std::fflush(stdout);
        usleep(PauseAfterLineUs);
    }
    sigaction(SIGINT, &previous, nullptr);
}
