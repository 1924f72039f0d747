// The controller model's core: dispatch to units, storage, configuration space, knobs, the state
// text, the trace and the state file shared between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "kvsim/phy.h"

namespace {

using kvsim::Chip;

// ---- helpers ----

std::string readFile(const std::string& path)
{
    // Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, and trunc drops any longer old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> lines(const std::string& text)
{
    // Splits at '\n'. A final newline adds no empty entry, a last line without one is still
    // returned, and a blank line in the middle becomes an empty string.
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// A unit that answers reads with its tag and the address, and records the writes it takes.
class TagUnit : public kvsim::Unit {
public:
    explicit TagUnit(uint32_t tag) : tag_(tag) {}
    // ORs the tag with the low 16 bits of the address, so the value shows both which unit answered
    // and where: tag 0xB0000000 at 0x1FF reads 0xB00001FF.
    uint32_t read(Chip&, uint32_t address) override { return tag_ | (address & 0xFFFF); }
    void write(Chip&, uint32_t address, uint32_t value) override
    {
        // Writes are only recorded, never stored, so a test can tell they reached this unit and
        // not the chip's storage.
        writes.push_back({address, value});
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes;

private:
    uint32_t tag_;
};

// A chip with nothing stored: the factory units attached, but no register, configuration dword,
// memory word or knob. For the tests of the storage itself, which the factory contents would blur.
Chip blankChip()
{
    Chip chip;
    std::string error;
    // A state text holding only the header clears registers, configuration space, memory spaces
    // and knobs, but keeps the attached units. EXPECT is used because ASSERT can only appear in a
    // function returning void.
    EXPECT_TRUE(chip.fromText("kvsim-state 1\n", &error)) << error;
    return chip;
}

// An address of plain storage, far from every unit's registers.
constexpr uint32_t PlainAddress = 0x00FFFFF0;

// ---- dispatch and storage ----

TEST(ChipDispatch, LaterUnitWinsWhereRangesOverlapAndTheRestIsStorage)
{
    Chip chip;
    auto a = std::make_shared<TagUnit>(0xA0000000);
    auto b = std::make_shared<TagUnit>(0xB0000000);
    // Ranges include both ends: a covers 0x100..0x1FF and b covers 0x180..0x27F. Both claim
    // 0x180..0x1FF, and b answers there because it was attached later.
    chip.attach(0x100, 0x1FF, a);
    chip.attach(0x180, 0x27F, b);
    chip.poke(0x0FC, 0x11111111);
    chip.poke(0x100, 0x22222222);   // hidden by unit a
    chip.poke(0x280, 0x33333333);

    struct Case {
        uint32_t address;
        uint32_t expected;
    };
    // Storage is keyed by the exact address, so 0x0FF is not part of the word poked at 0x0FC and
    // reads 0. 0x280 lies just past b's range and reaches storage.
    const Case cases[] = {
        {0x0FC, 0x11111111}, {0x0FF, 0},          {0x100, 0xA0000100}, {0x17F, 0xA000017F},
        {0x180, 0xB0000180}, {0x1FF, 0xB00001FF}, {0x27F, 0xB000027F}, {0x280, 0x33333333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(chip.read32(c.address), c.expected);
    }

    chip.write32(0x100, 1);   // a
    chip.write32(0x1FF, 2);   // b
    chip.write32(0x280, 3);   // storage
    EXPECT_EQ(a->writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100, 1}}));
    EXPECT_EQ(b->writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1FF, 2}}));
    EXPECT_EQ(chip.peek(0x100), 0x22222222u);   // a unit's write never reaches storage
    // 0x1FF was written through b, so storage there stays absent.
    EXPECT_EQ(chip.peek(0x1FF), 0u);
    EXPECT_EQ(chip.peek(0x280), 3u);
}

TEST(ChipDispatch, EmptyRangesAndMissingUnitsAreIgnored)
{
    Chip chip;
    // first > last is an empty range and attaches nothing. The null unit over 0x100..0x200 is
    // skipped, so the read falls through to the stored 5.
    chip.attach(0x200, 0x100, std::make_shared<TagUnit>(0xA0000000));
    chip.attach(0x100, 0x200, nullptr);
    chip.poke(0x180, 5);
    EXPECT_EQ(chip.read32(0x180), 5u);
}

TEST(ChipDispatch, UnitCoversTheWholeAddressSpace)
{
    Chip chip;
    // A range ending at 0xFFFFFFFF must still cover its last address, which reads as the tag with
    // 0xFFFF.
    chip.attach(0, 0xFFFFFFFF, std::make_shared<TagUnit>(0xA0000000));
    EXPECT_EQ(chip.read32(0), 0xA0000000u);
    EXPECT_EQ(chip.read32(0xFFFFFFFF), 0xA000FFFFu);
}

TEST(ChipStorage, AbsentIsZeroAndZeroIsNotStored)
{
    // registers() lists only nonzero words. A write32 to an address no unit claims stores just as
    // poke does, and writing 0 removes the entry again.
    Chip chip = blankChip();
    EXPECT_TRUE(chip.registers().empty());
    EXPECT_EQ(chip.peek(PlainAddress), 0u);
    chip.write32(PlainAddress, 0xDEADBEEF);
    chip.poke(0xFFFFFFFF, 7);
    EXPECT_EQ(chip.read32(PlainAddress), 0xDEADBEEFu);
    EXPECT_EQ(chip.peek(0xFFFFFFFF), 7u);
    EXPECT_EQ(chip.registers().size(), 2u);
    chip.write32(PlainAddress, 0);
    chip.poke(0xFFFFFFFF, 0);
    EXPECT_TRUE(chip.registers().empty());
}

// ---- configuration space ----

TEST(ChipConfig, DwordsAreLittleEndianAndWritesChangeOnlyMaskedBits)
{
    Chip chip;
    // configSpace() is the raw byte array. configRead puts byte 0 lowest, so the bytes 6A 1D 01 C6
    // read as 0xC6011D6A.
    auto& config = chip.configSpace();
    EXPECT_EQ(config[0], 0x6A);
    EXPECT_EQ(config[1], 0x1D);
    EXPECT_EQ(config[2], 0x01);
    EXPECT_EQ(config[3], 0xC6);
    EXPECT_EQ(chip.configRead(0), 0xC6011D6Au);

    // 0xFFC is the last dword in range, and its four bytes end at 0xFFF.
    chip.configWrite(0xFFC, 0xFFFFFFFF, 0x11223344);
    EXPECT_EQ(config[0xFFC], 0x44);
    EXPECT_EQ(config[0xFFF], 0x11);
    // A masked write keeps the old bits outside the mask: 0x11223344 & ~0x00FF00F0 = 0x11003304,
    // and 0xAABBCCDD & 0x00FF00F0 = 0x00BB00D0. Together they give 0x11BB33D4.
    chip.configWrite(0xFFC, 0x00FF00F0, 0xAABBCCDD);
    EXPECT_EQ(chip.configRead(0xFFC), 0x11BB33D4u);
}

TEST(ChipConfig, UnalignedOrOutOfRangeOffsetsReadOnesAndWriteNothing)
{
    // Offsets that are not a multiple of 4 or are at or above 0x1000, including some at the top of
    // the 32-bit range.
    const uint32_t offsets[] = {1, 2, 3, 0xFFD, 0x1000, 0x1004, 0xFFFFFFFC, 0xFFFFFFFF};
    for (uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        Chip chip;
        std::string before = chip.toText();
        // A read at such an offset gives all ones, and the write after it leaves the whole state
        // text as it was.
        EXPECT_EQ(chip.configRead(offset), 0xFFFFFFFFu);
        chip.configWrite(offset, 0xFFFFFFFF, 0);
        EXPECT_EQ(chip.toText(), before);
    }
}

TEST(FactoryConfig, IdentifiesAKvc601EthernetController)
{
    // Each check reads a dword at an offset in the standard type-0 header and masks out the field
    // named beside it.
    Chip chip;
    EXPECT_EQ(chip.configRead(0x00), 0xC6011D6Au);              // device, vendor
    EXPECT_EQ(chip.configRead(0x04) >> 16 & 0x10, 0x10u);       // status: capability list
    EXPECT_EQ(chip.configRead(0x04) & 0x6, 0x6u);               // memory space, bus master
    EXPECT_EQ(chip.configRead(0x08), 0x02000002u);              // class, revision
    EXPECT_EQ(chip.configRead(0x0C) >> 16 & 0xFF, 0u);          // header type 0
    EXPECT_EQ(chip.configRead(0x10) & 0x7, 0x4u);               // BAR0: 64-bit memory
    EXPECT_EQ(chip.configRead(0x2C), 0x00011D6Au);              // subsystem
    EXPECT_EQ(chip.configRead(0x34) & 0xFF, 0x40u);             // capability pointer
}

TEST(FactoryConfig, CapabilityListEndsWithPciExpressAndAer)
{
    Chip chip;
    struct Step {
        uint32_t offset;
        uint32_t id;
    };
    const Step expected[] = {{0x40, 0x01}, {0x50, 0x05}, {0x70, 0x11}, {0xA0, 0x10}};
    // The capability pointer, and each next pointer below, is masked with 0xFC before use,
    // dropping its two low bits.
    uint32_t next = chip.configRead(0x34) & 0xFC;
    for (const Step& step : expected) {
        ASSERT_EQ(next, step.offset);
        // Each header holds the capability ID in bits 7:0 and the next pointer in bits 15:8. A
        // next pointer of 0 after the entry at 0xA0 ends the list.
        uint32_t header = chip.configRead(next);
        EXPECT_EQ(header & 0xFF, step.id);
        // >> binds tighter than &, so this is (header >> 8) & 0xFC.
        next = header >> 8 & 0xFC;
    }
    EXPECT_EQ(next, 0u);

    uint32_t express = 0xA0;
    EXPECT_EQ(chip.configRead(express) >> 20 & 0xF, 0u);              // endpoint
    EXPECT_EQ(chip.configRead(express + 0x04) & 0x7, 2u);             // max payload supported 512
    EXPECT_EQ(chip.configRead(express + 0x08) >> 5 & 0x7, 1u);        // max payload 256
    EXPECT_EQ(chip.configRead(express + 0x0C) & 0xF, 3u);             // link capability 8 GT/s
    EXPECT_EQ(chip.configRead(express + 0x0C) >> 4 & 0x3F, 4u);       // x4
    EXPECT_EQ(chip.configRead(express + 0x10) >> 16 & 0xF, 3u);       // link status 8 GT/s
    EXPECT_EQ(chip.configRead(express + 0x10) >> 20 & 0x3F, 4u);      // x4

    // The extended list starts at 0x100. Its header holds the ID in bits 15:0 and the next offset
    // in bits 31:20.
    uint32_t aer = chip.configRead(0x100);
    EXPECT_EQ(aer & 0xFFFF, 0x0001u);   // Advanced Error Reporting
    EXPECT_EQ(aer >> 20, 0u);           // the last extended capability
}

