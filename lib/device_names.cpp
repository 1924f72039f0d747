// Family keywords, the family a device name selects, and the PCI and TCP name forms.
#include <cstdio>
#include <cstring>

#include "kv/device.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

struct Keyword {
    const char* upper;
    const char* lower;
};

// Indexed by DeviceFamily; a keyword matches only exactly, all in upper or all in lower case.
constexpr Keyword Keywords[] = {
    {nullptr, nullptr}, {"PCI", "pci"}, {"J3", "j3"}, {"BB", "bb"}, {"TCP", "tcp"}, {"DIAG", "diag"},
};


// A hexadecimal number (optional 0x) filling [begin, end) exactly and at most max. An empty text
// is 0 when emptyIsZero; the value never wraps, however many digits there are.
bool parseHex(const char* begin, const char* end, unsigned max, bool emptyIsZero, unsigned* out)
{
    if (begin == end) {
        *out = 0;
        return emptyIsZero;
    }
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
    }
    unsigned value = 0;
    for (const char* p = begin; p < end; ++p) {
        int digit = hexDigitValue(*p);
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > max) {
            return false;
        }
    }
    *out = value;
    return true;
}

}  // namespace

DeviceFamily devFamilyFromKeyword(const char* keyword)
{
    if (keyword == nullptr) {
        return Auto;
    }
    for (unsigned f = Pci; f <= Diag; ++f) {
        if (std::strcmp(keyword, Keywords[f].upper) == 0 || std::strcmp(keyword, Keywords[f].lower) == 0) {
            return static_cast<DeviceFamily>(f);
        }
    }
    return Auto;
}

DeviceFamily devDefaultFamily()
{
    return Auto;
}

const char* devDefaultName()
{
    DeviceFamily family = devDefaultFamily();
    if (family >= J3 && family <= Diag) {
        return Keywords[family].upper;
    }
    return Keywords[Pci].upper;
}

DeviceFamily devFamilyFromName(const char* name)
{
    if (strEndsWith(name, ":I2C") || strEndsWith(name, ":MDIO")) {
        return J3;
    }
    if (strEndsWith(name, ":0") || strEndsWith(name, ":11") || strEndsWith(name, ":12")) {
        return Bb;
    }
    if (strStartsWith(name, "TCP")) {
        return Tcp;
    }
    if (strStartsWith(name, "Device:")) {
        return Diag;
    }
    return Pci;
}

const char* pciNameParse(const char* name, PciAddress* out)
{
    const char* rest = name;
    const char* end = name + std::strlen(name);
    unsigned domain = 0;
    unsigned bus = 0;
    unsigned device = 0;
    unsigned function = 0;

    if (const char* dash = std::strchr(rest, '-')) {
        if (!parseHex(rest, dash, 0xFFFF, true, &domain)) {
            return "Invalid domain number";
        }
        rest = dash + 1;
    }
    if (const char* colon = std::strchr(rest, ':')) {
        if (!parseHex(rest, colon, 0xFF, true, &bus)) {
            return "Invalid bus number";
        }
        rest = colon + 1;
    }
    const char* dot = std::strchr(rest, '.');
    if (!parseHex(rest, dot != nullptr ? dot : end, 0x1F, true, &device)) {
        return "Invalid device number";
    }
    if (dot != nullptr && !parseHex(dot + 1, end, 7, true, &function)) {
        return "Invalid function number";
    }
    out->domain = static_cast<uint16_t>(domain);
    out->bus = static_cast<uint8_t>(bus);
    out->deviceFunction = static_cast<uint8_t>(device | function << 5);
    return nullptr;
}

int tcpNameParse(const char* name, TcpDeviceName* out)
{
    std::memset(out, 0, sizeof *out);
    const size_t length = std::strlen(name);
    const char* comma = std::strrchr(name, ',');
    bool ok = strStartsWith(name, "TCP[") && strEndsWith(name, "]") && comma != nullptr;
    if (ok) {
        // "TCP[" holds no comma and the name ends in "]", so the last comma lies between them.
        const char* server = name + 4;
        const size_t serverLength = static_cast<size_t>(comma - server);
        const size_t deviceLength = static_cast<size_t>(name + length - 1 - (comma + 1));
        // Each part must fit its field with the terminator; a longer one is no valid name.
        ok = serverLength < sizeof out->server && deviceLength < sizeof out->device;
        if (ok) {
            std::memcpy(out->server, server, serverLength);
            std::memcpy(out->device, comma + 1, deviceLength);
        }
    }
    if (!ok) {
        std::printf("Error: Failed to parse TCP device name - '%s'\n", name);
        return StatusBadArgument;
    }
    return StatusOk;
}
