/*
 * Turns an option's text into an unsigned 32-bit value with strtoull in base 0, refusing minus
 * signs, values beyond 32 bits and trailing text. parseNumberOption wraps it with the message that
 * the tools share.
 */
#include "regtools/option_number.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/status.h"

int parseUnsignedOption(const char* text, uint32_t* out)
{
    if (text == nullptr || text[0] == '\0') {
        return StatusBadArgument;
    }
    // strtoul negates a "-" number instead of refusing it, wherever the blanks end.
    const char* start = text + std::strspn(text, " \t\n\v\f\r");
    if (*start == '-') {
        return StatusBadArgument;
    }
    errno = 0;
    char* end = nullptr;
    // The whole text goes to strtoull, which skips the same leading blanks by itself.
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno == ERANGE || value > 0xFFFFFFFFull) {
        return StatusBadArgument;
    }
    *out = static_cast<uint32_t>(value);
    // The value is stored before the trailing-text check: "0x1Fz" stores 31 yet fails, and an
    // all-blank text stores 0 and fails because end stays at text.
    return *end == '\0' && end != text ? StatusOk : StatusBadArgument;
}

int parseNumberOption(const char* text, const char* what, uint32_t* out)
{
    const int status = parseUnsignedOption(text, out);
    if (status != StatusOk) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text);
    }
    return status;
}