// ---- knobs and numbers ----

TEST(ParseNumber, DecimalOrHexWithinSixtyFourBits)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Decimal unless prefixed 0x or 0X, so "010" is ten and not octal. Signs, spaces, empty digits
    // and values past 64 bits all fail.
    const Case cases[] = {
        {"0", true, 0},
        {"010", true, 10},
        {"4294967295", true, 0xFFFFFFFF},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"0x0", true, 0},
        {"0X3a0", true, 0x3A0},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"0x10000000000000000", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"x10", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"0xg", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 12345 is a marker: a failed parse must leave the output untouched.
        uint64_t value = 12345;
        EXPECT_EQ(kvsim::parseNumber(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
}

TEST(ChipKnobs, SetReadAndRemove)
{
    Chip chip;
    EXPECT_FALSE(chip.hasKnob("tcp.servers"));
    // The second argument is returned when the knob is absent.
    EXPECT_EQ(chip.knob("tcp.servers", "none"), "none");
    chip.setKnob("tcp.servers", " 10.0.0.1:8000  10.0.0.2 ");
    EXPECT_TRUE(chip.hasKnob("tcp.servers"));
    // The value is kept verbatim, spaces included.
    EXPECT_EQ(chip.knob("tcp.servers", "none"), " 10.0.0.1:8000  10.0.0.2 ");
    // An empty value removes the knob instead of storing it.
    chip.setKnob("tcp.servers", "");
    EXPECT_FALSE(chip.hasKnob("tcp.servers"));
    EXPECT_TRUE(chip.knobs().empty());
}

TEST(ChipKnobs, LineBreaksAreDroppedSoTheStateStaysOneKnobPerLine)
{
    Chip chip;
    // CR and LF are dropped wherever they appear, leaving "onetwo".
    chip.setKnob("a", "one\ntwo\r\n");
    EXPECT_EQ(chip.knob("a"), "onetwo");
    chip.setKnob("a", "\r\n");   // nothing left: removed
    EXPECT_FALSE(chip.hasKnob("a"));
}

TEST(ChipKnobs, NamesThatCannotBeStoredAreRefused)
{
    // The refused names are: empty, a space, '=', a tab, a newline, DEL, and non-ASCII bytes.
    const char* names[] = {"", "a b", "a=b", "tab\there", "new\nline", "\x7f", "caf\xc3\xa9"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kvsim::isKnobName(name));
        Chip chip;
        // setKnob with a refused name stores nothing at all.
        chip.setKnob(name, "1");
        EXPECT_TRUE(chip.knobs().empty());
    }
    EXPECT_TRUE(kvsim::isKnobName("fail.HW_OpenAdapter"));
    // '!' and '~', the lowest and highest printable ASCII characters after the space, are both
    // accepted.
    EXPECT_TRUE(kvsim::isKnobName("!~"));
}

TEST(ChipKnobs, NumbersFallBackWhenAbsentOrNotANumber)
{
    Chip chip;
    chip.setKnob("dec", "42");
    chip.setKnob("hex", "0x2A");
    // knobNumber follows parseNumber's rules, so "42 ms" is no number and gives the fallback, just
    // as an absent knob does.
    chip.setKnob("junk", "42 ms");
    EXPECT_EQ(chip.knobNumber("dec", 7), 42u);
    EXPECT_EQ(chip.knobNumber("hex", 7), 42u);
    EXPECT_EQ(chip.knobNumber("junk", 7), 7u);
    EXPECT_EQ(chip.knobNumber("absent", 7), 7u);
}

// ---- memory spaces ----

TEST(ChipSpaces, WordsAreZeroUntilWrittenAndZeroIsNotStored)
{
    // These follow the same rules as register storage: absent words read 0 and writing 0 erases a
    // word. A space emptied this way is dropped, and writing 0 into an absent space creates
    // nothing.
    Chip chip = blankChip();
    EXPECT_TRUE(chip.spaces().empty());
    EXPECT_EQ(chip.spaceRead("msm", 0x0C), 0u);
    chip.spaceWrite("msm", 0x0C, 0xDEADBEEF);
    chip.spaceWrite("msm", 0xFFFFFFFF, 7);
    chip.spaceWrite("ncsimsm", 0x0C, 1);
    EXPECT_EQ(chip.spaceRead("msm", 0x0C), 0xDEADBEEFu);
    EXPECT_EQ(chip.spaceRead("msm", 0xFFFFFFFF), 7u);
    EXPECT_EQ(chip.spaceRead("ncsimsm", 0x0C), 1u);
    EXPECT_EQ(chip.spaceRead("MSM", 0x0C), 0u);   // names are case-sensitive
    EXPECT_EQ(chip.peek(0x0C), 0u);               // and apart from the register space
    EXPECT_EQ(chip.spaces().size(), 2u);
    chip.spaceWrite("msm", 0x0C, 0);
    chip.spaceWrite("msm", 0xFFFFFFFF, 0);
    chip.spaceWrite("absent", 4, 0);
    EXPECT_EQ(chip.spaces().size(), 1u);          // an emptied space is gone
    EXPECT_EQ(chip.spaces().count("ncsimsm"), 1u);
}

TEST(ChipSpaces, NamesThatCannotBeStoredAreRefused)
{
    // Names with a dot, whitespace, '=', non-ASCII bytes or more than 32 characters are refused,
    // while '-' and '_' are accepted. A write under a refused name changes nothing.
    const char* bad[] = {"", "a.b", "a b", "a=b", "tab\there", "caf\xc3\xa9", "0123456789abcdef0123456789abcdefX"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kvsim::isSpaceName(name));
        Chip chip;
        const auto before = chip.spaces();
        chip.spaceWrite(name, 0, 1);
        EXPECT_EQ(chip.spaces(), before);
    }
    for (const char* name : {"msm", "ncsimsm", "phy0-mmd_1E", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(kvsim::isSpaceName(name));
    }
}

// ---- state text ----

Chip sampleChip()
{
    // Sets each kind of item at its edge, for the round trip to carry and for the refusal cases
    // below to compare against.
    Chip chip;
    chip.poke(0x3A0, 0x12345678);
    chip.poke(0xFFFFFFFC, 1);
    // fromText starts the configuration space from zeros, so this zeroed factory dword needs no
    // line of its own to come back as 0.
    chip.configSpace()[0x0] = 0;          // a dword that becomes 0 must stay 0
    chip.configSpace()[0x1] = 0;
    chip.configSpace()[0x2] = 0;
    chip.configSpace()[0x3] = 0;
    chip.configSpace()[0xFFF] = 0x80;
    chip.setKnob("tcp.servers", "  a b  ");
    chip.setKnob("fail.HW_OpenAdapter", "1");
    chip.spaceWrite("msm", 0x0C, 0x12345678);
    chip.spaceWrite("phy-1E", 0xFFFFFFFF, 1);
    return chip;
}

TEST(StateText, RoundTripKeepsEverything)
{
    // The original's text is loaded into a factory Chip and written out again, and the result must
    // match exactly. The per-store checks catch an item that both texts would drop alike.
    Chip original = sampleChip();
    std::string text = original.toText();
    Chip copy;
    std::string error;
    ASSERT_TRUE(copy.fromText(text, &error)) << error;
    EXPECT_EQ(copy.toText(), text);
    EXPECT_EQ(copy.registers(), original.registers());
    EXPECT_EQ(copy.configSpace(), original.configSpace());
    EXPECT_EQ(copy.knobs(), original.knobs());
    EXPECT_EQ(copy.spaces(), original.spaces());
    EXPECT_EQ(copy.knob("tcp.servers"), "  a b  ");
    EXPECT_EQ(copy.spaceRead("phy-1E", 0xFFFFFFFF), 1u);
}

TEST(StateText, FormatIsOneItemPerLine)
{
    // blankChip keeps factory contents out. mem lines come sorted by space and address, whatever
    // order they were written in.
    Chip chip = blankChip();
    // A single byte at 0x104 is the low byte of its little-endian dword, so it is written as
    // 0000005A.
    chip.configSpace()[0x104] = 0x5A;
    chip.poke(0x3A0, 0xAB);
    chip.setKnob("x", "y z");
    chip.spaceWrite("ncsimsm", 0x130, 0xC0FFEE);
    chip.spaceWrite("msm", 0x3FC, 2);
    chip.spaceWrite("msm", 0x0C, 1);
    EXPECT_EQ(chip.toText(), "kvsim-state 1\nreg 000003A0 000000AB\ncfg 104 0000005A\n"
                             "mem msm 0000000C 00000001\nmem msm 000003FC 00000002\n"
                             "mem ncsimsm 00000130 00C0FFEE\nknob x y z\n");
}

TEST(StateText, ReadsCommentsBlankLinesLowerCaseAndShortNumbers)
{
    // This text has comments, a blank line, lowercase and short hex, and no final newline, and all
    // are accepted. A zero word and an all-zero space store nothing.
    Chip chip;
    std::string error;
    ASSERT_TRUE(chip.fromText("kvsim-state 1\n# set up by hand\n\nreg 3a0 ab\ncfg 4 ffff\nreg 4 0\n"
                              "mem msm c 5\nmem ncsimsm c 6\nmem empty 0 0\nknob k v",
                              &error))
        << error;
    EXPECT_EQ(chip.spaceRead("msm", 0xC), 5u);
    EXPECT_EQ(chip.spaceRead("ncsimsm", 0xC), 6u);   // the same address in another space
    EXPECT_EQ(chip.spaces().count("empty"), 0u);     // a space of zeros is not kept
    EXPECT_EQ(chip.peek(0x3A0), 0xABu);
    EXPECT_EQ(chip.registers().size(), 1u);   // the 0 is not stored
    EXPECT_EQ(chip.configRead(0), 0u);        // unlisted configuration space is 0
    EXPECT_EQ(chip.configRead(4), 0xFFFFu);
    EXPECT_EQ(chip.knob("k"), "v");
}

