// Register, MSM, PHY and memory values in the system's fixed line formats.
#include <cstdint>
#include <cstdio>

#include "kv/regspec.h"
#include "kv/util.h"
#include "line_text.h"

namespace {

using kvline::LineText;

// Upper bound on the register width the bit view draws; it also sizes the bit view's stack buffer,
// so a wider register is drawn as only its low 64 bits.
constexpr uint32_t MaxRegisterWidth = 64;

int hexDigits(uint32_t width)
{
    // Rounds the bit count up to whole hex digits: width 1 to 4 gives 1 digit, 5 gives 2, 16 gives
    // 4, 32 gives 8 and 64 gives 16.
    return static_cast<int>((width + 3) / 4);
}

// ".BIT" or ".MSB:LSB" when the field is not the whole register.
void putSuffix(LineText& line, uint32_t lsb, uint32_t width, uint32_t registerWidth)
{
    // A field that spans the whole register gets no suffix. For example, the MAC helpers pass
    // width 32 on a 32-bit register, so their lines show the bare address.
    if (width == registerWidth) {
        return;
    }
    line.put('.');
    // A single bit prints only its position, such as ".5". Width 4 at lsb 8 prints the top bit
    // first, as ".11:8".
    if (width != 1) {
        line.decimal(lsb + width - 1);
        line.put(':');
    }
    line.decimal(lsb);
}

// The register in groups of eight bits from its top bit down, each group after a blank: the field's
// bits as 0 or 1, every other bit as '-'.
void putBitView(LineText& line, uint32_t lsb, uint32_t width, uint64_t value, uint32_t registerWidth)
{
    // Without this clamp, a wider register would write past the end of view.
    if (registerWidth > MaxRegisterWidth) {
        registerWidth = MaxRegisterWidth;
    }
    // One character per bit plus one blank per group of eight: 64 + 8 = 72, exactly what a 64-bit
    // register fills.
    char view[MaxRegisterWidth + MaxRegisterWidth / 8];
    // Count of characters written so far; it is handed to put as the length, so view needs no
    // terminator.
    size_t at = 0;
    // The field value arrives right-aligned, and shifting by lsb puts bit 0 of the field at
    // register bit lsb. A shift by 64 or more is undefined behaviour in C++, so such an lsb yields
    // 0 instead. Bits of value above the field's width land outside the field and are drawn as
    // '-'.
    const uint64_t placed = lsb < 64 ? value << lsb : 0;
    // Summed in 64 bits, so a large lsb plus width cannot wrap around and make the range test pass
    // by accident.
    const uint64_t fieldEnd = uint64_t{lsb} + width;   // one past the field's top bit
    // Runs i from registerWidth - 1 down to 0; the post-decrement test stops after bit 0 without
    // the unsigned counter wrapping.
    for (uint32_t i = registerWidth; i-- > 0;) {
        // For a 32-bit register, this puts a blank before bits 31, 23, 15 and 7. For a width that
        // is not a multiple of eight, such as 12, the blanks fall before bits 11 and 3, so the
        // last group is short.
        if ((registerWidth - 1 - i) % 8 == 0) {
            view[at++] = ' ';
        }
        // With lsb 4 and width 3, bits 6, 5 and 4 show as 0 or 1 and every other position shows as
        // '-'.
        const bool inField = i >= lsb && i < fieldEnd;
        view[at++] = inField ? ((placed >> i) & 1 ? '1' : '0') : '-';
    }
    line.put(view, at);
}

// Shared start of the read and written lines: name, the address in 8 hex digits, the field suffix,
// then the value in as many digits as the field needs. For example, a 4-bit field at lsb 4 comes
// out as "<name> 0x<address>.7:4: 0x<digit>".
void putHead(LineText& line, const char* name, uint32_t address, uint32_t lsb, uint32_t width, uint64_t value,
             uint32_t registerWidth)
{
    line.put(name);
    line.put(" 0x", 3);
    line.hex(address, 8);
    putSuffix(line, lsb, width, registerWidth);
    line.put(": 0x", 4);
    line.hex(value, hexDigits(width));
}

// PHY form of the head. The phy number is written with a 1-digit request, the mmd with 2 and the
// register with 4, and the suffix is measured against PhyRegisterWidth rather than a caller's
// width.
void putPhyHead(LineText& line, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                uint32_t value)
{
    line.put("Register PHY ", 13);
    line.hex(phy, 1);
    line.put(" 0x", 3);
    line.hex(mmd, 2);
    line.put(".0x", 3);
    line.hex(reg, 4);
    putSuffix(line, lsb, width, PhyRegisterWidth);
    line.put(": 0x", 4);
    line.hex(value, hexDigits(width));
}

}  // namespace

void regPrintValue(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width, uint64_t value,
                   uint32_t registerWidth)
{
    // A null stream makes the call print nothing, and no LineText is built.
    if (stream == nullptr) {
        return;
    }
    LineText line(stream);
    putHead(line, name, address, lsb, width, value, registerWidth);
    line.put(" :", 2);
    // The bit view follows the " :" separator, and its first group brings its own leading blank.
    putBitView(line, lsb, width, value, registerWidth);
    line.put('\n');
}

