// Turns a fuzz input into a command line: words separated by NUL bytes after the program's name,
// each word that names one of the target's fixtures replaced by its path, and resets getopt so that
// every run parses from the start, as a fresh process would.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_fixtures.h"
#include "kv/status.h"
#include "kv/tool.h"

class FuzzArgs {
public:
    FuzzArgs(const char* program, const uint8_t* data, size_t size, size_t maxWords = 16,
             const FuzzFixtures* fixtures = nullptr)
    {
        words_.emplace_back(program);
        auto add = [&](const std::string& word) {
            words_.push_back(fixtures != nullptr ? fixtures->resolve(word) : word);
        };
        std::string word;
        for (size_t i = 0; i < size && words_.size() <= maxWords; ++i) {
            if (data[i] == 0) {
                add(word);
                word.clear();
            } else {
                word.push_back(static_cast<char>(data[i]));
            }
        }
        if (!word.empty() && words_.size() <= maxWords) {
            add(word);
        }
        for (std::string& w : words_) {
            argv_.push_back(w.data());
        }
        argv_.push_back(nullptr);
        optind = 0;   // glibc: 0 starts a new scan and forgets the last one's state
        opterr = 0;   // getopt's own messages would go to stderr, which libFuzzer reports on
    }
    int argc() const { return static_cast<int>(argv_.size() - 1); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// Sends the tools' messages to /dev/null, once: printing is not what a command-line fuzzer explores.
inline void fuzzQuietStdout()
{
    static bool done = false;
    if (!done) {
        done = std::freopen("/dev/null", "w", stdout) != nullptr;
    }
}

// What every command-line target checks: the parser, given the input's words as its command line,
// either shows the help, refuses the line with one of the statuses listed, or accepts options for
// which holds is true; anything else aborts. The options come in with the tool's defaults; words
// naming one of the fixtures (if any) come in as their paths.
template <typename Options, typename Holds>
void fuzzParseArgs(const char* program, const uint8_t* data, size_t size, Options* options,
                   int (*parse)(int, char**, Options*), std::initializer_list<int> refusals, Holds holds,
                   const FuzzFixtures* fixtures = nullptr)
{
    fuzzQuietStdout();
    FuzzArgs args(program, data, size, 16, fixtures);
    const int status = parse(args.argc(), args.argv(), options);
    if (status == StatusOk) {
        if (!holds(*options)) {
            std::abort();
        }
        return;
    }
    if (status == ToolHelpShown) {
        return;
    }
    for (int refusal : refusals) {
        if (status == refusal) {
            return;
        }
    }
    std::abort();
}
