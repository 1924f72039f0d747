// A target for checking the corpus replayer itself, not a parser: it sends its standard streams to
// /dev/null as some targets do, then fails as its input says ("abort": a failed check; "bad access":
// a write through a null pointer; "say, then abort": a line on standard output, then a failed check;
// "say unended, then abort": the same without the newline). "take turns" prints lines on standard
// output and standard error by turns, and ends well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text == "say, then abort") {   // a line of standard output the crash must not lose
        std::printf("said before the crash\n");
        std::abort();
    }
    if (text == "say unended, then abort") {
        std::printf("said before the crash, no newline");
        std::abort();
    }
    if (text == "take turns") {
        for (int turn = 1; turn <= 100; ++turn) {
            std::printf("out %d\n", turn);
            std::fprintf(stderr, "err %d\n", turn);
        }
        return 0;
    }
    static const bool quiet = [] {
        return std::freopen("/dev/null", "w", stdout) != nullptr && std::freopen("/dev/null", "w", stderr) != nullptr;
    }();
    static_cast<void>(quiet);
    if (text == "abort") {
        std::abort();
    }
    if (text == "bad access") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return 0;
}
