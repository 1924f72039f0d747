// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset all ones, result complemented)
// with a running value: each call starts from the complement of `previous` and returns the
// complemented register, so calls chain; a length of 0 returns `previous`. Every member computes the
// same function; crc32 (slicing-by-16) is the one the traffic test uses.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32Nibble(const uint8_t* data, size_t length, uint32_t previous);
uint32_t crc32Byte(const uint8_t* data, size_t length, uint32_t previous);
uint32_t crc32Slice4(const uint8_t* data, size_t length, uint32_t previous);
uint32_t crc32Slice8(const uint8_t* data, size_t length, uint32_t previous);
uint32_t crc32Slice8x4(const uint8_t* data, size_t length, uint32_t previous);
uint32_t crc32Slice16(const uint8_t* data, size_t length, uint32_t previous);
// The slicing-by-16 form of a big-endian host: words are loaded most significant byte first and the
// running value is byte-swapped against them, so it gives the same values here too.
uint32_t crc32Slice16BigEndian(const uint8_t* data, size_t length, uint32_t previous);

inline uint32_t crc32(const uint8_t* data, size_t length, uint32_t previous)
{
    return crc32Slice16(data, length, previous);
}

// The 4 bytes (to be stored little-endian) that, appended to data whose CRC-32 is `running`, make the
// CRC-32 equal `target`.
uint32_t crcForge(uint32_t running, uint32_t target);
