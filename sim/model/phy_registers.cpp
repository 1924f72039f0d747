// The PHY's clause-45 register files and the dispatch of an access to the behaviour that owns the
// register. Each MMD's file is a memory space ("mmd1E"), so kvsim reaches every register and the
// files persist with the state. The PHY answers at one MDIO address (knob "phy.address", default
// 0) unless knob "phy.absent" is 1.
#include <cstdio>
#include <initializer_list>

#include "kvsim/phy.h"
#include "phy_internal.h"

namespace kvsim {

namespace {

const PhyBehaviour* behaviourAt(uint32_t mmd, uint32_t reg)
{
    for (PhyBehaviours set : {indirectWindowBehaviours(), memoryWindowBehaviours(), counterBehaviours(),
                               testModeBehaviours(), debugBufferBehaviours()}) {
        for (size_t i = 0; i < set.count; ++i) {
            const PhyBehaviour& b = set.table[i];
            if (b.mmd == mmd && reg >= b.first && reg <= b.last) {
                return &b;
            }
        }
    }
    return nullptr;
}

// Whether a frame reaches a register the PHY serves; a direct access to an MMD behind the
// indirect window is the library's routing gone wrong.
bool reachable(Chip& chip, uint32_t phyAddress, uint32_t mmd, uint32_t reg, const char* what)
{
    if (mmd > 0x1F || reg > 0xFFFF) {
        chip.violation("phy", "%s of MMD 0x%X register 0x%X at MDIO address %u: a clause-45 frame has 5 MMD "
                       "and 16 register bits", what, mmd, reg, phyAddress);
        return false;
    }
    if (!phyAnswers(chip, phyAddress)) {
        return false;
    }
    if (indirectOnlyMmd(mmd)) {
        chip.violation("phy", "%s of %s at MDIO address %u: that MMD is served only through the indirect window",
                       what, phyRegisterName(mmd, reg).c_str(), phyAddress);
        return false;
    }
    return true;
}

}  // namespace

std::string mmdSpace(uint32_t mmd)
{
    char name[16];
    std::snprintf(name, sizeof name, "mmd%02X", mmd & 0xFFu);
    return name;
}

std::string phyRegisterName(uint32_t mmd, uint32_t reg)
{
    char name[24];
    std::snprintf(name, sizeof name, "%02X.%04X", mmd, reg);
    return name;
}

uint16_t phyPeek(const Chip& chip, uint32_t mmd, uint32_t reg)
{
    return static_cast<uint16_t>(chip.spaceRead(mmdSpace(mmd), reg));
}

void phyPoke(Chip& chip, uint32_t mmd, uint32_t reg, uint16_t value)
{
    chip.spaceWrite(mmdSpace(mmd), reg, value);
}

bool indirectOnlyMmd(uint32_t mmd)
{
    return mmd == 0x0A || mmd == 0x0B || mmd == 0x1B;
}

bool phyAnswers(const Chip& chip, uint32_t phyAddress)
{
    return chip.knobNumber("phy.absent", 0) != 1 && chip.knobNumber("phy.address", 0) == phyAddress;
}

uint16_t phyRegisterRead(Chip& chip, uint32_t mmd, uint32_t reg)
{
    const PhyBehaviour* behaviour = behaviourAt(mmd, reg);
    return behaviour != nullptr ? behaviour->read(chip, *behaviour, reg) : phyPeek(chip, mmd, reg);
}

void phyRegisterWrite(Chip& chip, uint32_t mmd, uint32_t reg, uint16_t value)
{
    const PhyBehaviour* behaviour = behaviourAt(mmd, reg);
    if (behaviour != nullptr) {
        behaviour->write(chip, *behaviour, reg, value);
    } else {
        phyPoke(chip, mmd, reg, value);
    }
}

uint16_t phyRead(Chip& chip, uint32_t phyAddress, uint32_t mmd, uint32_t reg)
{
    return reachable(chip, phyAddress, mmd, reg, "read") ? phyRegisterRead(chip, mmd, reg) : PhyNoAnswer;
}

void phyWrite(Chip& chip, uint32_t phyAddress, uint32_t mmd, uint32_t reg, uint16_t value)
{
    if (reachable(chip, phyAddress, mmd, reg, "write")) {
        phyRegisterWrite(chip, mmd, reg, value);
    }
}

}  // namespace kvsim
