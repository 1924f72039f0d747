// Register, MSM, PHY and memory values in the system's fixed line formats.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "kv/regspec.h"
#include "kv/util.h"

namespace {

constexpr uint32_t MaxRegisterWidth = 64;

int hexDigits(uint32_t width)
{
    return static_cast<int>((width + 3) / 4);
}

// ".BIT" or ".MSB:LSB" when the field is not the whole register.
void printSuffix(FILE* stream, uint32_t lsb, uint32_t width, uint32_t registerWidth)
{
    if (width == registerWidth) {
        return;
    }
    if (width == 1) {
        std::fprintf(stream, ".%u", lsb);
    } else {
        std::fprintf(stream, ".%u:%u", lsb + width - 1, lsb);
    }
}

// The register in groups of eight bits from its top bit down, each group after a blank: the field's
// bits as 0 or 1, every other bit as '-'. Built in a buffer and written at once: a range read prints
// one such view per register.
void printBitView(FILE* stream, uint32_t lsb, uint32_t width, uint64_t value, uint32_t registerWidth)
{
    if (registerWidth > MaxRegisterWidth) {
        registerWidth = MaxRegisterWidth;
    }
    char view[MaxRegisterWidth + MaxRegisterWidth / 8 + 1];
    size_t at = 0;
    const uint64_t placed = lsb < 64 ? value << lsb : 0;
    const uint64_t fieldEnd = uint64_t{lsb} + width;   // one past the field's top bit
    for (uint32_t i = registerWidth; i-- > 0;) {
        if ((registerWidth - 1 - i) % 8 == 0) {
            view[at++] = ' ';
        }
        const bool inField = i >= lsb && i < fieldEnd;
        view[at++] = inField ? ((placed >> i) & 1 ? '1' : '0') : '-';
    }
    view[at] = '\0';
    std::fputs(view, stream);
}

void printHead(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width, uint64_t value,
               uint32_t registerWidth)
{
    std::fprintf(stream, "%s 0x%08x", name, address);
    printSuffix(stream, lsb, width, registerWidth);
    std::fprintf(stream, ": 0x%0*" PRIx64, hexDigits(width), value);
}

void printPhyHead(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                  uint32_t value)
{
    std::fprintf(stream, "Register PHY %x 0x%02x.0x%04x", phy, mmd, reg);
    printSuffix(stream, lsb, width, PhyRegisterWidth);
    std::fprintf(stream, ": 0x%0*x", hexDigits(width), value);
}

}  // namespace

void regPrintValue(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width, uint64_t value,
                   uint32_t registerWidth)
{
    if (stream == nullptr) {
        return;
    }
    printHead(stream, name, address, lsb, width, value, registerWidth);
    std::fputs(" :", stream);
    printBitView(stream, lsb, width, value, registerWidth);
    std::fputc('\n', stream);
}

void regPrintWritten(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                     uint64_t value, uint32_t registerWidth)
{
    if (stream == nullptr) {
        return;
    }
    printHead(stream, name, address, lsb, width, value, registerWidth);
    std::fputs(" written\n", stream);
}

void regPrintValueBare(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                       uint64_t value, uint32_t registerWidth)
{
    static_cast<void>(name);   // the bare line carries no name
    if (stream == nullptr) {
        return;
    }
    std::fprintf(stream, "0x%08x", address);
    printSuffix(stream, lsb, width, registerWidth);
    std::fprintf(stream, ": 0x%0*" PRIx64 " \n", hexDigits(width), value);
}

void phyRegPrint(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                 uint32_t value)
{
    if (stream == nullptr) {
        return;
    }
    printPhyHead(stream, phy, mmd, reg, lsb, width, value);
    std::fputs(" :", stream);
    printBitView(stream, lsb, width, value, PhyRegisterWidth);
    std::fputc('\n', stream);
}

void phyRegPrintWritten(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                        uint32_t value)
{
    if (stream == nullptr) {
        return;
    }
    printPhyHead(stream, phy, mmd, reg, lsb, width, value);
    std::fputs(" written\n", stream);
}

void macRegPrint(FILE* stream, uint32_t address, uint32_t value)
{
    regPrintValue(stream, "Register", address, 0, 32, value, 32);
}

void macRegPrintStdout(uint32_t address, uint32_t value)
{
    macRegPrint(stdout, address, value);
}

void macRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register", address, 0, 32, value, 32);
}

void macReg64Print(uint32_t address, uint64_t value)
{
    regPrintValue(stdout, "Register", address, 0, 64, value, 64);
}

void macReg64PrintWritten(uint32_t address, uint64_t value)
{
    regPrintWritten(stdout, "Register", address, 0, 64, value, 64);
}

void msmRegPrint(uint32_t address, uint32_t value)
{
    regPrintValue(stdout, "Register MSM", address, 0, 32, value, 32);
}

void msmRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register MSM", address, 0, 32, value, 32);
}

void ncsiMsmRegPrint(uint32_t address, uint32_t value)
{
    regPrintValue(stdout, "Register NCSI MSM", address, 0, 32, value, 32);
}

void ncsiMsmRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register NCSI MSM", address, 0, 32, value, 32);
}

void phyRegPrintStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value)
{
    phyRegPrint(stdout, phy, mmd, reg, 0, PhyRegisterWidth, value);
}

void phyRegPrintWrittenStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value)
{
    phyRegPrintWritten(stdout, phy, mmd, reg, 0, PhyRegisterWidth, value);
}

void memPrintDwords(uint32_t address, const uint32_t* values, uint32_t count)
{
    std::printf("Memory at 0x%08x: [", address);
    for (uint32_t i = 0; i < count; ++i) {
        std::printf(i == 0 ? "0x%08x" : ", 0x%08x", values[i]);
    }
    std::printf("]\n");
}

void memPrintDwordLines(uint32_t address, const uint32_t* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("0x%08x: 0x%08x\n", address + 4 * i, values[i]);
    }
    std::printf("\n");
}

void phyMemPrint(uint32_t address, const uint8_t* bytes, uint32_t count)
{
    std::printf("PHY memory:\n");
    hexDump(bytes, count, "", address, 1);
}
