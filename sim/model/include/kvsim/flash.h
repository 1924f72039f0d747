// The model's SPI flash array, for kvsim: 16 MiB mapped from "<state>.flash" (<state> the file
// KVSIM_STATE's links lead to) at first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvsim/model.h"

namespace kvsim {

constexpr size_t FlashArrayBytes = 0x1000000;   // the most a 24-bit address reaches

uint8_t* flashArray();
// Lets the array go (unmapped, its file closed): the next use maps it again, erased when there is no
// state file, since the array is then the process's own.
void flashArrayRelease();
// The bytes the chip that "flash.chip" names answers for; 0 when the knob names no chip.
uint32_t flashChipSize(const Chip& chip);

}  // namespace kvsim
