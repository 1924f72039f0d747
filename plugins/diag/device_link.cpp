// The PCI location in the text of an entry's "device" link, whose last part names the PCI function
// as DOMAIN:BUS:DEVICE.FUNCTION in hexadecimal (".../0000:03:00.1").
#include <cstring>

#include "diag_internal.h"

namespace {

int hexDigit(char c)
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

// A hexadecimal field at *p (its low 32 bits are kept) and then its separator. The value is taken
// whenever there is at least one digit; true when the separator follows, so the next field can.
bool field(const char** p, char separator, uint32_t* value)
{
    const char* s = *p;
    if (hexDigit(*s) < 0) {
        return false;
    }
    uint32_t v = 0;
    for (; hexDigit(*s) >= 0; ++s) {
        v = (v << 4) | static_cast<uint32_t>(hexDigit(*s));
    }
    *value = v;
    if (*s != separator) {
        return false;
    }
    *p = s + 1;
    return true;
}

}  // namespace

bool parseDeviceLink(const char* text, uint32_t* location, const char** tail)
{
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr) {
        return false;
    }
    *tail = slash;
    // Fields are taken in order as long as the text matches; the ones after a mismatch stay 0.
    uint32_t domain = 0;
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    const char* p = slash + 1;
    if (field(&p, ':', &domain) && field(&p, ':', &bus) && field(&p, '.', &device)) {
        field(&p, '\0', &function);
    }
    *location = (bus & 0xFF) | (device & 0xFF) << 8 | (function & 0xFF) << 16;
    return true;
}
