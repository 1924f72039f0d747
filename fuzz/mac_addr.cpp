// Parses the input as a MAC-address text: the three parsers agree, the reversed ones give the
// forward bytes in reverse, a failure writes nothing, and a success reads back the same way when
// printed in the canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/status.h"
#include "kv/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(size + 1, '\0');
    if (size > 0) {
        std::memcpy(text.data(), data, size);
    }
    const uint8_t untouched[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    uint8_t forward[6];
    uint8_t reversed[6];
    uint8_t checked[6];
    std::memcpy(forward, untouched, 6);
    std::memcpy(reversed, untouched, 6);
    std::memcpy(checked, untouched, 6);

    const int status = macAddrParse(text.data(), forward);
    if (macAddrParseReversed(text.data(), reversed) != status ||
        macAddrParseReversedCheck(text.data(), checked) != status) {
        std::abort();
    }
    if (status != StatusOk) {
        if (status != StatusBadArgument || std::memcmp(forward, untouched, 6) != 0 ||
            std::memcmp(reversed, untouched, 6) != 0 || std::memcmp(checked, untouched, 6) != 0) {
            std::abort();
        }
        return 0;
    }
    for (int i = 0; i < 6; ++i) {
        if (reversed[i] != forward[5 - i] || checked[i] != reversed[i]) {
            std::abort();
        }
    }
    // Six fields need five separators before the text ends.
    int colons = 0;
    for (const char* p = text.data(); *p != '\0'; ++p) {
        colons += *p == ':' ? 1 : 0;
    }
    if (colons < 5) {
        std::abort();
    }
    char canonical[18];
    std::snprintf(canonical, sizeof canonical, "%02x:%02x:%02x:%02x:%02x:%02x", forward[0], forward[1],
                  forward[2], forward[3], forward[4], forward[5]);
    uint8_t again[6];
    if (macAddrParse(canonical, again) != StatusOk || std::memcmp(again, forward, 6) != 0) {
        std::abort();
    }
    return 0;
}
