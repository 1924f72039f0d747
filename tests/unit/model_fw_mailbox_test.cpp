// The firmware memory mailbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

using FwMailbox = UnitOnChip;

// Seeding firmware memory directly gives the first execute a known word to read.
TEST_F(FwMailbox, EachExecuteMovesOneDwordAndAdvancesTheAddress)
{
    chip().spaceWrite("fwmem", 0x100, 0x11223344);
    chip().write32(0x208, 0x102);                 // bits 1:0 read 0
    EXPECT_EQ(chip().read32(0x208), 0x100u);
    // Execute (0x8000) without the direction bit is a read: the dword at 0x100 lands in 0x20C and
    // the address steps by 4, from 0x100 to 0x104.
    chip().write32(0x200, 0x8000);
    EXPECT_EQ(chip().read32(0x20C), 0x11223344u);
    EXPECT_EQ(chip().read32(0x208), 0x104u);
    EXPECT_EQ(chip().read32(0x200), 0u);          // execute clears itself
    chip().write32(0x20C, 0xCAFEF00D);
    chip().write32(0x200, 0x4000);                // direction only: nothing happens
    EXPECT_EQ(chip().read32(0x200), 0x4000u);
    // Execute plus direction (0xC000) is a write: 0x20C goes to firmware memory at 0x104, and the
    // address then becomes 0x108.
    chip().write32(0x200, 0xC000);
    EXPECT_EQ(chip().spaceRead("fwmem", 0x104), 0xCAFEF00Du);
    EXPECT_EQ(chip().read32(0x208), 0x108u);
    chip().write32(0x208, 0xFFFFFFFC);            // the address wraps
    // 0xFFFFFFFC plus 4 wraps to 0 in 32 bits, and the unwritten word there reads 0.
    chip().write32(0x200, 0x8000);
    EXPECT_EQ(chip().read32(0x208), 0u);
    // Each execute logs one event, and the direction-only write logs none.
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev mailbox read 00000100 = 11223344",
                                                   "ev mailbox write 00000104 = CAFEF00D",
                                                   "ev mailbox read FFFFFFFC = 00000000"}));
}

TEST_F(FwMailbox, AStuckMailboxDoesNothing)
{
    // With this knob set, an execute only logs "stuck": the address register and firmware memory
    // both keep their old values.
    chip().setKnob("mailbox.stuck", "1");
    chip().spaceWrite("fwmem", 0x100, 1);
    chip().write32(0x208, 0x100);
    chip().write32(0x20C, 7);
    chip().write32(0x200, 0xC000);
    EXPECT_EQ(chip().read32(0x208), 0x100u);
    EXPECT_EQ(chip().spaceRead("fwmem", 0x100), 1u);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev mailbox write 00000100 stuck"}));
}

}  // namespace