void regPrintWritten(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                     uint64_t value, uint32_t registerWidth)
{
    if (stream == nullptr) {
        return;
    }
    LineText line(stream);
    putHead(line, name, address, lsb, width, value, registerWidth);
    // Written lines end after the value with no bit view, so a read line and a written line for
    // the same field share the same head.
    line.put(" written\n", 9);
}

void regPrintValueBare(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                       uint64_t value, uint32_t registerWidth)
{
    // The name parameter is kept so this has the same parameter list as regPrintValue and
    // regPrintWritten.
    static_cast<void>(name);   // the bare line carries no name
    if (stream == nullptr) {
        return;
    }
    LineText line(stream);
    line.put("0x", 2);
    line.hex(address, 8);
    putSuffix(line, lsb, width, registerWidth);
    line.put(": 0x", 4);
    line.hex(value, hexDigits(width));
    // The line ends with a blank before the newline.
    line.put(" \n", 2);
}

// The 32-bit value widens to 64 bits for the bit view, and the view spans PhyRegisterWidth bits.
void phyRegPrint(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                 uint32_t value)
{
    if (stream == nullptr) {
        return;
    }
    LineText line(stream);
    putPhyHead(line, phy, mmd, reg, lsb, width, value);
    line.put(" :", 2);
    putBitView(line, lsb, width, value, PhyRegisterWidth);
    line.put('\n');
}

void phyRegPrintWritten(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                        uint32_t value)
{
    if (stream == nullptr) {
        return;
    }
    LineText line(stream);
    putPhyHead(line, phy, mmd, reg, lsb, width, value);
    line.put(" written\n", 9);
}

void macRegPrint(FILE* stream, uint32_t address, uint32_t value)
{
    // Whole 32-bit register with lsb 0, so the line has no suffix, shows 8 value digits and draws
    // all 32 bits in four groups.
    regPrintValue(stream, "Register", address, 0, 32, value, 32);
}

void macRegPrintStdout(uint32_t address, uint32_t value)
{
    // Same line as macRegPrint, fixed to stdout.
    macRegPrint(stdout, address, value);
}

void macRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register", address, 0, 32, value, 32);
}

void macReg64Print(uint32_t address, uint64_t value)
{
    // 64-bit form: 16 value digits and a 64-bit view in eight groups, which fills the bit view's
    // buffer exactly.
    regPrintValue(stdout, "Register", address, 0, 64, value, 64);
}

void macReg64PrintWritten(uint32_t address, uint64_t value)
{
    regPrintWritten(stdout, "Register", address, 0, 64, value, 64);
}

void msmRegPrint(uint32_t address, uint32_t value)
{
    // MSM lines differ from MAC lines only in the name before the address.
    regPrintValue(stdout, "Register MSM", address, 0, 32, value, 32);
}

void msmRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register MSM", address, 0, 32, value, 32);
}

void ncsiMsmRegPrint(uint32_t address, uint32_t value)
{
    // Same layout again, with the NCSI MSM name.
    regPrintValue(stdout, "Register NCSI MSM", address, 0, 32, value, 32);
}

void ncsiMsmRegPrintWritten(uint32_t address, uint32_t value)
{
    regPrintWritten(stdout, "Register NCSI MSM", address, 0, 32, value, 32);
}

void phyRegPrintStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value)
{
    // The 16-bit mmd, reg and value widen to 32 bits; lsb 0 with the full PHY width means no
    // suffix.
    phyRegPrint(stdout, phy, mmd, reg, 0, PhyRegisterWidth, value);
}

void phyRegPrintWrittenStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value)
{
    phyRegPrintWritten(stdout, phy, mmd, reg, 0, PhyRegisterWidth, value);
}

// All values go on one line: the first prefixed "0x", each later one ", 0x". A count of 0 still
// prints the address with an empty "[]".
void memPrintDwords(uint32_t address, const uint32_t* values, uint32_t count)
{
    LineText line(stdout);
    line.put("Memory at 0x", 12);
    line.hex(address, 8);
    line.put(": [", 3);
    for (uint32_t i = 0; i < count; ++i) {
        line.put(i == 0 ? "0x" : ", 0x");
        line.hex(values[i], 8);
    }
    line.put("]\n", 2);
}

// One line per dword, with the address stepping 4 bytes each time, and then a single blank line,
// which is printed even when count is 0.
void memPrintDwordLines(uint32_t address, const uint32_t* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh LineText for each dword, so each line is complete before the next one starts.
        LineText line(stdout);
        line.put("0x", 2);
        line.hex(address + 4 * i, 8);
        line.put(": 0x", 4);
        line.hex(values[i], 8);
        line.put('\n');
    }
    std::fputc('\n', stdout);
}

void phyMemPrint(uint32_t address, const uint8_t* bytes, uint32_t count)
{
    // Heading printed with printf, before the bytes are passed on to hexDump.
    std::printf("PHY memory:\n");
    hexDump(bytes, count, "", address, 1);
}
