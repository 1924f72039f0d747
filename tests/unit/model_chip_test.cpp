// The model chip's dispatch of bus accesses to its units, and its plain storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// Unit b is attached after unit a, so it takes the overlap 0x180-0x1FF. A TagUnit answers a read
// with its tag ORed with the address's low 16 bits, e.g. 0xA0000000 at 0x17F gives 0xA000017F, so
// each read shows which unit served it.
TEST(ChipDispatch, LaterUnitWinsWhereRangesOverlapAndTheRestIsStorage)
{
    Chip chip;
    auto a = std::make_shared<TagUnit>(0xA0000000);
    auto b = std::make_shared<TagUnit>(0xB0000000);
    chip.attach(0x100, 0x1FF, a);
    chip.attach(0x180, 0x27F, b);
    chip.poke(0x0FC, 0x11111111);
    chip.poke(0x100, 0x22222222);   // hidden by unit a
    chip.poke(0x280, 0x33333333);

    struct Case {
        uint32_t address;
        uint32_t expected;
    };
    // Storage is kept per address and not per dword: 0x0FF lies beside the poke at 0x0FC, yet it
    // reads 0.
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
    // The write to 0x1FF went to unit b and never reached storage, so the storage there stays at
    // its default of 0.
    EXPECT_EQ(chip.peek(0x1FF), 0u);
    EXPECT_EQ(chip.peek(0x280), 3u);
}

TEST(ChipDispatch, EmptyRangesAndMissingUnitsAreIgnored)
{
    Chip chip;
    // The first range is empty because its start 0x200 lies past its end 0x100. The second range
    // has no unit. Neither attach claims 0x180, so the read falls through to storage.
    chip.attach(0x200, 0x100, std::make_shared<TagUnit>(0xA0000000));
    chip.attach(0x100, 0x200, nullptr);
    chip.poke(0x180, 5);
    EXPECT_EQ(chip.read32(0x180), 5u);
}

TEST(ChipDispatch, UnitCoversTheWholeAddressSpace)
{
    Chip chip;
    // The range is inclusive up to 0xFFFFFFFF, so its end cannot be taken as one past the last
    // address. Both ends of the space must reach the unit.
    chip.attach(0, 0xFFFFFFFF, std::make_shared<TagUnit>(0xA0000000));
    EXPECT_EQ(chip.read32(0), 0xA0000000u);
    EXPECT_EQ(chip.read32(0xFFFFFFFF), 0xA000FFFFu);
}

TEST(ChipStorage, AbsentIsZeroAndZeroIsNotStored)
{
    // registers() lists only nonzero storage. Writing 0 back by either write32 or poke drops the
    // entry, so the count goes from 2 to 0.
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

}  // namespace
