// MAC addresses written as six hexadecimal fields separated by ':' ("00:11:22:33:44:55").
//
// A field is hexadecimal digits only: no blanks, sign or "0x" prefix, and never empty. The first five
// fields take one or two digits and a ':'; the last takes any number of digits (leading zeros are
// fine) whose value is at most 0xFF. Whatever follows the last field is ignored, except an 'x' right
// after its digits: "0x55" would otherwise read as 0 and is refused instead.
#include "kv/util.h"

#include "kv/status.h"


// Reads hexadecimal digits at *p (at most maxDigits, 0 for no limit) and returns how many there were.
// The value stops growing once above 0xFF, so a long run of digits stays above 0xFF instead of wrapping.
static int readHexField(const char*& p, int maxDigits, unsigned& value)
{
    value = 0;
    int digits = 0;
    while (maxDigits == 0 || digits < maxDigits) {
        const int d = hexDigitValue(*p);
        if (d < 0) {
            break;
        }
        if (value <= 0xFF) {
            value = value * 16 + static_cast<unsigned>(d);
        }
        ++digits;
        ++p;
    }
    return digits;
}

// Six bytes in text order into bytes; nothing is written on failure.
static int parseFields(const char* text, uint8_t bytes[6])
{
    const char* p = text;
    unsigned value = 0;
    for (int field = 0; field < 5; ++field) {
        if (readHexField(p, 2, value) == 0 || *p != ':') {
            return StatusBadArgument;
        }
        ++p;
        bytes[field] = static_cast<uint8_t>(value);
    }
    if (readHexField(p, 0, value) == 0 || value > 0xFF || *p == 'x' || *p == 'X') {
        return StatusBadArgument;
    }
    bytes[5] = static_cast<uint8_t>(value);
    return StatusOk;
}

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
