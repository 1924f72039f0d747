// The PHY's 32-bit counters, each a pair of registers (low half at r, high half at r + 1, the live
// count in the register files), with the two rules a reader must keep:
//
// Half order (1E.C441 bit 13: 1 high register first, 0 low first). Reading the pair's first
// register returns its half of the count and parks the other half for the second register, which
// then returns the parked half. The count goes on counting (it advances by 0x00010001 after every
// read that takes it), so a pair read in the wrong order mixes halves of two counts: the second
// register read first returns its live half and is a VIOLATION.
//
// Latch (3.E401 bit 6). While it is set, the CRC8 and LDPC error counters hold still.
//
// The line-side good and bad counters count the packets that cross the line (the DMA engine adds to
// the good ones while the PHY loops them back) and do not advance by themselves.
// Events: "ev phy counter latch on" / "off" when the bit changes.
#include <iterator>
#include <string>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t HeldByLatch = 1;
constexpr uint32_t CountsTraffic = 2;
constexpr uint32_t Step = 0x00010001;
constexpr uint32_t ParkedFlag = 0x10000;   // marks a parked half in space "physhadow" (0 is a half too)
constexpr const char* ParkSpace = "physhadow";

// A parked half waits under the register it is for.
uint32_t parkKey(uint32_t mmd, uint32_t reg)
{
    return mmd << 16 | reg;
}

bool highFirst(const Chip& chip)
{
    return (phyPeek(chip, 0x1E, 0xC441) & 0x2000u) != 0;
}

bool latched(const Chip& chip)
{
    return (phyPeek(chip, 3, 0xE401) & 0x40u) != 0;
}

uint16_t pairRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    const uint32_t low = self.first;
    const uint32_t high = low + 1;
    const bool highHalfFirst = highFirst(chip);
    const uint32_t first = highHalfFirst ? high : low;
    const uint32_t second = highHalfFirst ? low : high;
    const uint32_t count = uint32_t{phyPeek(chip, self.mmd, high)} << 16 | phyPeek(chip, self.mmd, low);
    const uint16_t half = static_cast<uint16_t>(reg == low ? count : count >> 16);
    if (reg != first) {
        const uint32_t parked = chip.spaceRead(ParkSpace, parkKey(self.mmd, reg));
        if ((parked & ParkedFlag) != 0) {
            chip.spaceWrite(ParkSpace, parkKey(self.mmd, reg), 0);
            return static_cast<uint16_t>(parked);
        }
        chip.violation("phy", "counter register %s read before %s (1E.C441 bit 13 = %d)",
                       phyRegisterName(self.mmd, reg).c_str(), phyRegisterName(self.mmd, first).c_str(),
                       highHalfFirst ? 1 : 0);
    } else {
        const uint16_t other = static_cast<uint16_t>(reg == low ? count >> 16 : count);
        chip.spaceWrite(ParkSpace, parkKey(self.mmd, second), ParkedFlag | other);
    }
    if ((self.flags & CountsTraffic) == 0 && ((self.flags & HeldByLatch) == 0 || !latched(chip))) {
        const uint32_t next = count + Step;
        phyPoke(chip, self.mmd, low, static_cast<uint16_t>(next));
        phyPoke(chip, self.mmd, high, static_cast<uint16_t>(next >> 16));
    }
    return half;
}

void pairWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    phyPoke(chip, self.mmd, reg, value);
}

uint16_t latchRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    return phyPeek(chip, self.mmd, reg);
}

void latchWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    const bool was = latched(chip);
    phyPoke(chip, self.mmd, reg, value);
    if (latched(chip) != was) {
        chip.event("phy", "counter latch %s", was ? "off" : "on");
    }
}

constexpr PhyBehaviour pair(uint32_t mmd, uint32_t low, uint32_t flags)
{
    return {mmd, low, low + 1, flags, pairRead, pairWrite};
}

constexpr PhyBehaviour Counters[] = {
    {3, 0xE401, 0xE401, 0, latchRead, latchWrite},
    pair(3, 0xE810, HeldByLatch),   // CRC8 errors
    pair(3, 0xE812, CountsTraffic),   // line side received good
    pair(3, 0xE814, CountsTraffic),   // line side received bad
    pair(3, 0xE816, 0),             // LDPC corrected frames
    pair(3, 0xE820, HeldByLatch),   // LDPC errors, and in bursts of 2, 3, 4, 5 or more
    pair(3, 0xE822, HeldByLatch),
    pair(3, 0xE824, HeldByLatch),
    pair(3, 0xE826, HeldByLatch),
    pair(3, 0xE828, HeldByLatch),
    pair(3, 0xC820, CountsTraffic),   // line side transmitted good, bad
    pair(3, 0xC822, CountsTraffic),
    pair(3, 0xC860, 0),             // system side (XFI, KR, USXGMII) transmitted good, bad
    pair(3, 0xC862, 0),
    pair(3, 0xE860, 0),             // system side received good, bad
    pair(3, 0xE862, 0),
    pair(0x1D, 0xD313, 0),          // system side (SGMII, 1000BASE-X) transmitted good, bad
    pair(0x1D, 0xD315, 0),
    pair(0x1D, 0xD292, 0),          // received good, bad
    pair(0x1D, 0xD294, 0),
};

}  // namespace

void phyCounterAdd(Chip& chip, uint32_t mmd, uint32_t low, uint32_t amount)
{
    const uint32_t count = (uint32_t{phyPeek(chip, mmd, low + 1)} << 16 | phyPeek(chip, mmd, low)) + amount;
    phyPoke(chip, mmd, low, static_cast<uint16_t>(count));
    phyPoke(chip, mmd, low + 1, static_cast<uint16_t>(count >> 16));
}

PhyBehaviours counterBehaviours()
{
    return {Counters, std::size(Counters)};
}

}  // namespace kvsim
