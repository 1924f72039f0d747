// Text tests, trimming and the bounded copy.
#include "kv/util.h"

#include <cstring>

#include "kv/status.h"

// The C locale's white space, spelled out so that the result never depends on the locale.
static bool isBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void strTrimRight(char* text)
{
    size_t length = std::strlen(text);
    while (length > 0 && isBlankChar(text[length - 1])) {
        --length;
    }
    text[length] = '\0';
}

int strStartsWith(const char* text, const char* pattern)
{
    return std::strncmp(text, pattern, std::strlen(pattern)) == 0 ? 1 : 0;
}

int strEndsWith(const char* text, const char* pattern)
{
    const size_t textLength = std::strlen(text);
    const size_t patternLength = std::strlen(pattern);
    if (textLength < patternLength) {
        return 0;
    }
    return std::memcmp(text + textLength - patternLength, pattern, patternLength) == 0 ? 1 : 0;
}

// The destination is a fixed 24-character field with no terminator of its own.
int strCopyBounded(const char* text, char* destination)
{
    constexpr size_t fieldLength = 24;
    if (text == nullptr || destination == nullptr) {
        return StatusBadArgument;
    }
    const size_t length = strnlen(text, fieldLength + 1);
    if (length > fieldLength) {
        return StatusBadArgument;
    }
    std::memcpy(destination, text, length);
    return StatusOk;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
