// The controller's integrated PHY as a device on its MDIO bus: clause-45 registers addressed by
// (MDIO address, MMD, register). The MAC's MDIO master frames reach it, and so do the stand-in
// plug-ins whose families hand PHY accesses to the plug-in (HW_Read, HW_Write).
//
// The PHY answers at the MDIO address of knob "phy.address" (default 0) unless knob "phy.absent" is
// 1. Its register files live in the spaces "mmdXX" (XX the MMD in two upper-case hex digits, the
// register number as the address), and its behaviours (the indirect window, the memory window, the
// counters) sit on top of them; see sim/README.md.
#pragma once

#include <cstdint>

#include "kvsim/model.h"

namespace kvsim {

constexpr uint16_t PhyNoAnswer = 0xFFFF;   // what an MDIO read gives where no PHY answers

// Whether a PHY answers at this MDIO address.
bool phyAnswers(const Chip& chip, uint32_t phyAddress);

// One register access as a frame on the bus would make it. Reads where no PHY answers give
// PhyNoAnswer and writes there go nowhere; the MMDs that the PHY serves only through its indirect
// window do not answer either, and the access is a VIOLATION.
uint16_t phyRead(Chip& chip, uint32_t phyAddress, uint32_t mmd, uint32_t reg);
void phyWrite(Chip& chip, uint32_t phyAddress, uint32_t mmd, uint32_t reg, uint16_t value);

}  // namespace kvsim
