// The eFuse controller's share of the factory chip: its unit and its factory contents.
#pragma once

#include "kvsim/model.h"

namespace kvsim {

// The eFuse mailbox and programming power (0x3340-0x3360), the shadow registers (0x9000-0x92FC)
// and the mailbox-disabled bit (0x20 bit 7).
void attachEfuseController(Chip& chip);
// The fuse array as the chip leaves the factory, and the programming power switched off.
void pokeFactoryFuses(Chip& chip);

}  // namespace kvsim