TEST(StateText, FromTextKeepsTheUnits)
{
    Chip chip;
    // The unit covers the single address 0x100.
    chip.attach(0x100, 0x100, std::make_shared<TagUnit>(0xA0000000));
    std::string error;
    ASSERT_TRUE(chip.fromText("kvsim-state 1\nreg 100 5\n", &error)) << error;
    // fromText keeps the attached units: the bus read goes to the unit, and peek goes to the
    // stored 5.
    EXPECT_EQ(chip.read32(0x100), 0xA0000100u);
    EXPECT_EQ(chip.peek(0x100), 5u);
}

// A text that fromText must refuse, and the exact error it must report.
struct BadState {
    const char* text;
    const char* error;
};

// Prints a case as its quoted text, so a failure names the input that was refused.
void PrintTo(const BadState& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.text));
}

class StateTextRejects : public testing::TestWithParam<BadState> {};

TEST_P(StateTextRejects, AndLeavesTheChipUnchanged)
{
    // Starting from sampleChip makes any partly applied text show up in toText.
    Chip chip = sampleChip();
    std::string before = chip.toText();
    std::string error;
    EXPECT_FALSE(chip.fromText(GetParam().text, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(chip.toText(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateTextRejects,
    testing::Values(
        BadState{"", "line 1: expected \"kvsim-state 1\""},
        BadState{"\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"reg 1 2\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"# comment\nkvsim-state 1\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"kvsim-state\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"kvsim-state one\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"kvsim-state 1\r\n", "line 1: expected \"kvsim-state 1\""},
        BadState{"kvsim-state 2\n", "line 1: unsupported state version 2"},
        BadState{"kvsim-state 1\nflash 0 1\n", "line 2: unknown line kind \"flash\""},
        BadState{"kvsim-state 1\nREG 1 2\n", "line 2: unknown line kind \"REG\""},
        BadState{"kvsim-state 1\n\x01\xff 1\n", "line 2: unknown line kind \"??\""},
        BadState{"kvsim-state 1\n reg 1 2\n", "line 2: unknown line kind \"\""},
        BadState{"kvsim-state 1\nreg 1\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 1 2 3\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg  1 2\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 1g 2\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 0x1 2\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 100000000 2\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 1 100000000\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 1 -2\n", "line 2: expected \"reg ADDRESS VALUE\" in hex"},
        BadState{"kvsim-state 1\nreg 1 2\r\n", "line 2: carriage return in line"},
        BadState{"kvsim-state 1\nreg 10 1\n\nreg 010 2\n", "line 4: register listed twice"},
        BadState{"kvsim-state 1\ncfg 1000 1\n",
                 "line 2: configuration offset not a dword below 0x1000"},
        BadState{"kvsim-state 1\ncfg 002 1\n",
                 "line 2: configuration offset not a dword below 0x1000"},
        BadState{"kvsim-state 1\ncfg FFFFFFFC 1\n",
                 "line 2: configuration offset not a dword below 0x1000"},
        BadState{"kvsim-state 1\ncfg 4\n", "line 2: expected \"cfg OFFSET VALUE\" in hex"},
        BadState{"kvsim-state 1\ncfg 4 1\ncfg 004 0\n", "line 3: configuration dword listed twice"},
        BadState{"kvsim-state 1\nknob\n", "line 2: expected \"knob NAME VALUE\""},
        BadState{"kvsim-state 1\nknob a\n", "line 2: expected \"knob NAME VALUE\""},
        BadState{"kvsim-state 1\nknob a \n", "line 2: expected \"knob NAME VALUE\""},
        BadState{"kvsim-state 1\nknob  a\n", "line 2: expected \"knob NAME VALUE\""},
        BadState{"kvsim-state 1\nknob a=b c\n", "line 2: expected \"knob NAME VALUE\""},
        BadState{"kvsim-state 1\nknob a b\r\n", "line 2: carriage return in line"},
        BadState{"kvsim-state 1\nknob a b\nknob a c\n", "line 3: knob listed twice"},
        BadState{"kvsim-state 1\nmem\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem msm 1\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem msm 1 2 3\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem 1 2\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem m.sm 1 2\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem 0123456789abcdef0123456789abcdefX 1 2\n",
                 "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem msm 1g 2\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem msm 100000000 2\n", "line 2: expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers"},
        BadState{"kvsim-state 1\nmem msm 1 2\r\n", "line 2: carriage return in line"},
        BadState{"kvsim-state 1\nmem msm 4 1\nmem ncsimsm 4 1\nmem msm 004 0\n", "line 4: memory word listed twice"}));

// ---- the process-wide chip: trace and state file ----

// Each test gets a folder of its own and leaves KVSIM_STATE and KVSIM_TRACE as it found them: unset.
class ProcessModel : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the six X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/model_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        state_ = dir_ + "/state";
        trace_ = dir_ + "/trace";
        // With both variables cleared, a test uses a state or trace file only when it calls
        // useState or useTrace.
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
    }
    void TearDown() override
    {
        // Release comes first, while KVSIM_STATE still names a file in the folder, so any save
        // lands there before the folder is removed.
        kvsim::release();
        unsetenv("KVSIM_STATE");
        unsetenv("KVSIM_TRACE");
        std::filesystem::remove_all(dir_);
    }
    // kvsim::model() opens the files these name, as the death tests show, so tests call these
    // before it.
    void useState() { setenv("KVSIM_STATE", state_.c_str(), 1); }
    void useTrace() { setenv("KVSIM_TRACE", trace_.c_str(), 1); }

    // Whether another open file description can take the state file's lock right now.
    bool lockFree()
    {
        // A second open makes a separate open file description. flock locks conflict between
        // descriptions even within one process, so this sees the model's lock.
        int fd = open(state_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ADD_FAILURE() << "cannot open " << state_;
            return false;
        }
        // LOCK_NB makes a held lock fail at once instead of blocking. errno is saved before close
        // can change it.
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        int error = errno;
        // Closing drops any lock this call took, so the check leaves nothing held.
        close(fd);
        if (!free) {
            EXPECT_EQ(error, EWOULDBLOCK);
        }
        return free;
    }

    std::string dir_;
    std::string state_;
    std::string trace_;
};

TEST_F(ProcessModel, TraceLineFormats)
{
    useTrace();
    Chip& chip = kvsim::model();
    chip.poke(0x10, 0xABCDEF01);   // neither peek nor poke is traced
    chip.peek(0x10);
    // A bus write is logged as "wr ADDRESS VALUE" and a read as "rd ADDRESS VALUE" with the value
    // returned. Each field has 8 uppercase hex digits.
    chip.write32(PlainAddress, 0xdeadbeef);
    chip.read32(0x10);
    // Configuration accesses log a 3-digit offset, and a write logs its mask before the value. An
    // offset out of rule logs a violation instead of the access.
    chip.configRead(0x8);
    chip.configWrite(0xA8, 0x000000E0, 0x20);
    chip.configRead(0x2);
    chip.configWrite(0x1000, 0xFFFFFFFF, 1);
    // event and violation take the unit name and a printf format, while trace writes only the
    // formatted text.
    chip.event("sem", "taken by %s", "driver");
    chip.violation("mdio", "start while busy");
    chip.trace("raw %d", 5);
    chip.setKnob("x", "1");   // not traced
    // release closes the trace. The next model() loads a fresh chip and appends to the same file,
    // so its read follows the earlier lines.
    kvsim::release();
    kvsim::model().read32(0xFFFFFFFF);   // the trace is reopened for appending
    kvsim::release();
    Chip standalone;   // with the trace closed, nothing is written
    standalone.read32(0);

    const std::vector<std::string> expected = {
        "wr 00FFFFF0 DEADBEEF",
        "rd 00000010 ABCDEF01",
        "cfg.rd 008 02000002",
        "cfg.wr 0A8 000000E0 00000020",
        "VIOLATION cfg read at offset 0x2 (dword reads need a 4-aligned offset below 0x1000)",
        "VIOLATION cfg write at offset 0x1000 (dword writes need a 4-aligned offset below 0x1000)",
        "ev sem taken by driver",
        "VIOLATION mdio start while busy",
        "raw 5",
        "rd FFFFFFFF 00000000",
    };
    EXPECT_EQ(lines(readFile(trace_)), expected);
}

TEST_F(ProcessModel, LongTraceLinesAreWrittenWhole)
{
    useTrace();
    std::string text(1000, 'x');
    // A 1000-character event must come through uncut, with its "ev u " prefix and a single
    // newline.
    kvsim::model().event("u", "%s", text.c_str());
    kvsim::release();
    EXPECT_EQ(readFile(trace_), "ev u " + text + "\n");
}

TEST_F(ProcessModel, WithoutStateEachLoadStartsFromTheFactory)
{
    // Without KVSIM_STATE, release throws the change away, so the next model() is factory again
    // and no state file appears.
    kvsim::model().poke(0x3A0, 1);
    kvsim::release();
    EXPECT_EQ(kvsim::model().peek(0x3A0), 0u);
    EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(ProcessModel, StateIsSavedOnReleaseAndLoadedAgain)
{
    useState();
    // A state file that does not exist yet loads as the factory chip.
    EXPECT_EQ(kvsim::model().toText(), Chip().toText());   // missing file: factory
    Chip& chip = kvsim::model();
    chip.poke(0x3A0, 0x55);
    chip.setKnob("fail.x", "1 2");
    std::string expected = chip.toText();
    kvsim::release();
    // The saved file is exactly the chip's toText at release.
    EXPECT_EQ(readFile(state_), expected);

    EXPECT_EQ(kvsim::model().peek(0x3A0), 0x55u);
    EXPECT_EQ(kvsim::model().knob("fail.x"), "1 2");
    // Zeroing 0x3A0 removes its reg line, so the new text is shorter than the file, which must
    // therefore be truncated.
    kvsim::model().poke(0x3A0, 0);   // a shorter state must not leave the old tail behind
    kvsim::release();
    // The knob line follows the whole factory text, since knob lines are written last.
    EXPECT_EQ(readFile(state_), Chip().toText() + "knob fail.x 1 2\n");
}

TEST_F(ProcessModel, EmptyFileIsTheFactoryState)
{
    useState();
    // fromText refuses an empty text, as the rejected cases show. The loader itself treats an
    // empty file as the factory state, and release then writes the full factory text.
    writeFile(state_, "");
    EXPECT_EQ(kvsim::model().toText(), Chip().toText());
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModel, LockIsHeldFromLoadUntilRelease)
{
    useState();
    // Loading takes an exclusive lock on the state file.
    kvsim::model();
    EXPECT_FALSE(lockFree());
    kvsim::release();
    EXPECT_TRUE(lockFree());
}

TEST_F(ProcessModel, ForkedChildNeitherSavesNorUnlocks)
{
    useState();
    writeFile(state_, "kvsim-state 1\nreg 4 4\n");
    // The loaded file uses short numbers, and any save would rewrite them in full form. An
    // unchanged file therefore shows the child did not save.
    kvsim::model().poke(0x8, 8);
    // The child inherits the loaded chip and the same locked open file description, so unlocking
    // through it would free the parent's lock too.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kvsim::release();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(lockFree());
    EXPECT_EQ(readFile(state_), "kvsim-state 1\nreg 4 4\n");
    kvsim::release();
    // The parent's release saves both the loaded word and its own poke, in full form.
    EXPECT_EQ(readFile(state_), "kvsim-state 1\nreg 00000004 00000004\nreg 00000008 00000008\n");
}

TEST_F(ProcessModel, ResetToFactoryReplacesEvenACorruptState)
{
    useState();
    // resetToFactory does not parse the existing file, so this garbage causes no exit, and it
    // still takes the lock.
    writeFile(state_, "garbage\n");
    kvsim::resetToFactory();
    EXPECT_FALSE(lockFree());
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());

    kvsim::model().poke(0x3A0, 1);   // and when loaded already
    // With the chip already loaded, the reset replaces the loaded contents.
    kvsim::resetToFactory();
    EXPECT_EQ(kvsim::model().peek(0x3A0), 0u);
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModel, ReleaseWithNothingLoadedIsHarmless)
{
    useState();
    // Release with no chip loaded does nothing, even twice, and creates no state file.
    kvsim::release();
    kvsim::release();
    EXPECT_FALSE(std::filesystem::exists(state_));
}

using ProcessModelDeathTest = ProcessModel;

TEST_F(ProcessModelDeathTest, CorruptStateEndsTheProcessAndStaysAsItWas)
{
    useState();
    const std::string corrupt = "kvsim-state 1\nreg 1 2\nbogus\n";
    writeFile(state_, corrupt);
    // EXPECT_EXIT runs model() in a child process, which prints this single line to stderr and
    // exits with code 3. The parent never loads, so afterwards the file is unchanged and the lock
    // is free.
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3),
                "^kvsim: bad state file " + state_ + ", line 3: unknown line kind \"bogus\"\n$");
    EXPECT_EQ(readFile(state_), corrupt);
    EXPECT_TRUE(lockFree());
}

