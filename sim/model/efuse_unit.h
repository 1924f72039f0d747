// The eFuse controller's share of the factory chip: its unit and its factory contents.
#pragma once

#include "kvsim/model.h"

namespace kvsim {

// The eFuse mailbox and programming power (0x3340-0x3360), the shadow registers (0x9000-0x92FC)
// and the mailbox-disabled bit (0x20 bit 7).
void attachEfuseController(Chip& chip);
// The fuse array as the chip leaves the factory, and the programming power switched off.
void pokeFactoryFuses(Chip& chip);

// What the boot ROM's maintenance commands do through the same controller: a write of the programming
// power register (its events and ramp checks), whether the power is fully up, and the burn of one
// fuse bit (address bit << 8 | dword; refused with a violation without full power).
void efusePowerWrite(Chip& chip, uint32_t value);
bool efusePowerFull(const Chip& chip);
void efuseBurnBit(Chip& chip, uint32_t address);

}  // namespace kvsim
