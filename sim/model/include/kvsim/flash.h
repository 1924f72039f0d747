// The model's SPI flash array, for kvsim: 16 MiB mapped from "<state>.flash" (<state> the file
// KVSIM_STATE's links lead to) at first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvsim/model.h"

namespace kvsim {

constexpr size_t FlashArrayBytes = 0x1000000;   // the most a 24-bit address reaches

uint8_t* flashArray();
// The bytes the chip that "flash.chip" names answers for; 0 when the knob names no chip.
uint32_t flashChipSize(const Chip& chip);

}  // namespace kvsim
