// Looking at standard input without blocking on it: whether a key was typed, and waiting for Enter.
// Both use the descriptor directly, so no stdio buffer can hide input from the poll.
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "kv/regspec.h"

int stdinHasInput()
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) == 1 && (input.revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
}

void stdinWaitNewline()
{
    for (;;) {
        if (stdinHasInput() == 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // At the end of input no newline can come any more.
        if (got <= 0 || c == '\n') {
            return;
        }
    }
}
