// 8- and 16-bit access inside a little-endian 32-bit register (byte 0 is bits 7-0): the aligned
// address, and the lane of the address read out of or put into the word. A 16-bit access at an odd
// address is the one at the even address below it.
#pragma once

#include <cstdint>

namespace Beaglebone::ByteLanes {

constexpr uint32_t aligned(uint32_t address)
{
    return address & ~uint32_t{3};
}

constexpr unsigned byteShift(uint32_t address)
{
    return 8u * (address & 3u);
}

constexpr unsigned halfShift(uint32_t address)
{
    return 16u * ((address >> 1) & 1u);
}

constexpr uint32_t readByte(uint32_t word, uint32_t address)
{
    return (word >> byteShift(address)) & 0xFFu;
}

constexpr uint32_t readHalf(uint32_t word, uint32_t address)
{
    return (word >> halfShift(address)) & 0xFFFFu;
}

constexpr uint32_t withByte(uint32_t word, uint32_t address, uint32_t value)
{
    const unsigned shift = byteShift(address);
    return (word & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

constexpr uint32_t withHalf(uint32_t word, uint32_t address, uint32_t value)
{
    const unsigned shift = halfShift(address);
    return (word & ~(0xFFFFu << shift)) | ((value & 0xFFFFu) << shift);
}

}  // namespace Beaglebone::ByteLanes
