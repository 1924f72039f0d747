// The PHY through the model's own entry points: addresses, register files, windows and counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "kvsim/phy.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// The PHY through the model's own entry points, as both the MDIO master and the plug-ins reach it.
class Phy : public UnitOnChip {
protected:
    // Both go to MDIO address 0, where the PHY answers with the address knobs unset.
    uint16_t read(uint32_t mmd, uint32_t reg) { return kvsim::phyRead(chip(), 0, mmd, reg); }
    void write(uint32_t mmd, uint32_t reg, uint16_t value) { kvsim::phyWrite(chip(), 0, mmd, reg, value); }
    // A counter pair read high register first, as the factory half order says.
    uint32_t pair(uint32_t mmd, uint32_t low)
    {
        // The high half is read in its own statement, since the two operands of | are unsequenced
        // and one expression would leave the read order unspecified.
        const uint32_t high = read(mmd, low + 1);
        return high << 16 | read(mmd, low);
    }
    // 32-bit count of the counter pair at low / low + 1 in the register file.
    uint32_t count(uint32_t mmd, uint32_t low)
    {
        char space[8];
        std::snprintf(space, sizeof space, "mmd%02X", mmd);
        // Reads the register file directly, which leaves the count as stored, while a pair read
        // through the PHY moves it on, as the counter tests show.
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
    // A null knob is set to the empty string; absent "1" silences even a set address, absent "0"
    // keeps address 0, and -1 matches no address.
    for (const Case& c : {Case{nullptr, nullptr, 0}, Case{"5", nullptr, 5}, Case{"37", nullptr, 37},
                          Case{nullptr, "1", -1}, Case{"5", "1", -1}, Case{nullptr, "0", 0}}) {
        SCOPED_TRACE(testing::Message() << (c.address ? c.address : "-") << " " << (c.absent ? c.absent : "-"));
        chip().setKnob("phy.address", c.address ? c.address : "");
        chip().setKnob("phy.absent", c.absent ? c.absent : "");
        for (uint32_t a = 0; a < 128; ++a) {
            EXPECT_EQ(kvsim::phyAnswers(chip(), a), static_cast<int>(a) == c.answers) << a;
            // An answering PHY returns 0xB301 from 1.0008; any other address reads all ones.
            EXPECT_EQ(kvsim::phyRead(chip(), a, 1, 8), static_cast<int>(a) == c.answers ? 0xB301 : 0xFFFF) << a;
        }
    }
}

TEST_F(Phy, RegisterFilesPerMmdAndWhatIsOutOfReach)
{
    write(1, 0x10, 0x1111);
    write(3, 0x10, 0x3333);
    EXPECT_EQ(read(1, 0x10), 0x1111u);
    EXPECT_EQ(read(3, 0x10), 0x3333u);
    EXPECT_EQ((read(1, 8) >> 14), 2u);   // a device responds
    EXPECT_EQ(read(0x0A, 6), 0xFFFFu);   // only through the window
    // A direct write to MMD 0x1B is refused and leaves its file untouched, like the direct read of
    // 0A.0006.
    write(0x1B, 1, 5);
    EXPECT_EQ(chip().spaceRead("mmd1B", 1), 0u);
    // 0x21 needs six MMD bits and 0x10008 seventeen register bits, so both reads give all ones and
    // a violation.
    EXPECT_EQ(kvsim::phyRead(chip(), 0, 0x21, 1), 0xFFFFu);
    EXPECT_EQ(kvsim::phyRead(chip(), 0, 1, 0x10008), 0xFFFFu);
    // decoded() holds these four violations, in the order made, and nothing for the accepted
    // accesses.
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
    // The default status is 1 with the data read; "3" gives status 3; "fail" gives status 2 and
    // "never" status 0, both leaving the 0xEEEE put in beforehand.
    for (const Case& c : {Case{nullptr, 1, 0x0307}, Case{"3", 3, 0x0307}, Case{"fail", 2, 0xEEEE},
                          Case{"never", 0, 0xEEEE}}) {
        SCOPED_TRACE(c.knob ? c.knob : "-");
        chip().setKnob("phy.indirect", c.knob ? c.knob : "");
        // Status cleared, data preset and address 6 set before each command, so every case starts
        // alike.
        write(0x1E, 0xC47F, 0);
        write(0x1E, 0xC47D, 0xEEEE);
        write(0x1E, 0xC47C, 6);
        // Command 0x10A: the read bit 0x100 with MMD 0x0A.
        write(0x1E, 0xC47E, 0x10A);
        EXPECT_EQ(read(0x1E, 0xC47F), c.status);
        EXPECT_EQ(read(0x1E, 0xC47D), c.data);
    }
    chip().setKnob("phy.indirect", "");
    for (uint32_t mmd : {0x0Bu, 0x1Bu}) {
        write(0x1E, 0xC47C, 0xFFFF);
        write(0x1E, 0xC47D, static_cast<uint16_t>(mmd));
        // 0x200 | MMD writes the data register into register 0xFFFF of MMD 0x0B or 0x1B, checked
        // straight in its file.
        write(0x1E, 0xC47E, static_cast<uint16_t>(0x200 | mmd));
        EXPECT_EQ(chip().spaceRead(mmd == 0x0B ? "mmd0B" : "mmd1B", 0xFFFF), mmd);
    }
    // Each is refused with status 2: MMD 01 and 1E are not served, 0x30A asks for both operations
    // and 0x00A for neither.
    for (uint16_t bad : {0x101, 0x11E, 0x30A, 0x00A}) {
        write(0x1E, 0xC47F, 0);
        write(0x1E, 0xC47E, bad);
        EXPECT_EQ(read(0x1E, 0xC47F), 2u) << bad;
    }
    std::vector<std::string> trace = decoded();
    // The six events come first; the trace ends with the violation for 0x00A.
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 6),
              (std::vector<std::string>{"ev phy indirect read 0A.0006 = 0307", "ev phy indirect read 0A.0006 = 0307",
                                        "ev phy indirect read 0A.0006 failed",
                                        "ev phy indirect read 0A.0006 never completes",
                                        "ev phy indirect write 0B.FFFF = 000B", "ev phy indirect write 1B.FFFF = 001B"}));
    EXPECT_EQ(trace.size(), 10u);
    EXPECT_EQ(trace.back(), "VIOLATION phy indirect command 0x000A: needs one of read (0x100) or write (0x200) and "
                            "MMD 0A, 0B or 1B");
}

