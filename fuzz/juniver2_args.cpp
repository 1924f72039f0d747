// juniver2's command line from arbitrary words (NUL-separated): the parser ends in one of its three
// results, and INPUT and OUTPUT, when set, are words of the command line.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tools/juniver2/options.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quietOut = std::freopen("/dev/null", "w", stdout);
    static FILE* quietErr = std::freopen("/dev/null", "w", stderr);
    (void)quietOut;
    (void)quietErr;
    constexpr size_t maxWords = 8;
    std::vector<std::string> words{"juniver2"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < maxWords; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty() && words.size() < maxWords) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    optind = 0;   // a full restart of getopt for every command line
    Juniver2Options options = {nullptr, nullptr, false, false};
    const int status = juniver2ParseOptions(static_cast<int>(words.size()), argv.data(), &options);
    if (status != StatusOk && status != StatusCommandLine && status != ToolHelpShown) {
        std::abort();
    }
    auto isWord = [&](const char* p) {
        for (const std::string& w : words) {
            if (p == w.data()) {
                return true;
            }
        }
        return p == nullptr;
    };
    if (!isWord(options.input) || !isWord(options.output) || (options.output != nullptr && options.input == nullptr)) {
        std::abort();
    }
    return 0;
}
