// The command-line names of registers and bit fields, and the fixed line formats in which register,
// MSM, PHY and memory values are shown.
//
// MAC specs: "ADDR", "ADDR1:ADDR2" (a range), "ADDR.BIT", "ADDR.BIT2:BIT1" (either order).
// PHY specs: "MMD.REG", "MMD.REG.BIT", "MMD.REG.BIT2:BIT1", "MMD1.REG1:MMD2.REG2" (the MMD at both
// ends). Numbers are decimal, hexadecimal with 0x, or octal with a leading 0, and must fit 32 bits.
#pragma once

#include <cstdint>
#include <cstdio>

struct RegisterSpec {
    uint32_t address;
    uint32_t lsb;
    uint32_t width;
};

struct PhyRegisterSpec {
    uint32_t mmd;
    uint32_t reg;
    uint32_t lsb;
    uint32_t width;
};

constexpr uint32_t PhyMmdMax = 31;
constexpr uint32_t PhyRegisterMax = 0xFFFF;
constexpr uint32_t PhyRegisterWidth = 16;

// 0, or StatusBadArgument for anything malformed or out of bounds (bits at or above the register
// width). A single register or field gives first == last. Nothing is printed; on failure the outputs
// are not to be relied on.
int regSpecParse(const char* text, RegisterSpec* first, RegisterSpec* last, uint32_t registerWidth);
int regSpecParse32(const char* text, RegisterSpec* first, RegisterSpec* last);
int regSpecParse64(const char* text, RegisterSpec* first, RegisterSpec* last);
// MMDs up to 31, registers up to 0xFFFF, bits up to 15.
int phyRegSpecParse(const char* text, PhyRegisterSpec* first, PhyRegisterSpec* last);

// "NAME 0xADDRESS[.BIT|.MSB:LSB]: 0xVALUE : bit view"; the field suffix only when the field is not
// the whole register. A null stream prints nothing.
void regPrintValue(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width, uint64_t value,
                   uint32_t registerWidth);
// The same head with "written" in place of the bit view.
void regPrintWritten(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                     uint64_t value, uint32_t registerWidth);
// "0xADDRESS[suffix]: 0xVALUE " without name or bit view.
void regPrintValueBare(FILE* stream, const char* name, uint32_t address, uint32_t lsb, uint32_t width,
                       uint64_t value, uint32_t registerWidth);
void phyRegPrint(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                 uint32_t value);
void phyRegPrintWritten(FILE* stream, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t lsb, uint32_t width,
                        uint32_t value);

// Whole registers under fixed names.
void macRegPrint(FILE* stream, uint32_t address, uint32_t value);
void macRegPrintStdout(uint32_t address, uint32_t value);
void macRegPrintWritten(uint32_t address, uint32_t value);
void macReg64Print(uint32_t address, uint64_t value);
void macReg64PrintWritten(uint32_t address, uint64_t value);
void msmRegPrint(uint32_t address, uint32_t value);
void msmRegPrintWritten(uint32_t address, uint32_t value);
void ncsiMsmRegPrint(uint32_t address, uint32_t value);
void ncsiMsmRegPrintWritten(uint32_t address, uint32_t value);
void phyRegPrintStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value);
void phyRegPrintWrittenStdout(uint32_t phy, uint16_t mmd, uint16_t reg, uint16_t value);

// Memory on standard output: one bracketed line, one line per dword (then an empty line), or a hex
// dump of PHY memory with offsets counted from address.
void memPrintDwords(uint32_t address, const uint32_t* values, uint32_t count);
void memPrintDwordLines(uint32_t address, const uint32_t* values, uint32_t count);
void phyMemPrint(uint32_t address, const uint8_t* bytes, uint32_t count);

// 1 when standard input can be read without waiting, else 0 (also when asking fails).
int stdinHasInput();
// Returns once a newline has been read from standard input, or at its end.
void stdinWaitNewline();
