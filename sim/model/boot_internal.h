// The boot ROM and MAC firmware model's parts.
#pragma once

#include <cstdint>
#include <vector>

#include "kvsim/model.h"

namespace kvsim {

enum class BootData { Image = 0, Iti = 1 };

void bootStoreClear(BootData which);
void bootStoreWrite(BootData which, uint64_t position, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bootStoreRead(BootData which);

// The running firmware's shared-buffer transaction on 0x0E00 (fw_link.cpp): a write of 1 starts it,
// reads count down until the firmware clears it.
void fwTransactionStart(Chip& chip);
uint32_t fwTransactionRead(Chip& chip);

}  // namespace kvsim
