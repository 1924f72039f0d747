// The ".mem" and ".mask" eFuse configuration files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/efuse.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// An open file and its line buffer, released on every path.
struct LineReader {
    FILE* file = nullptr;
    char* line = nullptr;
    size_t size = 0;
    ~LineReader()
    {
        std::free(line);
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    // The next line with its trailing white space removed, or nullptr at the end of the file.
    char* next()
    {
        if (readLine(&line, &size, file) < 0) {
            return nullptr;
        }
        strTrimRight(line);
        return line;
    }
};

bool openFile(const char* path, LineReader* reader)
{
    reader->file = std::fopen(path, "r");
    if (reader->file == nullptr) {
        std::printf("Error: Failed to open file '%s' for reading\n", path);
        return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }


// Four bytes of one or two hex digits each, separated by white space, byte 0 first; text after the
// fourth is not looked at once white space has ended it. Signs, prefixes and a third digit are refused,
// in the fourth byte as in the others ("789" or "0x5" are no byte): a byte must never carry bits of
// another, nor stand for less than its text.
bool parseDataLine(const char* text, uint32_t* dword)
{
    const char* p = text;
    uint32_t value = 0;
    for (int byte = 0; byte < 4; ++byte) {
        while (isBlank(*p)) {
            ++p;
        }
        int digits = 0;
        uint32_t b = 0;
        while (digits < 2 && hexDigitValue(*p) >= 0) {
            b = b * 16 + static_cast<uint32_t>(hexDigitValue(*p));
            ++p;
            ++digits;
        }
        if (digits == 0 || (*p != '\0' && !isBlank(*p))) {
            return false;
        }
        value |= b << (8 * byte);
    }
    *dword = value;
    return true;
}

// A whole unsigned number in decimal, 0x hex or leading-0 octal that fits 32 bits.
bool parseWholeNumber(const char* text, uint32_t* out)
{
    if (text[0] == '\0' || text[0] == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFull || std::strchr(text, '-') != nullptr) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int efuseMemFileParse(const char* path, EfuseMemEntry entries[EfuseDwords])
{
    LineReader reader;
    if (!openFile(path, &reader)) {
        return StatusFileOpen;
    }
    char* line = reader.next();
    if (line == nullptr || line[0] != '@') {
        std::printf("%s:1 - first line of .mem file must start with @\n", path);
        return StatusBadArgument;
    }
    const char* digits = line + 1;
    const char* rest = digits;
    while (*rest == '0') {
        ++rest;
    }
    uint32_t offset = 0;
    if (!(*rest == '\0' && rest != digits)) {
        bool ok = *rest != '\0';
        uint64_t value = 0;
        for (const char* p = rest; ok && *p != '\0'; ++p) {
            ok = *p >= '0' && *p <= '9';
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            ok = ok && value <= 0xFFFFFFFFu;
        }
        if (!ok) {
            std::printf("%s:1 - failed to parse offset - '%s'\n", path, digits);
            return StatusBadArgument;
        }
        offset = static_cast<uint32_t>(value);
    }
    uint32_t index = offset;
    for (unsigned lineNumber = 2; (line = reader.next()) != nullptr; ++lineNumber, ++index) {
        uint32_t dword = 0;
        if (!parseDataLine(line, &dword)) {
            std::printf("%s:%u - failed to parse line - '%s'\n", path, lineNumber, line);
            return StatusBadArgument;
        }
        if (index > EfuseDwords - 1) {
            std::printf("%s:%u - exceeded maximum number of eFuse dwords\n", path, lineNumber);
            return StatusBadArgument;
        }
        if (entries[index].mask != 0) {
            std::printf("%s:%u - dword %u overlapped with previous configs\n", path, lineNumber, index);
            return StatusBadArgument;
        }
        entries[index] = {dword, 0xFFFFFFFFu};
    }
    return StatusOk;
}

int efuseMaskFileParse(const char* path, EfuseMaskEntry entries[EfuseDwords])
{
    LineReader reader;
    if (!openFile(path, &reader)) {
        return StatusFileOpen;
    }
    uint32_t n = 0;
    for (char* line; (line = reader.next()) != nullptr; ++n) {
        if (n == EfuseDwords) {
            std::printf("Error: .mask file must contain 192 lines\n");
            return StatusBadArgument;
        }
        char* split = line;
        while (*split != '\0' && !isBlank(*split)) {
            ++split;
        }
        const char* maskText = "";
        if (*split != '\0') {
            *split = '\0';
            maskText = split + 1;
        }
        uint32_t value = 0;
        uint32_t mask = 0;
        if (!parseWholeNumber(line, &value)) {
            std::printf("Error: Failed to parse value - %s\n", line);
            return StatusBadArgument;
        }
        if (!parseWholeNumber(maskText, &mask)) {
            std::printf("Error: Failed to parse mask - %s\n", maskText);
            return StatusBadArgument;
        }
        entries[n] = {value, mask};
    }
    if (n != EfuseDwords) {
        std::printf("Error: .mask file must contain 192 lines\n");
        return StatusBadArgument;
    }
    return StatusOk;
}

uint16_t efuseCrc16(const uint32_t* dwords, uint32_t skip)
{
    auto times2 = [](uint32_t e) { return ((e << 1) ^ ((e & 0x80u) ? 0x1Du : 0u)) & 0xFFu; };
    uint32_t a = 0;
    uint32_t b = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        uint32_t m = (dwords[i / 4] >> (8 * (i % 4))) & 0xFFu;
        if (i >= skip && i - skip < 8) {
            m = 0;
        }
        const uint32_t e = a ^ m;
        a = b ^ (e ^ times2(e));
        b = times2(e);
    }
    return static_cast<uint16_t>(b << 8 | a);
}
