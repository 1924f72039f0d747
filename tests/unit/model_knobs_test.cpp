// The model's knobs and the numbers they hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// Only bare decimal digits, or 0x/0X followed by hex digits, that fit in 64 bits are accepted.
// Leading zeros stay decimal ("010" is 10), and signs, spaces, stray characters or one past
// UINT64_MAX fail.
TEST(ParseNumber, DecimalOrHexWithinSixtyFourBits)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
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
        // The preset value shows that a failed parse leaves the output untouched.
        uint64_t value = 12345;
        EXPECT_EQ(kvsim::parseNumber(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
}

TEST(ChipKnobs, SetReadAndRemove)
{
    Chip chip;
    EXPECT_FALSE(chip.hasKnob("tcp.servers"));
    EXPECT_EQ(chip.knob("tcp.servers", "none"), "none");
    // The value is stored as given, with its leading, inner and trailing spaces kept.
    chip.setKnob("tcp.servers", " 10.0.0.1:8000  10.0.0.2 ");
    EXPECT_TRUE(chip.hasKnob("tcp.servers"));
    EXPECT_EQ(chip.knob("tcp.servers", "none"), " 10.0.0.1:8000  10.0.0.2 ");
    // An empty value removes the knob rather than storing an empty one.
    chip.setKnob("tcp.servers", "");
    EXPECT_FALSE(chip.hasKnob("tcp.servers"));
    EXPECT_TRUE(chip.knobs().empty());
}

TEST(ChipKnobs, LineBreaksAreDroppedSoTheStateStaysOneKnobPerLine)
{
    Chip chip;
    // CR and LF are stripped wherever they appear, so "one\ntwo\r\n" becomes "onetwo".
    chip.setKnob("a", "one\ntwo\r\n");
    EXPECT_EQ(chip.knob("a"), "onetwo");
    chip.setKnob("a", "\r\n");   // nothing left: removed
    EXPECT_FALSE(chip.hasKnob("a"));
}

TEST(ChipKnobs, NamesThatCannotBeStoredAreRefused)
{
    // Empty names, space, '=', tab, newline, DEL and non-ASCII bytes are all refused. For each of
    // them setKnob stores nothing.
    const char* names[] = {"", "a b", "a=b", "tab\there", "new\nline", "\x7f", "caf\xc3\xa9"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kvsim::isKnobName(name));
        Chip chip;
        chip.setKnob(name, "1");
        EXPECT_TRUE(chip.knobs().empty());
    }
    // Other printable ASCII, including mixed case, underscores and punctuation, makes a valid
    // name.
    EXPECT_TRUE(kvsim::isKnobName("fail.HW_OpenAdapter"));
    EXPECT_TRUE(kvsim::isKnobName("!~"));
}

TEST(ChipKnobs, NumbersFallBackWhenAbsentOrNotANumber)
{
    Chip chip;
    chip.setKnob("dec", "42");
    chip.setKnob("hex", "0x2A");
    // A value with trailing text is not a number, so knobNumber gives the fallback just as it does
    // for an absent knob.
    chip.setKnob("junk", "42 ms");
    EXPECT_EQ(chip.knobNumber("dec", 7), 42u);
    EXPECT_EQ(chip.knobNumber("hex", 7), 42u);
    EXPECT_EQ(chip.knobNumber("junk", 7), 7u);
    EXPECT_EQ(chip.knobNumber("absent", 7), 7u);
}

}  // namespace
