// The catalogue's formats reach printf with the record's arguments: each conversion must take the
// argument of its type, in order.
#include <cstring>

#include "fwlog.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every record prints its format: a width or precision of millions would write that many bytes per
// record, so neither may exceed what a log line can use.
constexpr unsigned FieldLimit = 255;

// Skips the digits at *p; false when their number exceeds FieldLimit (counting stops growing there).
bool fieldWithin(const char** p)
{
    unsigned value = 0;
    for (; isDigit(**p); ++*p) {
        if (value <= FieldLimit) {
            value = value * 10 + static_cast<unsigned>(**p - '0');
        }
    }
    return value <= FieldLimit;
}

}  // namespace

bool fwLogFormatFits(const char* fmt, const std::vector<long>& args)
{
    size_t next = 0;   // the argument the next conversion takes
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            ++p;
        }
        if (!fieldWithin(&p)) {
            return false;
        }
        if (*p == '.') {
            ++p;
            if (!fieldWithin(&p)) {
                return false;
            }
        }
        int lengthChars = 0;
        if (*p == 'h' || *p == 'l') {
            lengthChars = p[1] == p[0] ? 2 : 1;
            p += lengthChars;
        }
        // "*" and "n$" fall through here as conversions of their own and are refused; so is the end.
        const char conversion = *p;
        if (conversion == '\0' || next >= args.size()) {
            return false;
        }
        const long type = args[next++];
        if (type >= FwLogArgU8 && type <= FwLogArgU32) {
            if (std::strchr("diuxXoc", conversion) == nullptr) {
                return false;
            }
        } else if (type >= FwLogArgString && type <= FwLogArgIpv6) {
            if (conversion != 's' || lengthChars != 0) {
                return false;
            }
        } else if (conversion == 'n' || std::strchr("diouxXcsaAeEfFgGp", conversion) == nullptr) {
            return false;   // such a record is refused before printing, but never %n or a stray character
        }
    }
    return true;
}
