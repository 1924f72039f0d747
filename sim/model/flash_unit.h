// The SPI flash behind the MAC's flash interface: its array, its chips, its unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kvsim/flash.h"
#include "kvsim/model.h"

namespace kvsim {

// The array (kvsim/flash.h) is mapped at first use (erased when new); released by release()
// (flashArrayRelease, kvsim/flash.h), reset by kvsim init.
void flashArrayReset();

enum class FlashStyle : uint8_t {
    Standard,     // 25-series: status 0x05 (WIP bit 0, WEL bit 1, protection bits 4:2), write enable 0x06
    FlagStatus,   // as Standard, and flag status 0x70 (bit 7 ready)
    At25f512a,    // answers 0x15 with 1F 65
    At45,         // DataFlash: status 0xD7 (bit 7 ready, bit 0 binary pages), erase 0x50/0x7C, no write enable
    Absent,       // nothing on the bus: every byte reads 0xFF
};

struct FlashEraseUnit {
    uint8_t opcode;
    uint32_t bytes;   // 0: the whole chip
};

struct FlashChip {
    const char* name;        // the knob's value
    uint8_t id[4];           // answer to 0x9F
    uint32_t size;           // bytes the array answers for (reads wrap here)
    uint32_t pageSize;
    FlashStyle style;
    FlashEraseUnit erase[5];
    const uint32_t* sfdp;    // the SFDP table as little-endian words, or nullptr
    uint32_t sfdpWords;
};

// The chip the knob "flash.chip" names (default W25Q32); nullptr for a name the table lacks.
const FlashChip* flashChipNamed(std::string_view name);
const FlashChip* flashChipOf(const Chip& chip);

void attachSpiFlash(Chip& chip);

}  // namespace kvsim
