// MAC addresses written as six hexadecimal fields separated by ':' ("00:11:22:33:44:55").
//
// A field is read as "%x" reads it: blanks before it are skipped, then an optional '+' and the
// digits. The first five fields hold at most two characters (sign included) and end at a ':'; the
// last takes any number of digits, with an optional "0x" prefix, and its value must be at most 0xFF
// (a long run of digits counts as above 0xFF, never wrapped round). A field needs at least one digit.
// Whatever follows the last field is ignored. A '-' is refused, and so is "0x" in the first five
// fields: those two characters fill the field's width, so the form would read the field as 0.
#include "kv/util.h"

#include "kv/status.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one field at *p: blanks, an optional '+', then hexadecimal digits, at most `width` characters
// after the blanks (0: no limit; a "0x" prefix is then allowed). False when no digit was read.
bool readField(const char*& p, int width, unsigned& value)
{
    while (isBlank(*p)) {
        ++p;
    }
    int used = 0;
    if (*p == '+') {
        ++p;
        ++used;
    }
    if (width == 0 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        p += 2;
    }
    value = 0;
    int digits = 0;
    for (int d = hexDigitValue(*p); d >= 0 && (width == 0 || used < width); d = hexDigitValue(*p)) {
        if (value <= 0xFF) {
            value = value * 16 + static_cast<unsigned>(d);
        }
        ++digits;
        ++used;
        ++p;
    }
    return digits > 0;
}

// Six bytes in text order into bytes; nothing is written on failure.
int parseFields(const char* text, uint8_t bytes[6])
{
    const char* p = text;
    unsigned value = 0;
    for (int field = 0; field < 5; ++field) {
        if (!readField(p, 2, value) || *p != ':') {
            return StatusBadArgument;
        }
        ++p;
        bytes[field] = static_cast<uint8_t>(value);
    }
    if (!readField(p, 0, value) || value > 0xFF) {
        return StatusBadArgument;
    }
    bytes[5] = static_cast<uint8_t>(value);
    return StatusOk;
}

}  // namespace

int macAddrParse(const char* text, uint8_t out[6])
{
    uint8_t bytes[6];
    const int status = parseFields(text, bytes);
    if (status != StatusOk) {
        return status;
    }
    for (int i = 0; i < 6; ++i) {
        out[i] = bytes[i];
    }
    return StatusOk;
}

int macAddrParseReversed(const char* text, uint8_t out[6])
{
    uint8_t bytes[6];
    const int status = parseFields(text, bytes);
    if (status != StatusOk) {
        return status;
    }
    for (int i = 0; i < 6; ++i) {
        out[i] = bytes[5 - i];
    }
    return StatusOk;
}

int macAddrParseReversedCheck(const char* text, uint8_t out[6])
{
    return macAddrParseReversed(text, out) == StatusOk ? StatusOk : StatusBadArgument;
}
