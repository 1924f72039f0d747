// The MDIO master: frames to the PHY, its busy bit, stuck frames and protocol violations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// The MDIO master with semaphore 0 taken and the control register set up, as the library does it.
class MdioMaster : public UnitOnChip {
protected:
    void SetUp() override
    {
        UnitOnChip::SetUp();
        // Reading 0x3A0 takes MDIO semaphore 0, logged as "ev sem 0 taken". Commands issued while
        // it is free are reported as violations, so this read must come before any frame.
        chip().read32(0x3A0);
        // 0x20D is the control value the model requires before it runs a transaction; with any
        // other set-up value a command is reported.
        chip().write32(0x280, 0x20D);
    }
    static uint32_t command(uint32_t operation, uint32_t phy, uint32_t mmd)
    {
        // The start bit is 0x8000, the operation sits in bits 13:12, the PHY address starts at bit
        // 5 and the MMD is in the low bits, so command(3, 0, 1) is 0xB001.
        return 0x8000 | operation << 12 | phy << 5 | mmd;
    }
    // An address frame and then a read (op 1) or write (op 2) frame, each waited for.
    uint32_t transaction(uint32_t operation, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t data = 0)
    {
        // Operation 3 is the address frame: it carries the register number written to 0x28C. The
        // data frame that follows writes 0x288 or reads into 0x290, and 0x290 is returned after a
        // write too.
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
            // Bit 31 of the command register is the busy flag.
            if ((chip().read32(0x284) & 0x80000000) == 0) {
                return i;
            }
        }
        // This returns -1 after 100 busy reads, and the cases below use -1 to mean "never idle".
        return -1;
    }
};

TEST_F(MdioMaster, FramesReachThePhyAtTheirAddress)
{
    EXPECT_EQ(transaction(1, 0, 1, 0x0008), 0xB301u);
    transaction(2, 0, 0x1D, 0xC0DE, 0x1234);
    EXPECT_EQ(chip().spaceRead("mmd1D", 0xC0DE), 0x1234u);
    EXPECT_EQ(transaction(1, 4, 1, 0x0008), 0xFFFFu);   // nobody at 4
    // A write to the absent PHY 4 is logged with "no PHY" and leaves MMD 1 of PHY 0 unchanged.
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
    // The knob gives a count of busy reads in decimal or hex; "forever" never goes idle and an
    // unparsable count gives none. "@MMD.REG" limits it to one hex address, with or without a
    // leading zero, and the read frame matches too because it reuses 1.0008.
    const Case cases[] = {
        {"3", 3, 3},           {"0x2", 2, 2},   {"forever", -1, -1}, {"x", 0, 0},
        {"5@1.0008", 5, 5},    {"5@01.0008", 5, 5}, {"5@1.0009", 0, 0}, {"5@1.G", 0, 0}, {"5@20.0008", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        chip().setKnob("mdio.busy", c.knob);
        // Clearing the model's busy counter for 0x284 makes each case start idle, even after a
        // "forever" case.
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
        // The preset address pointer, register contents and read-data value show a stuck frame as
        // values that stay unchanged.
        chip().spaceWrite("mdioaddr", 1, 0x10);
        chip().spaceWrite("mmd01", 0x10, 0xAAAA);
        chip().poke(0x290, 0x5555);
        // Writes address 0x10 and reads address 0x11. A stuck address frame therefore leaves the
        // pointer at its preset 0x10, and a completed read returns 0 because 0x11 was never
        // written.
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
    // Busy forever, so each of the following accesses arrives while busy and is reported.
    chip().setKnob("mdio.busy", "forever");
    chip().write32(0x28C, 8);
    chip().write32(0x284, command(3, 0, 1));
    chip().write32(0x284, command(1, 0, 1));   // dropped
    // Writes made while busy are reported but still take effect, as the later address frame to
    // 01.0009 shows.
    chip().write32(0x28C, 9);
    chip().write32(0x288, 1);
    chip().read32(0x290);
    // Clearing the busy counter and the knob lets later commands reach the command and set-up
    // checks.
    chip().spaceWrite("busy", 0x284, 0);
    chip().setKnob("mdio.busy", "");
    chip().write32(0x284, 0x8000 | 0x21);      // no operation
    chip().write32(0x280, 0x20C);              // not enabled
    chip().write32(0x284, command(3, 0, 1));
    // Bit 16 is ignored, so the master counts as set up again and the next command runs.
    chip().write32(0x280, 0x1020D);            // bit 16 is not part of the set-up
    chip().write32(0x3A0, 1);                  // semaphore 0 given back
    // With semaphore 0 free, the command is reported but still runs, giving the second address
    // frame.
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

}  // namespace
