// One line of the interactive shell: split into words and handled as one ostrada2 command line on
// the open device. Also the shell's stop flag, which "exit" and Ctrl-C set.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ostrada2.h"

namespace {

constexpr size_t WordSlotStep = 64;
constexpr char LinePrefix[] = "ostrada2  ";   // argv[0], and two blanks: see shellHandleLine

volatile sig_atomic_t stopFlag = 0;

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\a';
}

}  // namespace

void shellStop() { stopFlag = 1; }
int shellStopped() { return stopFlag; }
void shellReset() { stopFlag = 0; }

void shellOnSigint(int signal)
{
    if (signal != SIGINT) {
        return;
    }
    stopFlag = 1;
    // Only async-signal-safe calls here: the loop flushes standard output between lines.
    if (write(1, "\n", 1) < 0) {
        return;
    }
}

char** shellTokenize(char* text)
{
    size_t slots = WordSlotStep;
    auto** words = static_cast<char**>(std::malloc(slots * sizeof(char*)));
    if (words == nullptr) {
        return nullptr;
    }
    size_t count = 0;
    char* p = text;
    for (;;) {
        while (*p != '\0' && isSeparator(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        if (count + 1 == slots) {   // keep a slot for the terminating null pointer
            auto** grown = static_cast<char**>(std::realloc(words, (slots + WordSlotStep) * sizeof(char*)));
            if (grown == nullptr) {
                std::free(words);
                return nullptr;
            }
            words = grown;
            slots += WordSlotStep;
        }
        words[count++] = p;
        while (*p != '\0' && !isSeparator(*p)) {
            ++p;
        }
        if (*p != '\0') {
            *p++ = '\0';
        }
    }
    words[count] = nullptr;
    return words;
}

void shellHandleLine(char* line, DeviceHandle* handle)
{
    if (line == nullptr) {
        return;
    }
    const size_t length = std::strlen(line);
    auto* copy = static_cast<char*>(std::malloc(sizeof LinePrefix + length));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, LinePrefix, sizeof LinePrefix - 1);
    std::memcpy(copy + sizeof LinePrefix - 1, line, length + 1);
    char** words = shellTokenize(copy);
    if (words == nullptr) {
        std::free(copy);
        return;
    }
    int count = 0;
    while (words[count] != nullptr) {
        ++count;
    }
    if (count > 1) {
        // The first word the user typed gets a leading minus sign (rr becomes -rr, -rr becomes --rr,
        // both of which the parser takes). The character in front of it is a separator of the copy,
        // never the end of the program name: the prefix ends in two blanks.
        words[1] -= 1;
        words[1][0] = '-';
        RegToolOptions options;
        if (regToolParseOptions(count, words, ShellShortOptions, &options) == 0) {
            if (options.action == ActionHelp) {
                std::printf("Interface is the same as ostrada2 CLI. Run 'ostrada2 -h' in separate console for more "
                            "details.\n");
            } else if (options.action == ActionExit) {
                shellStop();
            } else if (options.action != ActionNone && options.action != ActionShell) {
                regToolExecute(handle, &options);   // its messages are shown; the shell goes on
            }
        }
    }
    std::free(words);
    std::free(copy);
}