TEST_F(ProcessModelDeathTest, UnopenableFilesEndTheProcess)
{
    // A folder that does not exist makes the state file impossible to open.
    setenv("KVSIM_STATE", (dir_ + "/missing/state").c_str(), 1);
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3), "^kvsim: cannot open state file .*/missing/state: ");
    useState();
    // Now the state file can be created but the trace file cannot, and that too ends the process
    // with code 3.
    setenv("KVSIM_TRACE", (dir_ + "/missing/trace").c_str(), 1);
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3), "^kvsim: cannot open trace file .*/missing/trace: ");
}

// ---- the state journal: what a killed process leaves behind ----

TEST(StateJournal, WholeLinesApplyInOrderAndAnyOtherLineChangesNothing)
{
    Chip chip;
    std::string error;
    // The last value of a word wins; a last line without its newline was cut short and is left out.
    ASSERT_TRUE(chip.applyJournal("reg 3360 00120001\nmem fuse 28 1\nmem fuse 00000028 21\nreg 3360 0\nmem fuse 5 F", &error))
        << error;
    // 0x3360 ends at 0 through its second line. Fuse 0x28 ends at 0x21, because 28 and 00000028
    // name one word.
    EXPECT_EQ(chip.peek(0x3360), 0u);
    EXPECT_EQ(chip.spaceRead("fuse", 0x28), 0x21u);
    EXPECT_EQ(chip.spaceRead("fuse", 5), 0u);
    // An empty journal is valid and changes nothing.
    EXPECT_TRUE(chip.applyJournal("", &error));

    const std::string before = chip.toText();
    // Each text has a good first line and a bad second one: a wrong field count, a bad space name,
    // a knob line, an address over 32 bits, or a blank line. Unlike the state text, a journal
    // allows only reg and mem lines and no blank lines.
    for (const char* bad : {"reg 3360 1\nreg 3360\n", "reg 3360 1\nmem fu.se 1 1\n", "reg 3360 1\nknob x 1\n",
                            "reg 3360 1\nreg 1 2 3\n", "reg 3360 1\nreg 123456789 1\n", "reg 3360 1\n\n"}) {
        EXPECT_FALSE(chip.applyJournal(bad, &error)) << bad;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        // The whole journal is refused, so even its good first line is not applied.
        EXPECT_EQ(chip.toText(), before) << bad;
    }
}

TEST_F(ProcessModel, JournalKeepsWhatAKilledProcessChanged)
{
    useState();
    kvsim::model().poke(0x3A0, 0x55);
    kvsim::release();
    const std::string saved = readFile(state_);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Chip& chip = kvsim::model();
        // The unit behind 0x3360 writes the journal lines while the process is still running.
        chip.write32(0x3360, 0x00000001);   // the programming power switched on at level 0
        chip.poke(0x3A0, 0x66);             // plain storage: kept only by a normal end
        // SIGKILL ends the child without a release, so nothing is saved, and _exit is never
        // reached.
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The saved state is untouched; only the journal holds the child's changes.
    EXPECT_EQ(readFile(state_), saved);
    // The power register and the flag of its ramp.
    EXPECT_EQ(readFile(state_ + ".journal"), "reg 00003360 00000001\nmem vddq 00000000 00000000\n");
    // The kernel dropped the dead child's lock along with its descriptors.
    EXPECT_TRUE(lockFree());

    Chip& chip = kvsim::model();
    // Loading applies the journal after the state, so the journaled 0x3360 is back and the
    // unjournaled poke of 0x66 is lost.
    EXPECT_EQ(chip.peek(0x3360), 1u);
    EXPECT_EQ(chip.peek(0x3A0), 0x55u);
    kvsim::release();
    EXPECT_EQ(readFile(state_ + ".journal"), "");   // all of it is in the state now
    EXPECT_NE(readFile(state_).find("reg 00003360 00000001\n"), std::string::npos);
}

TEST_F(ProcessModel, FactoryResetEmptiesTheJournal)
{
    useState();
    // resetToFactory empties a leftover journal, so no later load can apply it over the factory
    // state.
    writeFile(state_ + ".journal", "reg 00003360 00000001\n");
    kvsim::resetToFactory();
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
    EXPECT_EQ(readFile(state_ + ".journal"), "");

    // The chip is loaded first, then a journal is written behind its back, and the reset still
    // keeps it out of the saved state.
    kvsim::model();   // and when loaded already
    writeFile(state_ + ".journal", "reg 00003360 00000001\n");
    kvsim::resetToFactory();
    kvsim::release();
    EXPECT_EQ(readFile(state_), Chip().toText());
}

TEST_F(ProcessModelDeathTest, CorruptJournalEndsTheProcess)
{
    useState();
    writeFile(state_ + ".journal", "reg 00003360 00000001\nbogus\n");
    // A bad journal line ends the process just as a bad state file does, naming the journal path
    // and the line.
    EXPECT_EXIT(kvsim::model(), testing::ExitedWithCode(3),
                "^kvsim: bad state journal " + state_ + ".journal, line 2: expected ");
}

// ---- the MSM windows ----

struct WindowCase {
    const char* unit;        // trace name
    const char* space;       // the MSM's register file
    // A busy count or "forever" for this window.
    const char* busyKnob;
    uint32_t control;        // write data +4, read data +8
    uint32_t controlBits;    // what the control register keeps
};

// Names the case after its unit in failure output.
void PrintTo(const WindowCase& w, std::ostream* out)
{
    *out << w.unit;
}

class MsmWindow : public ProcessModel, public testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override
    {
        // The base fixture's folder and cleared environment come first, then every test of this
        // window is traced.
        ProcessModel::SetUp();
        useTrace();
    }
    // The process-wide chip, loaded on first use.
    Chip& chip() { return kvsim::model(); }
    uint32_t control() const { return GetParam().control; }
    uint32_t writeData() const { return GetParam().control + 4; }
    uint32_t readData() const { return GetParam().control + 8; }
    std::vector<std::string> traceLines()
    {
        // Releasing closes the trace so every line is in the file. It also ends the chip, so a
        // later chip() loads it anew.
        kvsim::release();
        return lines(readFile(trace_));
    }
    // A bus access line of the trace: "rd AAAAAAAA VVVVVVVV" or "wr ...".
    static std::string line(const char* kind, uint32_t address, uint32_t value)
    {
        // Two 8-digit fields, a short kind and two spaces fit well within 40 bytes.
        char text[40];
        std::snprintf(text, sizeof text, "%s %08X %08X", kind, address, value);
        return text;
    }
};

TEST_P(MsmWindow, ReadCommandLatchesTheMsmRegisterIntoReadData)
{
    const WindowCase& w = GetParam();
    chip().spaceWrite(w.space, 0x0C, 0x12345678);
    // Control bit 9 (0x200) asks for a read, and bits 7:0 give an index whose MSM address is index
    // times 4. So 0x203 reads index 3, which is at 0x0C.
    chip().write32(control(), 0x203);
    EXPECT_EQ(chip().read32(control()), 0x203u);   // not busy by default
    EXPECT_EQ(chip().read32(readData()), 0x12345678u);
    // The event is logged between the control write and the reads that follow it.
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                line("wr", control(), 0x203),
                                std::string("ev ") + w.unit + " read 00C = 12345678",
                                line("rd", control(), 0x203),
                                line("rd", readData(), 0x12345678),
                            }));
}

