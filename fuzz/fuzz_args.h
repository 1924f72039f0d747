// Turns a fuzz input into a command line: words separated by NUL bytes after the program's name,
// and resets getopt so that every run parses from the start, as a fresh process would.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FuzzArgs {
public:
    FuzzArgs(const char* program, const uint8_t* data, size_t size, size_t maxWords = 16)
    {
        words_.emplace_back(program);
        std::string word;
        for (size_t i = 0; i < size && words_.size() <= maxWords; ++i) {
            if (data[i] == 0) {
                words_.push_back(word);
                word.clear();
            } else {
                word.push_back(static_cast<char>(data[i]));
            }
        }
        if (!word.empty() && words_.size() <= maxWords) {
            words_.push_back(word);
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