TEST_F(Phy, MemoryWindowMovesADwordAndAdvances)
{
    // Registers of 1E: 0200 command, 0202 and 0203 address high and low, 0204 and 0205 data high
    // and low; 0x8000 reads a dword, 0xC000 writes one.
    chip().spaceWrite("phymem", 0x1000, 0xAABBCCDD);
    write(0x1E, 0x0202, 0);
    write(0x1E, 0x0203, 0x1003);                 // within the dword at 0x1000
    write(0x1E, 0x0200, 0x8000);
    EXPECT_EQ(read(0x1E, 0x0204), 0xAABBu);
    EXPECT_EQ(read(0x1E, 0x0205), 0xCCDDu);
    // The low address advances by 4 from 0x1003 to 0x1007, and the command register reads 0 once
    // done.
    EXPECT_EQ(read(0x1E, 0x0203), 0x1007u);
    EXPECT_EQ(read(0x1E, 0x0200), 0u);
    write(0x1E, 0x0204, 0x1122);
    write(0x1E, 0x0205, 0x3344);
    // The write goes to the dword holding 0x1007, that is 0x1004.
    write(0x1E, 0x0200, 0xC000);
    EXPECT_EQ(chip().spaceRead("phymem", 0x1004), 0x11223344u);
    write(0x1E, 0x0202, 0xFFFF);                 // the address carries into bits 31:16 and wraps
    write(0x1E, 0x0203, 0xFFFC);
    write(0x1E, 0x0200, 0x8000);
    EXPECT_EQ(read(0x1E, 0x0202), 0u);
    EXPECT_EQ(read(0x1E, 0x0203), 0u);
    // 0x4000 is neither command, so it only gives a violation.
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
    // By default request 6 has word 0 cleared and a block copied; "error" sets 0x8000, "never" and
    // request 7 leave it, and the high half is kept.
    for (const Case& c : {Case{nullptr, 6, 0, true}, Case{"error", 6, 0x8006, false},
                          Case{"never", 6, 6, false}, Case{nullptr, 7, 7, false},
                          Case{nullptr, 0x00010006, 0x00010000, true}}) {
        SCOPED_TRACE(testing::Message() << (c.knob ? c.knob : "-") << " " << c.request);
        chip().setKnob("phy.tge", c.knob ? c.knob : "");
        chip().spaceWrite("phymem", 0x3FFE0004, 0xDEAD0000);
        write(0x1E, 0x0202, 0x3FFE);
        write(0x1E, 0x0203, 0x0000);
        // The request goes in as data high then low, and the write command sends it to 0x3FFE0000.
        write(0x1E, 0x0204, static_cast<uint16_t>(c.request >> 16));
        write(0x1E, 0x0205, static_cast<uint16_t>(c.request));
        write(0x1E, 0x0200, 0xC000);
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
        // 1E.C441 bit 13 chooses the half order: set, the high register is read first.
        write(0x1E, 0xC441, highFirst ? 0x2000 : 0);
        const uint32_t before = count(3, 0xC860);
        const uint16_t first = read(3, highFirst ? 0xC861 : 0xC860);
        const uint16_t second = read(3, highFirst ? 0xC860 : 0xC861);
        const uint32_t value = highFirst ? uint32_t{first} << 16 | second : uint32_t{second} << 16 | first;
        EXPECT_EQ(value, before);
        // The pair read moves the stored count on by one in each 16-bit half, 0x00010001 in all.
        EXPECT_EQ(count(3, 0xC860), before + 0x00010001);
    }
    EXPECT_EQ(decoded(), std::vector<std::string>{});
}

