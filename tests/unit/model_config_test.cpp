// The model's PCI configuration space: storage, out-of-range offsets and the factory contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// configRead builds a dword from four configSpace bytes, low byte first: 6A 1D 01 C6 gives
// 0xC6011D6A.
TEST(ChipConfig, DwordsAreLittleEndianAndWritesChangeOnlyMaskedBits)
{
    Chip chip;
    auto& config = chip.configSpace();
    EXPECT_EQ(config[0], 0x6A);
    EXPECT_EQ(config[1], 0x1D);
    EXPECT_EQ(config[2], 0x01);
    EXPECT_EQ(config[3], 0xC6);
    EXPECT_EQ(chip.configRead(0), 0xC6011D6Au);

    chip.configWrite(0xFFC, 0xFFFFFFFF, 0x11223344);
    EXPECT_EQ(config[0xFFC], 0x44);
    EXPECT_EQ(config[0xFFF], 0x11);
    // Only bits under the mask change, as (old & ~mask) | (value & mask). With old 0x11223344,
    // that is 0x11003304 | 0x00BB00D0 = 0x11BB33D4.
    chip.configWrite(0xFFC, 0x00FF00F0, 0xAABBCCDD);
    EXPECT_EQ(chip.configRead(0xFFC), 0x11BB33D4u);
}

TEST(ChipConfig, UnalignedOrOutOfRangeOffsetsReadOnesAndWriteNothing)
{
    // Each of these offsets is unaligned or has a dword that reaches past the 0x1000-byte space.
    // 0xFFFFFFFC and 0xFFFFFFFF check that offset + 4 does not wrap back into range. An unchanged
    // toText() shows the write was dropped.
    const uint32_t offsets[] = {1, 2, 3, 0xFFD, 0x1000, 0x1004, 0xFFFFFFFC, 0xFFFFFFFF};
    for (uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        Chip chip;
        std::string before = chip.toText();
        EXPECT_EQ(chip.configRead(offset), 0xFFFFFFFFu);
        chip.configWrite(offset, 0xFFFFFFFF, 0);
        EXPECT_EQ(chip.toText(), before);
    }
}

TEST(FactoryConfig, IdentifiesAKvc601EthernetController)
{
    Chip chip;
    EXPECT_EQ(chip.configRead(0x00), 0xC6011D6Au);              // device, vendor
    EXPECT_EQ(chip.configRead(0x04) >> 16 & 0x10, 0x10u);       // status: capability list
    EXPECT_EQ(chip.configRead(0x04) & 0x6, 0x6u);               // memory space, bus master
    EXPECT_EQ(chip.configRead(0x08), 0x02000002u);              // class, revision
    EXPECT_EQ(chip.configRead(0x0C) >> 16 & 0xFF, 0u);          // header type 0
    // In a PCI memory BAR, bits 2:1 equal to 10b mark a 64-bit decoder and bit 0 clear marks
    // memory space.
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
    // These are the standard PCI capability IDs: 0x01 power management, 0x05 MSI, 0x11 MSI-X and
    // 0x10 PCI Express, the last in the list.
    const Step expected[] = {{0x40, 0x01}, {0x50, 0x05}, {0x70, 0x11}, {0xA0, 0x10}};
    // The low two bits of each pointer are reserved, hence the 0xFC mask. Each header holds its ID
    // in bits 7:0 and the next pointer in bits 15:8.
    uint32_t next = chip.configRead(0x34) & 0xFC;
    for (const Step& step : expected) {
        ASSERT_EQ(next, step.offset);
        uint32_t header = chip.configRead(next);
        EXPECT_EQ(header & 0xFF, step.id);
        next = header >> 8 & 0xFC;
    }
    // A next pointer of 0 ends the list, so the chain holds exactly the four steps above.
    EXPECT_EQ(next, 0u);

    uint32_t express = 0xA0;
    EXPECT_EQ(chip.configRead(express) >> 20 & 0xF, 0u);              // endpoint
    EXPECT_EQ(chip.configRead(express + 0x04) & 0x7, 2u);             // max payload supported 512
    EXPECT_EQ(chip.configRead(express + 0x08) >> 5 & 0x7, 1u);        // max payload 256
    EXPECT_EQ(chip.configRead(express + 0x0C) & 0xF, 3u);             // link capability 8 GT/s
    EXPECT_EQ(chip.configRead(express + 0x0C) >> 4 & 0x3F, 4u);       // x4
    EXPECT_EQ(chip.configRead(express + 0x10) >> 16 & 0xF, 3u);       // link status 8 GT/s
    EXPECT_EQ(chip.configRead(express + 0x10) >> 20 & 0x3F, 4u);      // x4

    // Extended capabilities start at 0x100. Each header holds the ID in bits 15:0 and the next
    // offset in bits 31:20.
    uint32_t aer = chip.configRead(0x100);
    EXPECT_EQ(aer & 0xFFFF, 0x0001u);   // Advanced Error Reporting
    EXPECT_EQ(aer >> 20, 0u);           // the last extended capability
}

}  // namespace
