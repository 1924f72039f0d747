// The switch, speed and loopback words of the command line and the configuration file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/status.h"
#include "varnosk2/params.h"

// Starts at 1. As a volatile sig_atomic_t it can be written from a signal handler and read by a
// loop without a data race.
volatile std::sig_atomic_t runningFlag = 1;

namespace {

// Pairs the exact text accepted on input with the code it stands for. The tables are static, so a
// pointer to their text stays valid for the program's life.
struct Named {
    const char* text;
    uint32_t code;
};

constexpr Named Speeds[] = {
    {"10M", Speed10M}, {"100M", Speed100M}, {"1G", Speed1G}, {"2.5G", Speed2G5}, {"5G", Speed5G}, {"10G", Speed10G},
};
constexpr Named Loopbacks[] = {
    {"NONE", LoopbackNone}, {"MAC_DMA", LoopbackMacDma}, {"MAC_PKT", LoopbackMacPkt}, {"RJ45", LoopbackRj45},
};

// Searches the table for an exact, case-sensitive match. On a hit it stores both the code and the
// table's own copy of the text, so the caller keeps a pointer that outlives the input string. A
// null text or no match returns StatusBadArgument and leaves both outputs unwritten.
template <size_t N>
int lookup(const Named (&table)[N], const char* text, uint32_t* code, const char** stored)
{
    for (const Named& n : table) {
        if (text != nullptr && std::strcmp(text, n.text) == 0) {
            *code = n.code;
            *stored = n.text;
            return StatusOk;
        }
    }
    return StatusBadArgument;
}

}  // namespace

// Only the exact upper-case words ON and OFF are accepted, giving 1 and 0. "on", a null pointer or
// any other text fails without writing to out.
int parseOnOff(const char* text, uint32_t* out)
{
    if (text != nullptr && std::strcmp(text, "ON") == 0) {
        *out = 1;
        return StatusOk;
    }
    if (text != nullptr && std::strcmp(text, "OFF") == 0) {
        *out = 0;
        return StatusOk;
    }
    return StatusBadArgument;
}

int parseOnOffOption(const char* text, const char* what, uint32_t* out)
{
    if (parseOnOff(text, out) != StatusOk) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text);
        return StatusBadArgument;
    }
    return StatusOk;
}

int parseSpeed(const char* text, uint32_t* code, const char** stored)
{
    const int status = lookup(Speeds, text, code, stored);
    if (status != StatusOk) {
        std::printf("Error: invalid speed %s\n", text);
    }
    return status;
}

int parseLoopback(const char* text, uint32_t* code, const char** stored)
{
    const int status = lookup(Loopbacks, text, code, stored);
    if (status != StatusOk) {
        std::printf("Error: invalid loopback %s\n", text);
    }
    return status;
}

// strtod must consume the whole string. "2.5" gives 2.5, but "2.5G" stops strtod at 'G', and ""
// leaves end at the start, so both are rejected. out is written only on success.
int parseThroughput(const char* text, double* out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A rate must be a finite number: nan and inf would make every comparison with it meaningless.
    if (*text == '\0' || *end != '\0' || !std::isfinite(value)) {
        std::printf("Error: Failed to parse acceptable throughput - %s\n", text);
        return StatusBadArgument;
    }
    *out = value;
    return StatusOk;
}
