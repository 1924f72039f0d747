// The model's state as text: the round trip, its format and the texts it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// Sets each kind of item at its edges: the top register address, the last configuration byte, a
// memory word at 0xFFFFFFFF, and a knob value with leading, inner and trailing spaces. A lossy
// round trip cannot pass unnoticed.
Chip sampleChip()
{
    Chip chip;
    chip.poke(0x3A0, 0x12345678);
    chip.poke(0xFFFFFFFC, 1);
    // The factory dword at offset 0 is nonzero. fromText starts from an all-zero configuration
    // space, so zeroing it here checks that the copy does not come back holding the factory value.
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
    Chip original = sampleChip();
    std::string text = original.toText();
    Chip copy;
    std::string error;
    ASSERT_TRUE(copy.fromText(text, &error)) << error;
    // Comparing the copy's text catches any formatting difference. The store-by-store checks below
    // catch an item that toText would drop from both texts alike.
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
    // blankChip keeps the factory contents out of the text, so only the items set here appear.
    Chip chip = blankChip();
    // A single byte at 0x104 is the low byte of the little-endian dword there, so it is listed as
    // 0000005A.
    chip.configSpace()[0x104] = 0x5A;
    chip.poke(0x3A0, 0xAB);
    chip.setKnob("x", "y z");
    chip.spaceWrite("ncsimsm", 0x130, 0xC0FFEE);
    chip.spaceWrite("msm", 0x3FC, 2);
    chip.spaceWrite("msm", 0x0C, 1);
    // The header comes first, then reg, cfg, mem and knob lines. mem lines sort by space name and
    // then address, not by write order, so msm comes before ncsimsm and 0x0C comes before 0x3FC.
    // Addresses and values use 8 uppercase hex digits, and cfg offsets use 3.
    EXPECT_EQ(chip.toText(), "kvsim-state 1\nreg 000003A0 000000AB\ncfg 104 0000005A\n"
                             "mem msm 0000000C 00000001\nmem msm 000003FC 00000002\n"
                             "mem ncsimsm 00000130 00C0FFEE\nknob x y z\n");
}

TEST(StateText, ReadsCommentsBlankLinesLowerCaseAndShortNumbers)
{
    Chip chip;
    std::string error;
    // This text has a comment line, a blank line, lowercase hex without leading zeros, a zero
    // register, an all-zero space, and a last line with no newline; all are accepted.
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
    // The unit spans just the one address 0x100 and answers with its tag ORed with the low 16 bits
    // of the address.
    chip.attach(0x100, 0x100, std::make_shared<TagUnit>(0xA0000000));
    std::string error;
    ASSERT_TRUE(chip.fromText("kvsim-state 1\nreg 100 5\n", &error)) << error;
    // fromText replaced the stored word but kept the attached unit. The bus read still reaches the
    // unit, while peek shows the stored 5.
    EXPECT_EQ(chip.read32(0x100), 0xA0000100u);
    EXPECT_EQ(chip.peek(0x100), 5u);
}

// One text fromText must refuse, together with the exact error it must report.
struct BadState {
    const char* text;
    const char* error;
};

// Makes gtest print the case as its quoted, escaped text, so a failure shows which input it was.
void PrintTo(const BadState& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.text));
}

class StateTextRejects : public testing::TestWithParam<BadState> {};

TEST_P(StateTextRejects, AndLeavesTheChipUnchanged)
{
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

}  // namespace
