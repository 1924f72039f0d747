// ostrada2's option parser on command lines made of the input: words separated by NUL bytes, each
// parse a fresh one (the parser resets getopt itself). A parse either fails with one of the
// command-line statuses or gives options that hold together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv/status.h"
#include "ostrada2.h"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        // The parser's messages go to standard output and error; keep the replay's log short.
        return std::freopen("/dev/null", "w", stdout) != nullptr && std::freopen("/dev/null", "w", stderr) != nullptr;
    }();
    static_cast<void>(quiet);

    // The first byte chooses the command line's or the shell's short options.
    const char* shortOptions = size > 0 && (data[0] & 1) != 0 ? ShellShortOptions : RegToolShortOptions;
    std::vector<std::string> words = {"ostrada2"};
    std::string word;
    for (size_t i = size > 0 ? 1 : 0; i < size; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    RegToolOptions options;
    const int status = regToolParseOptions(static_cast<int>(words.size()), argv.data(), shortOptions, &options);
    check(status == StatusOk || status == StatusCommandLine || status == StatusBadArgument ||
          status == StatusInvalidChoice);
    if (status != StatusOk) {
        return 0;
    }
    check(options.action >= ActionNone && options.action <= ActionExit);
    check(options.devId >= -1 && options.phyId >= -1);
    check(!options.valueGiven || options.valueText != nullptr);
    return 0;
}
