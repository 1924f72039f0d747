// Helpers shared by the parts of the .clx module.
#pragma once

#include <cstddef>
#include <cstdint>

// The little-endian word at p.
inline uint32_t clxWord(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Whether [offset, offset + size) lies within an image of imageLength bytes. Offsets and sizes come
// from 32-bit fields or their sums, so the 64-bit sum cannot wrap.
inline bool clxHolds(size_t imageLength, uint64_t offset, uint64_t size)
{
    return offset + size <= imageLength;
}

// A payload's length: for the MAC and PHY firmware the sum of two words, taken in full so that a pair
// that wraps at 32 bits cannot look short or absent.
inline uint64_t clxSumLength(const uint8_t* header, size_t first, size_t second)
{
    return uint64_t{clxWord(header + first)} + clxWord(header + second);
}

// True when all size bytes are zero.
bool clxAllZero(const uint8_t* bytes, size_t size);

// A header is absent when every byte of it that the image holds is zero (none at all included).
bool clxHeaderAbsent(const uint8_t* image, size_t imageLength, size_t base);
