// The model's memory spaces: named word stores beside the register space.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// A word never written reads 0, and writing 0 erases a word. A space left with no words drops out
// of spaces(), and writing 0 into an absent space creates nothing.
TEST(ChipSpaces, WordsAreZeroUntilWrittenAndZeroIsNotStored)
{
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
    // The refused names are: empty, a dot, a space, '=', a tab, bytes above ASCII, and 33
    // characters. The accepted list shows digits, '-', '_' and a length of 32.
    const char* bad[] = {"", "a.b", "a b", "a=b", "tab\there", "caf\xc3\xa9", "0123456789abcdef0123456789abcdefX"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kvsim::isSpaceName(name));
        Chip chip;
        const auto before = chip.spaces();
        // A write under a refused name is dropped, so spaces() stays exactly as it was.
        chip.spaceWrite(name, 0, 1);
        EXPECT_EQ(chip.spaces(), before);
    }
    for (const char* name : {"msm", "ncsimsm", "phy0-mmd_1E", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(kvsim::isSpaceName(name));
    }
}

}  // namespace
