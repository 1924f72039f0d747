// What the driver's source files share with each other and with nobody else.
#pragma once

#include <cstdint>

#include "flash/flash.h"

// Receives the bytes of a streamed read as they arrive: offset from the start of the read, count 1-4.
using FlashStreamSink = void (*)(void* user, uint32_t offset, const uint8_t* bytes, uint32_t count);

// The streamed read of size bytes (> 0) from address: one continued command per 4 bytes, then a
// closing transaction for the last 1-4. Each word's offset is handed to progress first (may be null).
// 0, or 203 when the closing transaction does not finish.
int flashStream(FlashContext* context, const FlashParameters* parameters, uint32_t address, uint32_t size,
                FlashStreamSink sink, void* user, void (*progress)(void* user, uint32_t word));

// The bytes of the chip the address register can reach: chipSize, but never past 24 bits.
uint64_t flashReachableSize(const FlashParameters* parameters);

// CRC-16/XMODEM continued over length more bytes (flashCrc16 is this from 0).
uint16_t flashCrc16Continue(uint16_t crc, const uint8_t* data, uint64_t length);

// The write enable in front of a program or erase (0x06; nothing on AT45 types without one).
void flashProgramEnable(FlashContext* context, const FlashParameters* parameters);