TEST_P(MsmWindow, WriteCommandStoresWriteDataIntoTheMsmRegister)
{
    const WindowCase& w = GetParam();
    // A copy of every space plus the one expected word, so comparing whole maps shows that no
    // other word changed.
    auto expected = chip().spaces();
    expected[w.space][0x3FC] = 0xCAFEF00D;
    // Write data is set before the command that uses it.
    chip().write32(writeData(), 0xCAFEF00D);
    chip().write32(control(), 0x1FF);                   // index 0xFF: MSM address 0x3FC
    EXPECT_EQ(chip().spaceRead(w.space, 0x3FC), 0xCAFEF00Du);
    EXPECT_EQ(chip().read32(writeData()), 0xCAFEF00Du);   // the write data stays readable
    EXPECT_EQ(chip().spaces(), expected);                // and nothing else is touched
    std::vector<std::string> trace = traceLines();
    // The four lines are: wr write data, wr control, the event, rd write data.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2], std::string("ev ") + w.unit + " write 3FC = CAFEF00D");
}

TEST_P(MsmWindow, ControlKeepsItsWritableBitsAndReadDataIgnoresWrites)
{
    const WindowCase& w = GetParam();
    chip().write32(control(), 0xFFFFFCFF);   // no command
    // Only the bits in controlBits are kept, and busy bit 12 is not among them in either window.
    EXPECT_EQ(chip().read32(control()), w.controlBits & 0xFFFFFCFF);
    chip().spaceWrite(w.space, 0, 5);
    // A read of index 0 latches the 5, and the write to the read-data register after it is
    // ignored.
    chip().write32(control(), 0x200);
    chip().write32(readData(), 0xFFFFFFFF);
    EXPECT_EQ(chip().read32(readData()), 5u);
    for (const std::string& l : traceLines()) {
        EXPECT_EQ(l.find("VIOLATION"), std::string::npos) << l;
    }
}

TEST_P(MsmWindow, BusyKnobKeepsTheBusyBitForTheNextReadsAfterEachCommand)
{
    const WindowCase& w = GetParam();
    // After each command, the next 3 control reads show busy bit 12 (0x1000).
    chip().setKnob(w.busyKnob, "3");
    chip().write32(control(), 0x201);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(chip().read32(control()));
    }
    // Three busy reads of 0x1201, then 0x201 with the command bits still standing.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x1201, 0x1201, 0x1201, 0x201, 0x201}));
    chip().write32(control(), 0x102);   // every command starts it again
    EXPECT_EQ(chip().read32(control()), 0x1102u);
    for (const std::string& l : traceLines()) {
        EXPECT_EQ(l.find("VIOLATION"), std::string::npos) << l;
    }
}

TEST_P(MsmWindow, BusyKnobValuesThatAreNoCountMeanNotBusy)
{
    const WindowCase& w = GetParam();
    // "0", a non-number, a sign, and a near-miss of "forever" all leave the window idle, while the
    // hex "0x2" below counts as 2.
    for (const char* value : {"0", "x", "-1", "forever!"}) {
        SCOPED_TRACE(value);
        chip().setKnob(w.busyKnob, value);
        chip().write32(control(), 0x201);
        EXPECT_EQ(chip().read32(control()) & 0x1000, 0u);
    }
    chip().setKnob(w.busyKnob, "0x2");
    chip().write32(control(), 0x201);
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);
}

TEST_P(MsmWindow, ForeverBusyWindowFlagsEveryUseAndDropsFurtherCommands)
{
    const WindowCase& w = GetParam();
    chip().setKnob(w.busyKnob, "forever");
    chip().spaceWrite(w.space, 0x08, 0x88);
    chip().write32(writeData(), 0x99);
    // 0x202 reads index 2 at address 0x08, so 0x88 is latched, and the busy bit never clears.
    chip().write32(control(), 0x202);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(chip().read32(control()), 0x1202u);
    }
    EXPECT_EQ(chip().read32(readData()), 0x88u);   // latched, but read while busy
    // The write command is flagged and dropped, so 0x99 never reaches 0x08.
    chip().write32(control(), 0x102);              // dropped
    chip().write32(control(), 0x2000);             // no command: taken
    EXPECT_EQ(chip().spaceRead(w.space, 0x08), 0x88u);
    // A write with no command is kept without a violation. msm1 keeps bit 13 and reads 0x3000,
    // while msm2 does not keep it and reads 0x1000.
    EXPECT_EQ(chip().read32(control()), (w.controlBits & 0x2000) | 0x1000u);

    std::vector<std::string> violations;
    for (const std::string& l : traceLines()) {
        if (l.rfind("VIOLATION", 0) == 0) {
            violations.push_back(l);
        }
    }
    EXPECT_EQ(violations, (std::vector<std::string>{
                              std::string("VIOLATION ") + w.unit + " read-data register read while busy",
                              std::string("VIOLATION ") + w.unit + " command 0x00000102 written while busy",
                          }));
}

TEST_P(MsmWindow, ReadAndWriteAtOnceIsAViolationAndDoesNothing)
{
    const WindowCase& w = GetParam();
    chip().setKnob(w.busyKnob, "5");
    chip().spaceWrite(w.space, 0x0C, 1);
    chip().write32(writeData(), 2);
    // 0x303 sets both bit 8 (write) and bit 9 (read). It is flagged and starts nothing: no busy
    // count despite the knob, nothing latched, and the MSM word unchanged.
    chip().write32(control(), 0x303);
    EXPECT_EQ(chip().read32(control()), 0x303u);   // not busy: no operation started
    EXPECT_EQ(chip().read32(readData()), 0u);
    EXPECT_EQ(chip().spaceRead(w.space, 0x0C), 1u);
    std::vector<std::string> trace = traceLines();
    std::vector<std::string> expected = {
        line("wr", writeData(), 2),
        line("wr", control(), 0x303),
        std::string("VIOLATION ") + w.unit + " command 0x00000303 requests both a read and a write",
        line("rd", control(), 0x303),
        line("rd", readData(), 0),
    };
    EXPECT_EQ(trace, expected);
}

TEST_P(MsmWindow, RegisterFileAndBusyCountOutliveTheProcess)
{
    const WindowCase& w = GetParam();
    useState();
    // A count of 2 busy reads follows the command 0x140, which is index 0x40.
    chip().setKnob(w.busyKnob, "2");
    chip().write32(writeData(), 0xA5A5);
    chip().write32(control(), 0x140);   // MSM address 0x100
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);
    // Release saves the MSM word and the busy count left after the first busy read, so one busy
    // read remains after the reload.
    kvsim::release();
    std::string state = readFile(state_);
    EXPECT_NE(state.find(std::string("mem ") + w.space + " 00000100 0000A5A5\n"), std::string::npos) << state;
    EXPECT_EQ(chip().spaceRead(w.space, 0x100), 0xA5A5u);
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);   // the second of the two busy reads
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0u);
}

TEST_P(MsmWindow, TheOtherWindowsMsmIsNotTouched)
{
    const WindowCase& w = GetParam();
    // Each window reaches only its own space. Index 3 of its own space reads 0 while the other
    // holds 0x0DD there, and its write command leaves the other's word alone.
    const char* other = std::string(w.space) == "msm" ? "ncsimsm" : "msm";
    chip().spaceWrite(other, 0x0C, 0x0DD);
    chip().write32(control(), 0x203);
    EXPECT_EQ(chip().read32(readData()), 0u);
    chip().write32(writeData(), 0x1);
    chip().write32(control(), 0x103);
    EXPECT_EQ(chip().spaceRead(other, 0x0C), 0x0DDu);
}

// The lambda names each instance after its unit, so test names end in msm1 or msm2.
INSTANTIATE_TEST_SUITE_P(Both, MsmWindow,
                         testing::Values(WindowCase{"msm1", "msm", "msm.busy", 0x4400, 0x63FF},
                                         WindowCase{"msm2", "ncsimsm", "ncsimsm.busy", 0xB004, 0x03FF}),
                         [](const testing::TestParamInfo<WindowCase>& p) { return std::string(p.param.unit); });

// ---- units around the PHY: semaphores, MDIO master, firmware mailbox; the PHY itself ----

// A unit test on the process-wide chip with its trace; traceLines() ends the chip's life.
class UnitOnChip : public ProcessModel {
protected:
    void SetUp() override
    {
        ProcessModel::SetUp();
        useTrace();
    }
    Chip& chip() { return kvsim::model(); }
    // The events and violations written so far (bus accesses left out).
    std::vector<std::string> decoded()
    {
        // release flushes and closes the trace and ends the chip, so any later chip() loads a new
        // one.
        kvsim::release();
        std::vector<std::string> result;
        for (const std::string& l : lines(readFile(trace_))) {
            // Only event and violation lines are kept; bus accesses are left out.
            if (l.rfind("ev ", 0) == 0 || l.rfind("VIOLATION ", 0) == 0) {
                result.push_back(l);
            }
        }
        return result;
    }
};

using Semaphores = UnitOnChip;

TEST_F(Semaphores, AReadTakesAFreeOneAndWritingOneFreesIt)
{
    // Semaphore n is at 0x3A0 + 4 * n. A read returns 1 and takes it when free, and 0 when held,
    // and the flag is word n of the "sem" space.
    for (uint32_t n : {0u, 1u, 15u}) {
        SCOPED_TRACE(n);
        const uint32_t address = 0x3A0 + 4 * n;
        EXPECT_EQ(chip().read32(address), 1u);
        EXPECT_EQ(chip().read32(address), 0u);
        EXPECT_EQ(chip().spaceRead("sem", n), 1u);
        // Only bit 0 releases, so this write leaves the semaphore held.
        chip().write32(address, 0xFFFFFFFE);   // bit 0 clear: nothing
        EXPECT_EQ(chip().read32(address), 0u);
        chip().write32(address, 1);
        EXPECT_EQ(chip().spaceRead("sem", n), 0u);
    }
    // 0x3A8, semaphore 2, was outside the loop, so this read takes it.
    EXPECT_EQ(chip().read32(0x3A8), 1u);   // the others were never touched
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev sem 0 taken", "ev sem 0 released", "ev sem 1 taken",
                                                   "ev sem 1 released", "ev sem 15 taken", "ev sem 15 released",
                                                   "ev sem 2 taken"}));
}

