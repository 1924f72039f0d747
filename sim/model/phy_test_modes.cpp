// The PHY's transmitter test modes: 1D.C501 (100M and 1G) and 1.0084 (the 10GBASE-T test-mode
// register, 2.5G to 10G), and 1.C412, the rate the test runs at for 2.5G and 5G. The registers are
// plain register-file words (kvsim get mmd01.0x84 shows the mode held); a write is an event that
// names the mode, so a test sees the PHY enter and leave it.
//
// Events: "ev phy test mode 01.0084 = 0x9000 (mode 4, tone frequency 4)", "ev phy test mode 1D.C501
// off", "ev phy test rate 01.C412 = 0x8000".
#include <iterator>
#include <string>

#include "phy_internal.h"

namespace kvsim {

namespace {

uint16_t plainRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    return phyPeek(chip, self.mmd, reg);
}

void testModeWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    phyPoke(chip, self.mmd, reg, value);
    const std::string name = phyRegisterName(self.mmd, reg);
    if (value == 0) {
        chip.event("phy", "test mode %s off", name.c_str());
    } else if (self.mmd == 0x01) {
        chip.event("phy", "test mode %s = 0x%04X (mode %u, tone frequency %u)", name.c_str(), value, value >> 13,
                   (value >> 10) & 7u);
    } else {
        chip.event("phy", "test mode %s = 0x%04X", name.c_str(), value);
    }
}

void rateWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    phyPoke(chip, self.mmd, reg, value);
    chip.event("phy", "test rate %s = 0x%04X", phyRegisterName(self.mmd, reg).c_str(), value);
}

constexpr PhyBehaviour TestModes[] = {
    {0x1D, 0xC501, 0xC501, 0, plainRead, testModeWrite},
    {0x01, 0x0084, 0x0084, 0, plainRead, testModeWrite},
    {0x01, 0xC412, 0xC412, 0, plainRead, rateWrite},
};

}  // namespace

PhyBehaviours testModeBehaviours()
{
    return {TestModes, std::size(TestModes)};
}

}  // namespace kvsim
