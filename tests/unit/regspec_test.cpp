// Register specs: every form of the MAC and PHY syntax, the malformed and the out-of-range ones, and
// the exact lines of the value and memory printers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kv/regspec.h"
#include "kv/status.h"

namespace {

// ---- MAC specs ----

struct MacCase {
    // Spec string handed to the parser; it is also what PrintTo shows as the case's name.
    const char* text;
    // Register width passed to regSpecParse. Bit numbers must stay below it: "0x5000.32" is
    // refused at 32 and accepted at 64.
    uint32_t registerWidth;
    int status;
    // Expected ends of the parse. They are read only when status is Ok, so refused rows leave them
    // zeroed.
    RegisterSpec first;
    RegisterSpec last;
};

// googletest calls this overload to label a failing parameter. Printing only the text and the
// width keeps the label short.
void PrintTo(const MacCase& c, std::ostream* out)
{
    *out << '"' << c.text << "\" width " << c.registerWidth;
}

// Runs the Parses body once for each MacCase in the Forms table below.
class MacSpec : public testing::TestWithParam<MacCase> {};

TEST_P(MacSpec, Parses)
{
    const MacCase& c = GetParam();
    // Every output field starts at 0xEEEE, which no Ok row expects. A field the parser never
    // writes therefore fails its comparison instead of passing by luck.
    RegisterSpec first = {0xEEEE, 0xEEEE, 0xEEEE};
    RegisterSpec last = first;
    // ASSERT rather than EXPECT: a wrong status ends the case before any field is compared.
    ASSERT_EQ(regSpecParse(c.text, &first, &last, c.registerWidth), c.status);
    // After a refused parse the outputs are not specified, so nothing more is checked.
    if (c.status != StatusOk) {
        return;
    }
    EXPECT_EQ(first.address, c.first.address);
    EXPECT_EQ(first.lsb, c.first.lsb);
    EXPECT_EQ(first.width, c.first.width);
    EXPECT_EQ(last.address, c.last.address);
    EXPECT_EQ(last.lsb, c.last.lsb);
    EXPECT_EQ(last.width, c.last.width);
}

// Short aliases keep each table row on one line.
constexpr int Ok = StatusOk;
constexpr int Bad = StatusBadArgument;

// Bit ranges are inclusive and may be written in either order. "0x5000.7:4" gives lsb 4 and width
// 7-4+1 = 4. Every number takes its own base: "0x5000.010:0x2" reads octal 8 and hex 2, so lsb 2
// and width 7. A range that covers the whole register, ".31:0" at width 32, gives the same result
// as the bare address.
INSTANTIATE_TEST_SUITE_P(
    Forms, MacSpec,
    testing::Values(
        MacCase{"0x5000", 32, Ok, {0x5000, 0, 32}, {0x5000, 0, 32}},
        MacCase{"0x5000", 64, Ok, {0x5000, 0, 64}, {0x5000, 0, 64}},
        MacCase{"0x5000:0x5010", 32, Ok, {0x5000, 0, 32}, {0x5010, 0, 32}},
        MacCase{"0x5010:0x5000", 32, Ok, {0x5010, 0, 32}, {0x5000, 0, 32}},   // no order required
        MacCase{"0x5000.6", 32, Ok, {0x5000, 6, 1}, {0x5000, 6, 1}},
        MacCase{"0x5000.7:4", 32, Ok, {0x5000, 4, 4}, {0x5000, 4, 4}},
        MacCase{"0x5000.4:7", 32, Ok, {0x5000, 4, 4}, {0x5000, 4, 4}},
        MacCase{"0x5000.31:0", 32, Ok, {0x5000, 0, 32}, {0x5000, 0, 32}},
        MacCase{"0x5000.31", 32, Ok, {0x5000, 31, 1}, {0x5000, 31, 1}},
        MacCase{"0x5000.32", 64, Ok, {0x5000, 32, 1}, {0x5000, 32, 1}},
        MacCase{"0x5000.63:0", 64, Ok, {0x5000, 0, 64}, {0x5000, 0, 64}},
        MacCase{"010", 32, Ok, {8, 0, 32}, {8, 0, 32}},                  // octal
        MacCase{"20480", 32, Ok, {0x5000, 0, 32}, {0x5000, 0, 32}},      // decimal
        MacCase{"0X5000", 32, Ok, {0x5000, 0, 32}, {0x5000, 0, 32}},
        MacCase{"0", 32, Ok, {0, 0, 32}, {0, 0, 32}},
        MacCase{"0xFFFFFFFF", 32, Ok, {0xFFFFFFFF, 0, 32}, {0xFFFFFFFF, 0, 32}},
        MacCase{"4294967295", 32, Ok, {0xFFFFFFFF, 0, 32}, {0xFFFFFFFF, 0, 32}},
        MacCase{"037777777777", 32, Ok, {0xFFFFFFFF, 0, 32}, {0xFFFFFFFF, 0, 32}},
        MacCase{"0x5000.010:0x2", 32, Ok, {0x5000, 2, 7}, {0x5000, 2, 7}},
        // Malformed
        MacCase{"", 32, Bad, {}, {}},
        MacCase{"-1", 32, Bad, {}, {}},
        MacCase{"+1", 32, Bad, {}, {}},
        MacCase{" 1", 32, Bad, {}, {}},
        MacCase{"1 ", 32, Bad, {}, {}},
        MacCase{"0x", 32, Bad, {}, {}},
        MacCase{"08", 32, Bad, {}, {}},
        MacCase{"5000h", 32, Bad, {}, {}},
        MacCase{"1E", 32, Bad, {}, {}},
        MacCase{"0x5000.", 32, Bad, {}, {}},
        MacCase{"0x5000:", 32, Bad, {}, {}},
        MacCase{":0x5000", 32, Bad, {}, {}},
        MacCase{".3", 32, Bad, {}, {}},
        MacCase{"0x5000.3:", 32, Bad, {}, {}},
        MacCase{"0x5000.:3", 32, Bad, {}, {}},
        MacCase{"0x5000.1.2", 32, Bad, {}, {}},
        MacCase{"0x5000:0x5010:0x5020", 32, Bad, {}, {}},
        MacCase{"0x5000:0x5010.3", 32, Bad, {}, {}},
        MacCase{"0x5000.-1", 32, Bad, {}, {}},
        // Out of range: refused, never cut down to another register or bit
        MacCase{"0x5000.32", 32, Bad, {}, {}},
        MacCase{"0x5000.31:32", 32, Bad, {}, {}},
        MacCase{"0x5000.64", 64, Bad, {}, {}},
        MacCase{"0x100000000", 32, Bad, {}, {}},
        MacCase{"4294967296", 32, Bad, {}, {}},
        MacCase{"040000000000", 32, Bad, {}, {}},
        MacCase{"0x0:0x100005000", 32, Bad, {}, {}},
        MacCase{"0x5000.4294967296", 64, Bad, {}, {}},
        MacCase{"0x5000.0x100000000:0", 64, Bad, {}, {}},
        MacCase{"0x1FFFFFFFFFFFFFFFF", 32, Bad, {}, {}}));

// regSpecParse32 and regSpecParse64 behave as widths 32 and 64, as the ".32" bit shows. Widths 0
// and 65 are refused, and so is a null string.
TEST(MacSpecWidths, FixedWidthFormsAndBadWidths)
{
    // The same two outputs are reused across calls. Each check reads only the field the call just
    // before it sets.
    RegisterSpec first = {};
    RegisterSpec last = {};
    EXPECT_EQ(regSpecParse32("0x5000.32", &first, &last), Bad);
    EXPECT_EQ(regSpecParse64("0x5000.32", &first, &last), Ok);
    EXPECT_EQ(first.width, 1u);
    EXPECT_EQ(regSpecParse32("0x10:0x20", &first, &last), Ok);
    EXPECT_EQ(last.width, 32u);
    EXPECT_EQ(regSpecParse64("0x10", &first, &last), Ok);
    EXPECT_EQ(first.width, 64u);
    EXPECT_EQ(regSpecParse("0x10", &first, &last, 0), Bad);
    EXPECT_EQ(regSpecParse("0x10", &first, &last, 65), Bad);
    EXPECT_EQ(regSpecParse(nullptr, &first, &last, 32), Bad);
}

// ---- PHY specs ----

struct PhyCase {
    // A PHY spec names an MMD and a register inside it, with an optional bit field of a 16-bit
    // register.
    const char* text;
    int status;
    PhyRegisterSpec first;
    PhyRegisterSpec last;
};

void PrintTo(const PhyCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class PhySpec : public testing::TestWithParam<PhyCase> {};

TEST_P(PhySpec, Parses)
{
    const PhyCase& c = GetParam();
    // Four 0xEEEE sentinels, one per field, for the same reason as in MacSpec.
    PhyRegisterSpec first = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    PhyRegisterSpec last = first;
    // ASSERT stops at a wrong status; refused parses leave the outputs unchecked.
    ASSERT_EQ(phyRegSpecParse(c.text, &first, &last), c.status);
    if (c.status != StatusOk) {
        return;
    }
    EXPECT_EQ(first.mmd, c.first.mmd);
    EXPECT_EQ(first.reg, c.first.reg);
    EXPECT_EQ(first.lsb, c.first.lsb);
    EXPECT_EQ(first.width, c.first.width);
    EXPECT_EQ(last.mmd, c.last.mmd);
    EXPECT_EQ(last.reg, c.last.reg);
    EXPECT_EQ(last.lsb, c.last.lsb);
    EXPECT_EQ(last.width, c.last.width);
}

// A bare "mmd.reg" means the whole register: lsb 0, width 16. "1.8.15:11" gives lsb 11 and width
// 5. A range must repeat the MMD at its second end. MMDs above 31, registers above 0xFFFF and bits
// above 15 are refused, never truncated. "036.010" reads octal 30 and 8.
INSTANTIATE_TEST_SUITE_P(
    Forms, PhySpec,
    testing::Values(
        PhyCase{"0x1E.0xC47C", Ok, {0x1E, 0xC47C, 0, 16}, {0x1E, 0xC47C, 0, 16}},
        PhyCase{"1.8", Ok, {1, 8, 0, 16}, {1, 8, 0, 16}},
        PhyCase{"1.8.15", Ok, {1, 8, 15, 1}, {1, 8, 15, 1}},
        PhyCase{"1.8.0", Ok, {1, 8, 0, 1}, {1, 8, 0, 1}},
        PhyCase{"1.8.15:11", Ok, {1, 8, 11, 5}, {1, 8, 11, 5}},
        PhyCase{"1.8.11:15", Ok, {1, 8, 11, 5}, {1, 8, 11, 5}},
        PhyCase{"1.8.15:0", Ok, {1, 8, 0, 16}, {1, 8, 0, 16}},
        PhyCase{"0x1E.0xC000:0x1E.0xC010", Ok, {0x1E, 0xC000, 0, 16}, {0x1E, 0xC010, 0, 16}},
        PhyCase{"1.0x10:3.0x20", Ok, {1, 0x10, 0, 16}, {3, 0x20, 0, 16}},   // the MMD at both ends
        PhyCase{"31.0xFFFF", Ok, {31, 0xFFFF, 0, 16}, {31, 0xFFFF, 0, 16}},
        PhyCase{"036.010", Ok, {30, 8, 0, 16}, {30, 8, 0, 16}},
        // Malformed
        PhyCase{"", Bad, {}, {}},
        PhyCase{"0x1E", Bad, {}, {}},
        PhyCase{"1E.0x20", Bad, {}, {}},   // hexadecimal needs its 0x
        PhyCase{"0x1E.0xC000:0xC010", Bad, {}, {}},   // range without the second MMD
        PhyCase{"1.8:9", Bad, {}, {}},
        PhyCase{".8", Bad, {}, {}},
        PhyCase{"1.", Bad, {}, {}},
        PhyCase{"1.8.", Bad, {}, {}},
        PhyCase{"1.8.3:", Bad, {}, {}},
        PhyCase{"1.8:.9", Bad, {}, {}},
        PhyCase{"1.8:2.", Bad, {}, {}},
        PhyCase{"1.8.1.2", Bad, {}, {}},
        PhyCase{"1.2:3.4.5", Bad, {}, {}},
        PhyCase{"-1.8", Bad, {}, {}},
        PhyCase{"1.8.-1", Bad, {}, {}},
        // Out of range: refused, never cut down
        PhyCase{"1.8.16", Bad, {}, {}},
        PhyCase{"1.8.16:0", Bad, {}, {}},
        PhyCase{"1.8.0:16", Bad, {}, {}},
        PhyCase{"32.0", Bad, {}, {}},
        PhyCase{"0x20.0:1.0", Bad, {}, {}},
        PhyCase{"1.0:32.0", Bad, {}, {}},
        PhyCase{"1.0x10000", Bad, {}, {}},
        PhyCase{"1.0x10000.3", Bad, {}, {}},
        PhyCase{"1.0:1.0x10000", Bad, {}, {}},
        PhyCase{"0x100000001.8", Bad, {}, {}},
        PhyCase{"1.0x100000008", Bad, {}, {}}));

// A null spec string is refused.
TEST(PhySpecNull, Refused)
{
    PhyRegisterSpec first = {};
    PhyRegisterSpec last = {};
    EXPECT_EQ(phyRegSpecParse(nullptr, &first, &last), Bad);
}

// ---- printers ----

// What a FILE-taking printer wrote.
template <class Print>
std::string toText(Print print)
{
    // open_memstream allocates and grows the buffer itself. text and size are valid only once the
    // stream is flushed or closed.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    print(stream);
    // Closing the stream makes text and size final; reading them earlier could miss buffered
    // output.
    std::fclose(stream);
    // Built from size rather than up to a NUL, so output with an embedded zero byte still compares
    // byte for byte.
    std::string out(text, size);
    // The buffer belongs to the caller after fclose and is released with free.
    std::free(text);
    return out;
}

template <class Print>
std::string toStdout(Print print)
{
    // googletest's capture redirects file descriptor 1, so it catches printers that write to
    // stdout.
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// One printer call's arguments and the three lines it should produce. The SameBytesAsPrintfFormats
// test leaves the line fields null and builds its expectations from formats instead.
struct ValueCase {
    const char* name;
    uint32_t address;
    uint32_t lsb;
    uint32_t width;
    uint64_t value;
    uint32_t registerWidth;
    const char* valueLine;
    const char* writtenLine;
    const char* bareLine;
};

TEST(Printers, ValueWrittenAndBareLines)
{
    // The suffix is dropped only when the field fills the register. Width 32 at register width 32
    // prints no suffix, while ".31:0" appears at register width 64. lsb 4 and width 5 print
    // ".8:4", since 4+5-1 = 8. Hex digits follow the field width, so 5 bits show 0x11. The bit
    // picture has one 8-character group per byte of registerWidth, with '-' outside the field. The
    // bare line ends in a space before the newline.
    const ValueCase cases[] = {
        {"Register", 0x5000, 6, 1, 1, 32, "Register 0x00005000.6: 0x1 : -------- -------- -------- -1------\n",
         "Register 0x00005000.6: 0x1 written\n", "0x00005000.6: 0x1 \n"},
        {"Register", 0x10, 0, 32, 0x12345678, 32,
         "Register 0x00000010: 0x12345678 : 00010010 00110100 01010110 01111000\n",
         "Register 0x00000010: 0x12345678 written\n", "0x00000010: 0x12345678 \n"},
        {"Register", 0x5000, 4, 5, 0x11, 32, "Register 0x00005000.8:4: 0x11 : -------- -------- -------1 0001----\n",
         "Register 0x00005000.8:4: 0x11 written\n", "0x00005000.8:4: 0x11 \n"},
        {"Register", 0x5000, 0, 32, 0xDEADBEEF, 64,
         "Register 0x00005000.31:0: 0xdeadbeef : -------- -------- -------- -------- 11011110 10101101 10111110 "
         "11101111\n",
         "Register 0x00005000.31:0: 0xdeadbeef written\n", "0x00005000.31:0: 0xdeadbeef \n"},
        {"Register", 0x8000, 0, 64, 0x0123456789ABCDEF, 64,
         "Register 0x00008000: 0x0123456789abcdef : 00000001 00100011 01000101 01100111 10001001 10101011 11001101 "
         "11101111\n",
         "Register 0x00008000: 0x0123456789abcdef written\n", "0x00008000: 0x0123456789abcdef \n"},
        {"Register MSM", 0x1FC, 63, 1, 1, 64,
         "Register MSM 0x000001fc.63: 0x1 : 1------- -------- -------- -------- -------- -------- -------- --------\n",
         "Register MSM 0x000001fc.63: 0x1 written\n", "0x000001fc.63: 0x1 \n"},
        {"Register", 0x5000, 31, 1, 0, 32, "Register 0x00005000.31: 0x0 : 0------- -------- -------- --------\n",
         "Register 0x00005000.31: 0x0 written\n", "0x00005000.31: 0x0 \n"},
    };
    for (const ValueCase& c : cases) {
        // The expected value line labels any failure inside this iteration.
        SCOPED_TRACE(c.valueLine);
        using Printer = void (*)(FILE*, const char*, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t);
        // All three printers share one signature, so this one lambda drives each with the same
        // arguments.
        auto line = [&](Printer print) {
            return toText([&](FILE* f) { print(f, c.name, c.address, c.lsb, c.width, c.value, c.registerWidth); });
        };
        EXPECT_EQ(line(regPrintValue), c.valueLine);
        EXPECT_EQ(line(regPrintWritten), c.writtenLine);
        EXPECT_EQ(line(regPrintValueBare), c.bareLine);
    }
}

// Every printer is given a null stream. Any of them falling back to stdout would show up in the
// capture.
TEST(Printers, NullStreamPrintsNothing)
{
    EXPECT_EQ(toStdout([] {
                  regPrintValue(nullptr, "Register", 0, 0, 32, 1, 32);
                  regPrintWritten(nullptr, "Register", 0, 0, 32, 1, 32);
                  regPrintValueBare(nullptr, "Register", 0, 0, 32, 1, 32);
                  phyRegPrint(nullptr, 0, 1, 2, 0, 16, 3);
                  phyRegPrintWritten(nullptr, 0, 1, 2, 0, 16, 3);
                  macRegPrint(nullptr, 0, 1);
              }),
              "");
}

// The PHY line prints its first argument as unpadded hex ("1f", "0"), the MMD with at least two
// digits and the register with at least four. The value has one digit per four bits of the field:
// 0xbeef, but 0x1f for 5 bits. The bit picture has two groups. The Stdout forms take no lsb or
// width and print the whole register.
TEST(Printers, PhyLines)
{
    EXPECT_EQ(toText([](FILE* f) { phyRegPrint(f, 0x1F, 0x1E, 0xC47C, 0, 16, 0xBEEF); }),
              "Register PHY 1f 0x1e.0xc47c: 0xbeef : 10111110 11101111\n");
    EXPECT_EQ(toText([](FILE* f) { phyRegPrint(f, 0, 1, 8, 11, 5, 0x1F); }),
              "Register PHY 0 0x01.0x0008.15:11: 0x1f : 11111--- --------\n");
    EXPECT_EQ(toText([](FILE* f) { phyRegPrint(f, 0, 1, 8, 3, 1, 1); }),
              "Register PHY 0 0x01.0x0008.3: 0x1 : -------- ----1---\n");
    EXPECT_EQ(toText([](FILE* f) { phyRegPrintWritten(f, 2, 3, 0xE400, 0, 16, 0x40); }),
              "Register PHY 2 0x03.0xe400: 0x0040 written\n");
    EXPECT_EQ(toStdout([] { phyRegPrintStdout(1, 0x1E, 0x20, 0x306); }),
              "Register PHY 1 0x1e.0x0020: 0x0306 : 00000011 00000110\n");
    EXPECT_EQ(toStdout([] { phyRegPrintWrittenStdout(1, 0x1E, 0x20, 0x306); }),
              "Register PHY 1 0x1e.0x0020: 0x0306 written\n");
}

// Fixed-name printers pad a 32-bit value to 8 hex digits and a 64-bit one to 16. They differ only
// in the leading name.
TEST(Printers, FixedNames)
{
    EXPECT_EQ(toText([](FILE* f) { macRegPrint(f, 0x3A4, 1); }),
              "Register 0x000003a4: 0x00000001 : 00000000 00000000 00000000 00000001\n");
    EXPECT_EQ(toStdout([] { macRegPrintStdout(0x3A4, 1); }),
              "Register 0x000003a4: 0x00000001 : 00000000 00000000 00000000 00000001\n");
    EXPECT_EQ(toStdout([] { macRegPrintWritten(0x3A4, 1); }), "Register 0x000003a4: 0x00000001 written\n");
    EXPECT_EQ(toStdout([] { macReg64PrintWritten(0x10, 0x100000000); }),
              "Register 0x00000010: 0x0000000100000000 written\n");
    EXPECT_EQ(toStdout([] { macReg64Print(0x10, 1); }),
              "Register 0x00000010: 0x0000000000000001 : 00000000 00000000 00000000 00000000 00000000 00000000 "
              "00000000 00000001\n");
    EXPECT_EQ(toStdout([] { msmRegPrint(0x0C, 0x80); }),
              "Register MSM 0x0000000c: 0x00000080 : 00000000 00000000 00000000 10000000\n");
    EXPECT_EQ(toStdout([] { msmRegPrintWritten(0x0C, 0x80); }), "Register MSM 0x0000000c: 0x00000080 written\n");
    EXPECT_EQ(toStdout([] { ncsiMsmRegPrint(0x0C, 0x80); }),
              "Register NCSI MSM 0x0000000c: 0x00000080 : 00000000 00000000 00000000 10000000\n");
    EXPECT_EQ(toStdout([] { ncsiMsmRegPrintWritten(0x0C, 0x80); }),
              "Register NCSI MSM 0x0000000c: 0x00000080 written\n");
}

// memPrintDwords prints a bracketed list, and a count of 0 gives "[]". memPrintDwordLines puts one
// dword per line with the address stepping by 4, then a blank line. phyMemPrint pads the hex bytes
// to a fixed column, then shows them as characters between bars, with '.' for bytes that are not
// printable.
TEST(Printers, MemoryLines)
{
    const uint32_t dwords[] = {0x11223344, 0xAABBCCDD, 0};
    EXPECT_EQ(toStdout([&] { memPrintDwords(0x1FB10000, dwords, 3); }),
              "Memory at 0x1fb10000: [0x11223344, 0xaabbccdd, 0x00000000]\n");
    EXPECT_EQ(toStdout([&] { memPrintDwords(0x10, dwords, 0); }), "Memory at 0x00000010: []\n");
    EXPECT_EQ(toStdout([&] { memPrintDwordLines(0x1FB10000, dwords, 2); }),
              "0x1fb10000: 0x11223344\n0x1fb10004: 0xaabbccdd\n\n");
    const uint8_t bytes[] = {'K', 'V', 0x00, 0xFF};
    EXPECT_EQ(toStdout([&] { phyMemPrint(0x3FFE0240, bytes, 4); }),
              "PHY memory:\n3FFE0240  4B 56 00 FF                                       |KV..|\n");
}

// The printers' heads and memory lines against printf's own formats, on the values where a
// hand-built line could part from them: digits beyond the field's width, the widest numbers, a name
// and a memory line longer than any line buffer.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...)
{
    // Every expected piece formatted here is short. The long name is joined as a std::string,
    // never through this buffer, so the 512-byte limit never truncates an expectation.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

TEST(Printers, SameBytesAsPrintfFormats)
{
    // 300 bytes of name is enough to overflow a head assembled in a small fixed buffer.
    const std::string longName(300, 'N');
    // The expected lines come from the formats below, not from the table.
    const ValueCase heads[] = {
        {"Register", 0xFFFFFFFF, 0, 4, 0x12345, 32, nullptr, nullptr, nullptr},   // more digits than asked
        {"Register", 0, 0, 64, ~uint64_t{0}, 64, nullptr, nullptr, nullptr},
        {"Register", 0x10, 60, 4, 0, 64, nullptr, nullptr, nullptr},
        {longName.c_str(), 0x80000000, 7, 9, 0x1FF, 32, nullptr, nullptr, nullptr},
    };
    // Rows cover: width 4 with value 0x12345, where one digit is asked for and printf still prints
    // all five; all 64 bits set; ".63:60" at the top of a 64-bit register; and the long name with
    // ".15:7" and 0x1ff.
    for (const ValueCase& h : heads) {
        // The trace shows the row's address, which differs in every row.
        SCOPED_TRACE(h.address);
        std::string suffix;
        // Same suffix rule as the printers: none for a whole-register field, ".lsb" for one bit,
        // and "high:low" otherwise.
        if (h.width != h.registerWidth) {
            suffix = h.width == 1 ? format(".%u", h.lsb) : format(".%u:%u", h.lsb + h.width - 1, h.lsb);
        }
        // Rounds up to whole hex digits: 5 bits give 2, 64 give 16. This is a minimum; wider
        // values still print in full.
        const int digits = static_cast<int>((h.width + 3) / 4);
        const std::string value = format(": 0x%0*llx", digits, static_cast<unsigned long long>(h.value));
        EXPECT_EQ(toText([&](FILE* f) {
                      regPrintWritten(f, h.name, h.address, h.lsb, h.width, h.value, h.registerWidth);
                  }),
                  std::string(h.name) + format(" 0x%08x", h.address) + suffix + value + " written\n");
        EXPECT_EQ(toText([&](FILE* f) {
                      regPrintValueBare(f, h.name, h.address, h.lsb, h.width, h.value, h.registerWidth);
                  }),
                  format("0x%08x", h.address) + suffix + value + " \n");
    }
    // Each field here is wider than its minimum. MMD 0x1ff needs three digits, register 0x12345
    // five, and value 0xabcde five against the four asked for 16 bits.
    EXPECT_EQ(toText([](FILE* f) { phyRegPrintWritten(f, 0x7FFF1234, 0x1FF, 0x12345, 0, 16, 0xABCDE); }),
              format("Register PHY %x 0x%02x.0x%04x: 0x%0*x written\n", 0x7FFF1234u, 0x1FFu, 0x12345u, 4, 0xABCDEu));

    // 100 dwords give a line of about 1200 bytes. Each element is formatted on its own, so
    // format's buffer still suffices.
    std::vector<uint32_t> dwords(100);
    // An address near the top of the 32-bit range; the line shows only the starting address.
    std::string expected = format("Memory at 0x%08x: [", 0xFFFFFFFCu);
    for (uint32_t i = 0; i < dwords.size(); ++i) {
        // Unsigned multiplication wraps modulo 2^32, which gives varied digits without any
        // overflow concern.
        dwords[i] = i * 0x9E3779B9u;
        expected += format(i == 0 ? "0x%08x" : ", 0x%08x", dwords[i]);
    }
    expected += "]\n";
    EXPECT_EQ(toStdout([&] { memPrintDwords(0xFFFFFFFC, dwords.data(), static_cast<uint32_t>(dwords.size())); }),
              expected);
}

// ---- standard input ----

// Standard input replaced by a pipe for the test's duration.
class PipedStdin : public testing::Test {
protected:
    // The original stdin is saved before the pipe's read end is put over descriptor 0, so TearDown
    // can restore it. A failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_EQ(pipe(ends_), 0);
        saved_ = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(ends_[0], STDIN_FILENO), STDIN_FILENO);
    }
    // stdin is restored first, then the spare descriptors are closed. The write end is closed only
    // if endInput has not already closed it.
    void TearDown() override
    {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close(ends_[0]);
        if (ends_[1] >= 0) {
            close(ends_[1]);
        }
    }
    // Small writes to an empty pipe complete at once, so the whole text is expected in one write.
    void type(const char* text)
    {
        const ssize_t length = static_cast<ssize_t>(std::strlen(text));
        ASSERT_EQ(write(ends_[1], text, std::strlen(text)), length);
    }
    // Closing the write end makes the read end report end of input. The -1 keeps TearDown from
    // closing it a second time.
    void endInput()
    {
        close(ends_[1]);
        ends_[1] = -1;
    }
    // ends_[0] is the read end and ends_[1] the write end; both are -1 until SetUp.
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(PipedStdin, HasInputOnlyWhenSomethingWasTyped)
{
    // The pipe is empty, so nothing is readable yet.
    EXPECT_EQ(stdinHasInput(), 0);
    type("x");
    EXPECT_EQ(stdinHasInput(), 1);
}

TEST_F(PipedStdin, WaitNewlineConsumesUpToTheNewlineOnly)
{
    // The text holds two bytes after the newline, and they must still be waiting in the pipe
    // afterwards.
    type("ab\ncd");
    stdinWaitNewline();
    // Zero-filled and longer than the remainder, so the two bytes read form a terminated string
    // for EXPECT_STREQ.
    char rest[8] = {};
    EXPECT_EQ(read(STDIN_FILENO, rest, sizeof rest), 2);
    EXPECT_STREQ(rest, "cd");
}

TEST_F(PipedStdin, WaitNewlineReturnsAtTheEndOfInput)
{
    type("no newline");
    endInput();
    stdinWaitNewline();   // must not spin for ever
    // End of input counts as readable, so stdinHasInput reports 1 even though no data remains.
    EXPECT_EQ(stdinHasInput(), 1);   // the end itself is readable
}

}  // namespace