TEST_F(Semaphores, AnotherOwnerHoldsOneForeverOrForSomeReads)
{
    chip().setKnob("sem.0.held", "forever");
    // A count makes that many reads see the semaphore held, then the knob goes and the next read
    // takes it: reads 1-3 give 0, read 4 gives 1, and read 5 finds it held by this side. "forever"
    // never lets go.
    chip().setKnob("sem.1.held", "3");
    std::vector<uint32_t> zero;
    std::vector<uint32_t> one;
    for (int i = 0; i < 5; ++i) {
        zero.push_back(chip().read32(0x3A0));
        one.push_back(chip().read32(0x3A4));
    }
    EXPECT_EQ(zero, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(one, (std::vector<uint32_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(chip().knob("sem.0.held"), "forever");
    EXPECT_FALSE(chip().hasKnob("sem.1.held"));
    chip().write32(0x3A0, 1);   // released by hand
    // The release by hand also drops the forever knob.
    EXPECT_FALSE(chip().hasKnob("sem.0.held"));
    EXPECT_EQ(chip().read32(0x3A0), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev sem 1 released by its other owner", "ev sem 1 taken",
                                                   "ev sem 0 released (it was held by its other owner)",
                                                   "ev sem 0 taken"}));
}

TEST_F(Semaphores, ReleasingOneNobodyHoldsIsAViolation)
{
    // 0x3AC is semaphore 3. Releasing it while free is flagged, and it stays free for the read.
    chip().write32(0x3AC, 1);
    EXPECT_EQ(chip().read32(0x3AC), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"VIOLATION sem 3 released while not held", "ev sem 3 taken"}));
}

TEST_F(Semaphores, ATakenOneStaysTakenAcrossProcesses)
{
    useState();
    EXPECT_EQ(chip().read32(0x3A4), 1u);
    // The held flag was saved with the state, so the reloaded chip finds semaphore 1 already
    // taken.
    kvsim::release();
    EXPECT_EQ(chip().read32(0x3A4), 0u);
}

// The MDIO master with semaphore 0 taken and the control register set up, as the library does it.
class MdioMaster : public UnitOnChip {
protected:
    void SetUp() override
    {
        UnitOnChip::SetUp();
        // Takes semaphore 0, since the master flags commands while it is free.
        chip().read32(0x3A0);
        // 0x20D in control register 0x280 is the set-up the master requires before it runs a
        // frame.
        chip().write32(0x280, 0x20D);
    }
    static uint32_t command(uint32_t operation, uint32_t phy, uint32_t mmd)
    {
        // Bit 15 starts the frame, bits 13:12 hold the operation, the PHY address starts at bit 5,
        // and the MMD fills bits 4:0. For example, command(3, 0, 1) = 0xB001.
        return 0x8000 | operation << 12 | phy << 5 | mmd;
    }
    // An address frame and then a read (op 1) or write (op 2) frame, each waited for.
    uint32_t transaction(uint32_t operation, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t data = 0)
    {
        // 0x28C takes the register address, which an op 3 frame sends. 0x288 takes the write data,
        // and after the second frame 0x290 holds what a read returned.
        chip().write32(0x28C, reg);
        chip().write32(0x284, command(3, phy, mmd));
        waitIdle();
        chip().write32(0x288, data);
        chip().write32(0x284, command(operation, phy, mmd));
        waitIdle();
        return chip().read32(0x290);
    }
    // The number of busy reads before the master showed idle (0 when it never did in 100).
    int waitIdle()
    {
        for (int i = 0; i < 100; ++i) {
            // Bit 31 of the command register means busy. After 100 busy reads the loop gives up
            // and returns -1, the value the tables below use for never idle.
            if ((chip().read32(0x284) & 0x80000000) == 0) {
                return i;
            }
        }
        return -1;
    }
};

TEST_F(MdioMaster, FramesReachThePhyAtTheirAddress)
{
    // The PHY answers at MDIO address 0: 01.0008 reads 0xB301, and a write lands in the "mmd1D"
    // space.
    EXPECT_EQ(transaction(1, 0, 1, 0x0008), 0xB301u);
    transaction(2, 0, 0x1D, 0xC0DE, 0x1234);
    EXPECT_EQ(chip().spaceRead("mmd1D", 0xC0DE), 0x1234u);
    // Nobody answers at address 4: reads give 0xFFFF, writes are dropped, and both are logged as
    // no PHY.
    EXPECT_EQ(transaction(1, 4, 1, 0x0008), 0xFFFFu);   // nobody at 4
    transaction(2, 4, 1, 0x0010, 0x5678);
    EXPECT_EQ(chip().spaceRead("mmd01", 0x0010), 0u);
    // A read frame without a new address reads the register the MMD points at.
    chip().write32(0x284, command(1, 0, 0x1D));
    EXPECT_EQ(chip().read32(0x290), 0x1234u);
    EXPECT_EQ(chip().read32(0x284), 0x101Du);   // the command, start bit cleared, idle
    EXPECT_EQ(decoded(), (std::vector<std::string>{
                             "ev sem 0 taken",
                             "ev mdio address 01.0008 @0",
                             "ev mdio read 01.0008 @0 = B301",
                             "ev mdio address 1D.C0DE @0",
                             "ev mdio write 1D.C0DE @0 = 1234",
                             "ev mdio address 01.0008 @4",
                             "ev mdio read 01.0008 @4 = FFFF, no PHY",
                             "ev mdio address 01.0010 @4",
                             "ev mdio write 01.0010 @4 = 5678, no PHY",
                             "ev mdio read 1D.C0DE @0 = 1234",
                         }));
}

TEST_F(MdioMaster, BusyKnobCountsReadsOfTheCommandRegister)
{
    struct Case {
        const char* knob;
        int addressBusy;   // busy reads after the address frame of 1.0008 (-1: never idle)
        int readBusy;
    };
    const Case cases[] = {
        {"3", 3, 3},           {"0x2", 2, 2},   {"forever", -1, -1}, {"x", 0, 0},
        {"5@1.0008", 5, 5},    {"5@01.0008", 5, 5}, {"5@1.0009", 0, 0}, {"5@1.G", 0, 0}, {"5@20.0008", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        chip().setKnob("mdio.busy", c.knob);
        // Zeroing word 0x284 of the "busy" space clears whatever count the previous case left,
        // such as the forever one, so each case starts idle.
        chip().spaceWrite("busy", 0x284, 0);
        chip().write32(0x28C, 8);
        chip().write32(0x284, command(3, 0, 1));
        EXPECT_EQ(waitIdle(), c.addressBusy);
        chip().spaceWrite("busy", 0x284, 0);
        chip().write32(0x284, command(1, 0, 1));
        EXPECT_EQ(waitIdle(), c.readBusy);
    }
}

TEST_F(MdioMaster, AStuckFrameStaysBusyAndHasNoEffect)
{
    struct Case {
        const char* knob;
        int stuckAt;   // 0 address, 1 read or write frame, -1 none
    };
    const Case cases[] = {{"address", 0}, {"read", 1}, {"write", 1}, {"read@1.0009", -1}, {"write@1.0010", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        const bool write = std::string(c.knob).rfind("write", 0) == 0;
        chip().setKnob("mdio.stuck", c.knob);
        chip().spaceWrite("busy", 0x284, 0);
        // These preset values are what a frame with no effect leaves in place: MMD 1's address
        // 0x10, register 01.0010 at 0xAAAA, and read data 0x5555.
        chip().spaceWrite("mdioaddr", 1, 0x10);
        chip().spaceWrite("mmd01", 0x10, 0xAAAA);
        chip().poke(0x290, 0x5555);
        // Writes go to 01.0010. Reads use 01.0011, which holds nothing and so reads 0 when the
        // frame completes.
        chip().write32(0x28C, write ? 0x10 : 0x11);
        chip().write32(0x284, command(3, 0, 1));
        EXPECT_EQ(waitIdle(), c.stuckAt == 0 ? -1 : 0);
        if (c.stuckAt == 0) {
            EXPECT_EQ(chip().spaceRead("mdioaddr", 1), 0x10u);   // the address never got there
            continue;
        }
        chip().write32(0x288, 0xBBBB);
        chip().write32(0x284, command(write ? 2 : 1, 0, 1));
        EXPECT_EQ(waitIdle(), c.stuckAt == 1 ? -1 : 0);
        if (write) {
            EXPECT_EQ(chip().spaceRead("mmd01", 0x10), c.stuckAt == 1 ? 0xAAAAu : 0xBBBBu);
        } else {
            EXPECT_EQ(chip().peek(0x290), c.stuckAt == 1 ? 0x5555u : 0u);
        }
    }
}

TEST_F(MdioMaster, DrivenAgainstItsProtocol)
{
    // With busy forever, the address frame never completes, so each of the next four accesses is
    // flagged.
    chip().setKnob("mdio.busy", "forever");
    chip().write32(0x28C, 8);
    chip().write32(0x284, command(3, 0, 1));
    chip().write32(0x284, command(1, 0, 1));   // dropped
    // The write is flagged, yet the value is stored, since the later address frame carries 0009.
    chip().write32(0x28C, 9);
    chip().write32(0x288, 1);
    chip().read32(0x290);
    // Clearing the busy count and the knob lets later frames complete.
    chip().spaceWrite("busy", 0x284, 0);
    chip().setKnob("mdio.busy", "");
    chip().write32(0x284, 0x8000 | 0x21);      // no operation
    chip().write32(0x280, 0x20C);              // not enabled
    // This command is refused while control is 0x20C, as the violation shows. After the next line
    // sets 0x1020D, the same command runs.
    chip().write32(0x284, command(3, 0, 1));
    chip().write32(0x280, 0x1020D);            // bit 16 is not part of the set-up
    chip().write32(0x3A0, 1);                  // semaphore 0 given back
    // Semaphore 0 is now free. The command is flagged but still runs, as the last event shows.
    chip().write32(0x284, command(3, 0, 1));
    EXPECT_EQ(decoded(), (std::vector<std::string>{
                             "ev sem 0 taken",
                             "ev mdio address 01.0008 @0",
                             "VIOLATION mdio command 0x00009001 written while busy",
                             "VIOLATION mdio register 0x28C written while busy",
                             "VIOLATION mdio register 0x288 written while busy",
                             "VIOLATION mdio read-data register read while busy",
                             "VIOLATION mdio command 0x00008021 has no operation (bits 13:12)",
                             "VIOLATION mdio command 0x0000B001 while control is 0x0000020C, not set up for a "
                             "transaction (0x20D)",
                             "ev mdio address 01.0009 @0",
                             "ev sem 0 released",
                             "VIOLATION mdio command 0x0000B001 while MDIO semaphore 0 is free",
                             "ev mdio address 01.0009 @0",
                         }));
}

using FwMailbox = UnitOnChip;

TEST_F(FwMailbox, EachExecuteMovesOneDwordAndAdvancesTheAddress)
{
    chip().spaceWrite("fwmem", 0x100, 0x11223344);
    // 0x208 holds the firmware memory address, and its two low bits read as 0.
    chip().write32(0x208, 0x102);                 // bits 1:0 read 0
    EXPECT_EQ(chip().read32(0x208), 0x100u);
    // Bit 15 of 0x200 executes one dword move and then clears itself. With bit 14 clear, the move
    // reads fwmem at the address into 0x20C, and the address then steps by 4.
    chip().write32(0x200, 0x8000);
    EXPECT_EQ(chip().read32(0x20C), 0x11223344u);
    EXPECT_EQ(chip().read32(0x208), 0x104u);
    EXPECT_EQ(chip().read32(0x200), 0u);          // execute clears itself
    chip().write32(0x20C, 0xCAFEF00D);
    // Bit 14 selects writing. Without bit 15 nothing moves, and the bit stays set.
    chip().write32(0x200, 0x4000);                // direction only: nothing happens
    EXPECT_EQ(chip().read32(0x200), 0x4000u);
    // 0xC000 writes 0x20C into fwmem at 0x104 and steps the address to 0x108.
    chip().write32(0x200, 0xC000);
    EXPECT_EQ(chip().spaceRead("fwmem", 0x104), 0xCAFEF00Du);
    EXPECT_EQ(chip().read32(0x208), 0x108u);
    // 0xFFFFFFFC + 4 wraps around to 0.
    chip().write32(0x208, 0xFFFFFFFC);            // the address wraps
    chip().write32(0x200, 0x8000);
    EXPECT_EQ(chip().read32(0x208), 0u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev mailbox read 00000100 = 11223344",
                                                   "ev mailbox write 00000104 = CAFEF00D",
                                                   "ev mailbox read FFFFFFFC = 00000000"}));
}