// The line-side good and bad counters count only the packets that cross the line (the DMA engine's).
TEST_F(Phy, LineSideCountersHoldStillWhenRead)
{
    write(0x1E, 0xC441, 0x2000);
    // Two high-first pair reads in a row give the stored count both times.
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
        write(0x1E, 0xC441, highFirst ? 0x2000 : 0);
        const uint32_t before = count(0x1D, 0xD292);
        // In high-first mode the low register is read first; otherwise the high one is, and the
        // low one only after it.
        const uint16_t low = highFirst ? read(0x1D, 0xD292) : 0;
        const uint16_t high = read(0x1D, 0xD293);
        const uint16_t lowLast = highFirst ? low : read(0x1D, 0xD292);
        // Either wrong order gives a value other than the count stored before.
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
    // 0x0A40 turns the latch on; the pair at E810 then holds still while the pair at E816 moves on
    // by 0x00010001 each read.
    write(3, 0xE401, 0x0A40);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pair(3, 0xE810), crc8);
        EXPECT_EQ(pair(3, 0xE816), corrected + 0x00010001u * i);
    }
    write(3, 0xE401, 0x0A41);   // other bits change, the latch stays
    // Clearing bit 6 turns it off, and E810 moves on again when read high then low.
    write(3, 0xE401, 0x0A00);
    read(3, 0xE811);
    read(3, 0xE810);
    EXPECT_EQ(count(3, 0xE810), crc8 + 0x00010001);
    EXPECT_EQ(decoded(), (std::vector<std::string>{"ev phy counter latch on", "ev phy counter latch off"}));
}

TEST(PhyFactory, CountersAndFirmwareFieldsAreDistinct)
{
    Chip chip;
    std::vector<uint32_t> seen;
    const std::pair<const char*, uint32_t> pairs[] = {
        {"mmd03", 0xE810}, {"mmd03", 0xE812}, {"mmd03", 0xE814}, {"mmd03", 0xE816}, {"mmd03", 0xE820},
        {"mmd03", 0xE822}, {"mmd03", 0xE824}, {"mmd03", 0xE826}, {"mmd03", 0xE828}, {"mmd03", 0xC820},
        {"mmd03", 0xC822}, {"mmd03", 0xC860}, {"mmd03", 0xC862}, {"mmd03", 0xE860}, {"mmd03", 0xE862},
        {"mmd1D", 0xD313}, {"mmd1D", 0xD315}, {"mmd1D", 0xD292}, {"mmd1D", 0xD294},
    };
    for (const auto& [space, low] : pairs) {
        const uint32_t value = chip.spaceRead(space, low + 1) << 16 | chip.spaceRead(space, low);
        // Each pair's halves differ and no two pairs share a 32-bit value, so reading halves in
        // the wrong order or from the wrong pair shows in the value.
        EXPECT_NE(value >> 16, value & 0xFFFF) << space << " " << low;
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
    // Once sorted, unique returns end only when no two of the four counters at 1E.C2E9 to C2EC are
    // equal.
    EXPECT_EQ(std::unique(sif.begin(), sif.end()), sif.end());
}

}  // namespace
