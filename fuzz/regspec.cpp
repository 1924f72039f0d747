// Parses the input as a MAC and a PHY register spec: a spec is either refused with 61 or fits its
// register (bits below the register width, PHY MMDs up to 31 and registers up to 0xFFFF), and the
// value printers take whatever a parse gave them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/regspec.h"
#include "kv/status.h"

namespace {

FILE* sink()
{
    static FILE* devNull = std::fopen("/dev/null", "w");
    return devNull;
}

void checkMac(const char* text, uint32_t registerWidth)
{
    RegisterSpec first = {};
    RegisterSpec last = {};
    const int status = regSpecParse(text, &first, &last, registerWidth);
    if (status == StatusBadArgument) {
        return;
    }
    if (status != StatusOk) {
        std::abort();
    }
    for (const RegisterSpec& s : {first, last}) {
        if (s.width == 0 || uint64_t{s.lsb} + s.width > registerWidth) {
            std::abort();
        }
        regPrintValue(sink(), "Register", s.address, s.lsb, s.width, ~uint64_t{0}, registerWidth);
        regPrintWritten(sink(), "Register", s.address, s.lsb, s.width, 0, registerWidth);
        regPrintValueBare(sink(), "Register", s.address, s.lsb, s.width, 1, registerWidth);
    }
    // A field is a single register; only the plain form names two.
    if ((first.lsb != 0 || first.width != registerWidth) &&
        (first.address != last.address || first.lsb != last.lsb || first.width != last.width)) {
        std::abort();
    }
}

void checkPhy(const char* text)
{
    PhyRegisterSpec first = {};
    PhyRegisterSpec last = {};
    const int status = phyRegSpecParse(text, &first, &last);
    if (status == StatusBadArgument) {
        return;
    }
    if (status != StatusOk) {
        std::abort();
    }
    for (const PhyRegisterSpec& s : {first, last}) {
        if (s.mmd > PhyMmdMax || s.reg > PhyRegisterMax || s.width == 0 || s.lsb + s.width > PhyRegisterWidth) {
            std::abort();
        }
        phyRegPrint(sink(), 0, s.mmd, s.reg, s.lsb, s.width, 0xFFFF);
        phyRegPrintWritten(sink(), 0, s.mmd, s.reg, s.lsb, s.width, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(size + 1, '\0');
    if (size > 0) {
        std::memcpy(text.data(), data, size);
    }
    checkMac(text.data(), 32);
    checkMac(text.data(), 64);
    checkPhy(text.data());
    return 0;
}