TEST_F(FwMailbox, AStuckMailboxDoesNothing)
{
    // While "mailbox.stuck" is set, an execute moves nothing and leaves the address alone, logging
    // only a stuck event.
    chip().setKnob("mailbox.stuck", "1");
    chip().spaceWrite("fwmem", 0x100, 1);
    chip().write32(0x208, 0x100);
    chip().write32(0x20C, 7);
    chip().write32(0x200, 0xC000);
    EXPECT_EQ(chip().read32(0x208), 0x100u);
    EXPECT_EQ(chip().spaceRead("fwmem", 0x100), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev mailbox write 00000100 stuck"}));
}

// The PHY through the model's own entry points, as both the MDIO master and the plug-ins reach it.
class Phy : public UnitOnChip {
protected:
    // Both go to MDIO address 0, where the PHY answers by default.
    uint16_t read(uint32_t mmd, uint32_t reg) { return kvsim::phyRead(chip(), 0, mmd, reg); }
    void write(uint32_t mmd, uint32_t reg, uint16_t value) { kvsim::phyWrite(chip(), 0, mmd, reg, value); }
    // A counter pair read high register first, as the factory half order says.
    uint32_t pair(uint32_t mmd, uint32_t low)
    {
        // The high half is read in its own statement because the order of two calls inside one |
        // expression is unspecified, and the order matters to the PHY.
        const uint32_t high = read(mmd, low + 1);
        return high << 16 | read(mmd, low);
    }
    // 32-bit count of the counter pair at low / low + 1 in the register file.
    uint32_t count(uint32_t mmd, uint32_t low)
    {
        // Reads the register file directly, without the PHY's side effects on reads. "mmd%02X"
        // gives names such as "mmd03", six bytes with the terminator.
        char space[8];
        std::snprintf(space, sizeof space, "mmd%02X", mmd);
        return chip().spaceRead(space, low + 1) << 16 | chip().spaceRead(space, low);
    }
};

TEST_F(Phy, AnswersAtOneAddressUnlessAbsent)
{
    struct Case {
        const char* address;
        const char* absent;
        int answers;   // -1: nowhere
    };
    // "phy.address" moves the PHY, taking a decimal value here, including 37. "phy.absent" set to
    // "1" silences every address, while "0" changes nothing. An empty value removes the knob, so
    // each case starts from the default of 0.
    for (const Case& c : {Case{nullptr, nullptr, 0}, Case{"5", nullptr, 5}, Case{"37", nullptr, 37},
                          Case{nullptr, "1", -1}, Case{"5", "1", -1}, Case{nullptr, "0", 0}}) {
        SCOPED_TRACE(testing::Message() << (c.address ? c.address : "-") << " " << (c.absent ? c.absent : "-"));
        chip().setKnob("phy.address", c.address ? c.address : "");
        chip().setKnob("phy.absent", c.absent ? c.absent : "");
        for (uint32_t a = 0; a < 128; ++a) {
            EXPECT_EQ(kvsim::phyAnswers(chip(), a), static_cast<int>(a) == c.answers) << a;
            // An address that does not answer reads 0xFFFF.
            EXPECT_EQ(kvsim::phyRead(chip(), a, 1, 8), static_cast<int>(a) == c.answers ? 0xB301 : 0xFFFF) << a;
        }
    }
}

TEST_F(Phy, RegisterFilesPerMmdAndWhatIsOutOfReach)
{
    // Each MMD has its own register file, so register 0x10 holds different values in MMD 1 and MMD
    // 3.
    write(1, 0x10, 0x1111);
    write(3, 0x10, 0x3333);
    EXPECT_EQ(read(1, 0x10), 0x1111u);
    EXPECT_EQ(read(3, 0x10), 0x3333u);
    EXPECT_EQ((read(1, 8) >> 14), 2u);   // a device responds
    EXPECT_EQ(read(0x0A, 6), 0xFFFFu);   // only through the window
    write(0x1B, 1, 5);
    // The refused write to MMD 0x1B stored nothing.
    EXPECT_EQ(chip().spaceRead("mmd1B", 1), 0u);
    // MMD 0x21 needs six bits and register 0x10008 needs seventeen, more than a frame carries, so
    // each reads 0xFFFF and is flagged.
    EXPECT_EQ(kvsim::phyRead(chip(), 0, 0x21, 1), 0xFFFFu);
    EXPECT_EQ(kvsim::phyRead(chip(), 0, 1, 0x10008), 0xFFFFu);
    EXPECT_EQ(decoded(), (std::vector<std::string>{
                             "VIOLATION phy read of 0A.0006 at MDIO address 0: that MMD is served only through "
                             "the indirect window",
                             "VIOLATION phy write of 1B.0001 at MDIO address 0: that MMD is served only through "
                             "the indirect window",
                             "VIOLATION phy read of MMD 0x21 register 0x1 at MDIO address 0: a clause-45 frame "
                             "has 5 MMD and 16 register bits",
                             "VIOLATION phy read of MMD 0x1 register 0x10008 at MDIO address 0: a clause-45 frame "
                             "has 5 MMD and 16 register bits",
                         }));
}

TEST_F(Phy, IndirectWindowEndsAsItsKnobSays)
{
    struct Case {
        const char* knob;
        uint16_t status;   // after a read command of 0A.0006, the status was 0
        uint16_t data;     // 1E.C47D afterwards, 0xEEEE before
    };
    for (const Case& c : {Case{nullptr, 1, 0x0307}, Case{"3", 3, 0x0307}, Case{"fail", 2, 0xEEEE},
                          Case{"never", 0, 0xEEEE}}) {
        SCOPED_TRACE(c.knob ? c.knob : "-");
        chip().setKnob("phy.indirect", c.knob ? c.knob : "");
        // In MMD 0x1E, C47F is the status, cleared first; C47D is the data, preset to 0xEEEE; C47C
        // holds the register number; and C47E takes the command, where 0x10A reads 0A.0006.
        write(0x1E, 0xC47F, 0);
        write(0x1E, 0xC47D, 0xEEEE);
        write(0x1E, 0xC47C, 6);
        write(0x1E, 0xC47E, 0x10A);
        // By default, status becomes 1 and the data is loaded. With "3" it becomes 3 and the data
        // is loaded; with "fail" it becomes 2 and the data is kept; with "never" it stays 0.
        EXPECT_EQ(read(0x1E, 0xC47F), c.status);
        EXPECT_EQ(read(0x1E, 0xC47D), c.data);
    }
    chip().setKnob("phy.indirect", "");
    for (uint32_t mmd : {0x0Bu, 0x1Bu}) {
        // The write command 0x200 | MMD stores C47D's value at C47C's register in that MMD, for
        // both 0B and 1B.
        write(0x1E, 0xC47C, 0xFFFF);
        write(0x1E, 0xC47D, static_cast<uint16_t>(mmd));
        write(0x1E, 0xC47E, static_cast<uint16_t>(0x200 | mmd));
        EXPECT_EQ(chip().spaceRead(mmd == 0x0B ? "mmd0B" : "mmd1B", 0xFFFF), mmd);
    }
    // 0x101 and 0x11E name MMDs the window does not serve, 0x30A sets both read and write, and
    // 0x00A sets neither. Each ends with status 2.
    for (uint16_t bad : {0x101, 0x11E, 0x30A, 0x00A}) {
        write(0x1E, 0xC47F, 0);
        write(0x1E, 0xC47E, bad);
        EXPECT_EQ(read(0x1E, 0xC47F), 2u) << bad;
    }
    std::vector<std::string> trace = decoded();
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 6),
              (std::vector<std::string>{"ev phy indirect read 0A.0006 = 0307", "ev phy indirect read 0A.0006 = 0307",
                                        "ev phy indirect read 0A.0006 failed",
                                        "ev phy indirect read 0A.0006 never completes",
                                        "ev phy indirect write 0B.FFFF = 000B", "ev phy indirect write 1B.FFFF = 001B"}));
    // Six events, then one violation for each of the four bad commands.
    EXPECT_EQ(trace.size(), 10u);
    EXPECT_EQ(trace.back(), "VIOLATION phy indirect command 0x000A: needs one of read (0x100) or write (0x200) and "
                            "MMD 0A, 0B or 1B");
}

TEST_F(Phy, MemoryWindowMovesADwordAndAdvances)
{
    chip().spaceWrite("phymem", 0x1000, 0xAABBCCDD);
    // In MMD 0x1E, 0x0202 and 0x0203 are the high and low halves of the address, 0x0204 and 0x0205
    // those of the data, and 0x0200 the command. 0x8000 reads one dword and 0xC000 writes one, and
    // the command reads 0 afterwards.
    write(0x1E, 0x0202, 0);
    write(0x1E, 0x0203, 0x1003);                 // within the dword at 0x1000
    write(0x1E, 0x0200, 0x8000);
    // The data comes out high half first: 0xAABBCCDD gives 0xAABB, then 0xCCDD.
    EXPECT_EQ(read(0x1E, 0x0204), 0xAABBu);
    EXPECT_EQ(read(0x1E, 0x0205), 0xCCDDu);
    // The address stepped by 4, from 0x1003 to 0x1007. The low bits remain, yet the next write
    // lands on the dword at 0x1004.
    EXPECT_EQ(read(0x1E, 0x0203), 0x1007u);
    EXPECT_EQ(read(0x1E, 0x0200), 0u);
    write(0x1E, 0x0204, 0x1122);
    write(0x1E, 0x0205, 0x3344);
    write(0x1E, 0x0200, 0xC000);
    EXPECT_EQ(chip().spaceRead("phymem", 0x1004), 0x11223344u);
    write(0x1E, 0x0202, 0xFFFF);                 // the address carries into bits 31:16 and wraps
    write(0x1E, 0x0203, 0xFFFC);
    write(0x1E, 0x0200, 0x8000);
    EXPECT_EQ(read(0x1E, 0x0202), 0u);
    EXPECT_EQ(read(0x1E, 0x0203), 0u);
    // 0x4000 alone is neither command, so it is flagged and moves nothing.
    write(0x1E, 0x0200, 0x4000);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev phy mem read 00001000 = AABBCCDD",
                                                   "ev phy mem write 00001004 = 11223344",
                                                   "ev phy mem read FFFFFFFC = 00000000",
                                                   "VIOLATION phy memory command 0x4000 (0x8000 reads, 0xC000 "
                                                   "writes)"}));
}

TEST_F(Phy, TgeRequestIsAnsweredAsTheKnobSays)
{
    struct Case {
        const char* knob;
        uint32_t request;    // the dword written at 0x3FFE0000
        uint32_t word0;      // then the dword there
        bool blockCopied;
    };
    for (const Case& c : {Case{nullptr, 6, 0, true}, Case{"error", 6, 0x8006, false},
                          Case{"never", 6, 6, false}, Case{nullptr, 7, 7, false},
                          Case{nullptr, 0x00010006, 0x00010000, true}}) {
        SCOPED_TRACE(testing::Message() << (c.knob ? c.knob : "-") << " " << c.request);
        // "phy.tge" picks how a request written at 0x3FFE0000 is answered. The word after it is
        // preset so that a block copy shows.
        chip().setKnob("phy.tge", c.knob ? c.knob : "");
        chip().spaceWrite("phymem", 0x3FFE0004, 0xDEAD0000);
        // The address registers are set again in each case, because every move steps them by 4.
        write(0x1E, 0x0202, 0x3FFE);
        write(0x1E, 0x0203, 0x0000);
        write(0x1E, 0x0204, static_cast<uint16_t>(c.request >> 16));
        write(0x1E, 0x0205, static_cast<uint16_t>(c.request));
        write(0x1E, 0x0200, 0xC000);
        // Default with request 6: word 0 is cleared and the block copied. "error" sets bit 15.
        // "never" leaves the word as written. Request 7 is left with no copy. 0x00010006 has its
        // low half cleared and its high half kept, and the block is copied.
        EXPECT_EQ(chip().spaceRead("phymem", 0x3FFE0000), c.word0);
        EXPECT_EQ(chip().spaceRead("phymem", 0x3FFE0004), c.blockCopied ? 0x33440000u : 0xDEAD0000u);
        if (c.blockCopied) {
            EXPECT_EQ(chip().spaceRead("phymem", 0x3FFE0008), 0x00010002u);   // words 5, 4
            EXPECT_EQ(chip().spaceRead("phymem", 0x3FFE0014), 0x00010003u);   // words 11, 10
        }
    }
}

TEST_F(Phy, CounterPairsReadInHalfOrderGiveOneCountThatMovesOn)
{
    for (bool highFirst : {true, false}) {
        SCOPED_TRACE(highFirst);
        // Bit 13 of 1E.C441 sets the half order: high first when set, low first when clear.
        write(0x1E, 0xC441, highFirst ? 0x2000 : 0);
        const uint32_t before = count(3, 0xC860);
        // Read in the configured order, the two halves together give the count from before the
        // read.
        const uint16_t first = read(3, highFirst ? 0xC861 : 0xC860);
        const uint16_t second = read(3, highFirst ? 0xC860 : 0xC861);
        const uint32_t value = highFirst ? uint32_t{first} << 16 | second : uint32_t{second} << 16 | first;
        EXPECT_EQ(value, before);
        // Reading the pair advances each half by one, 0x00010001 in all.
        EXPECT_EQ(count(3, 0xC860), before + 0x00010001);
    }
    // Reading in the right order logs nothing.
    EXPECT_EQ(decoded(), std::vector<std::string>{});
}

// The line-side good and bad counters count only the packets that cross the line (the DMA engine's).
TEST_F(Phy, LineSideCountersHoldStillWhenRead)
{
    write(0x1E, 0xC441, 0x2000);
    // Each of these four pairs gives the same value on two reads in a row.
    for (uint32_t low : {0xC820u, 0xC822u, 0xE812u, 0xE814u}) {
        const uint32_t before = count(3, low);
        EXPECT_EQ(pair(3, low), before) << std::hex << low;
        EXPECT_EQ(pair(3, low), before) << std::hex << low;
    }
    EXPECT_EQ(decoded(), std::vector<std::string>{});
}

TEST_F(Phy, CounterPairReadInTheWrongOrderMixesTwoCounts)
{
    for (bool highFirst : {true, false}) {
        SCOPED_TRACE(highFirst);
        // When bit 13 is set, high should come first but low is read first; when clear, low should
        // come first but high is read first. So each round breaks the order.
        write(0x1E, 0xC441, highFirst ? 0x2000 : 0);
        const uint32_t before = count(0x1D, 0xD292);
        const uint16_t low = highFirst ? read(0x1D, 0xD292) : 0;
        const uint16_t high = read(0x1D, 0xD293);
        const uint16_t lowLast = highFirst ? low : read(0x1D, 0xD292);
        // The two halves come from different counts, so the value matches no count, and the
        // violation names the register read early and the bit's value.
        EXPECT_NE(uint32_t{high} << 16 | lowLast, before);
    }
    EXPECT_EQ(decoded(), (std::vector<std::string>{
                             "VIOLATION phy counter register 1D.D292 read before 1D.D293 (1E.C441 bit 13 = 1)",
                             "VIOLATION phy counter register 1D.D293 read before 1D.D292 (1E.C441 bit 13 = 0)",
                         }));
}

TEST_F(Phy, LatchHoldsTheErrorCountersOnly)
{
    const uint32_t crc8 = count(3, 0xE810);
    const uint32_t corrected = count(3, 0xE816);
    // Bit 6 (0x40) of 3.E401 turns the latch on.
    write(3, 0xE401, 0x0A40);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pair(3, 0xE810), crc8);
        // While latched, the pair at E810 holds its value, while the pair at E816 still steps by
        // 0x00010001 on each pair read.
        EXPECT_EQ(pair(3, 0xE816), corrected + 0x00010001u * i);
    }
    write(3, 0xE401, 0x0A41);   // other bits change, the latch stays
    write(3, 0xE401, 0x0A00);
    // With the latch off, this pair read moves E810 on by one step.
    read(3, 0xE811);
    read(3, 0xE810);
    EXPECT_EQ(count(3, 0xE810), crc8 + 0x00010001);
    // Only the two changes of bit 6 are logged; writing it again while set adds nothing.
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev phy counter latch on", "ev phy counter latch off"}));
}

TEST(PhyFactory, CountersAndFirmwareFieldsAreDistinct)
{
    Chip chip;
    std::vector<uint32_t> seen;
    // Each factory pair should have unequal halves and a value of its own, so that a read which
    // swaps halves or mixes counts shows up as a different value.
    const std::pair<const char*, uint32_t> pairs[] = {
        {"mmd03", 0xE810}, {"mmd03", 0xE812}, {"mmd03", 0xE814}, {"mmd03", 0xE816}, {"mmd03", 0xE820},
        {"mmd03", 0xE822}, {"mmd03", 0xE824}, {"mmd03", 0xE826}, {"mmd03", 0xE828}, {"mmd03", 0xC820},
        {"mmd03", 0xC822}, {"mmd03", 0xC860}, {"mmd03", 0xC862}, {"mmd03", 0xE860}, {"mmd03", 0xE862},
        {"mmd1D", 0xD313}, {"mmd1D", 0xD315}, {"mmd1D", 0xD292}, {"mmd1D", 0xD294},
    };
    for (const auto& [space, low] : pairs) {
        const uint32_t value = chip.spaceRead(space, low + 1) << 16 | chip.spaceRead(space, low);
        EXPECT_NE(value >> 16, value & 0xFFFF) << space << " " << low;
        // std::count over the pairs seen so far: each value must be new.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), value), 0) << space << " " << low;
        seen.push_back(value);
    }
    // Version from the registers and as the firmware reports it, and the Mini SIF counters.
    EXPECT_NE(chip.spaceRead("mmd1E", 0x0020), chip.spaceRead("mmd0A", 0x0006));
    std::vector<uint32_t> sif;
    for (uint32_t reg = 0xC2E9; reg <= 0xC2EC; ++reg) {
        sif.push_back(chip.spaceRead("mmd1E", reg));
    }
    std::sort(sif.begin(), sif.end());
    // After sorting, std::unique returns end only when no two of the four values are equal.
    EXPECT_EQ(std::unique(sif.begin(), sif.end()), sif.end());
}

}  // namespace
