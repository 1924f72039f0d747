// A fake device's answers taken from a fuzz input in order: bytes, 16-bit and 32-bit words
// (little-endian). Past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct Feed {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;

    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word()
    {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint32_t dword()
    {
        const uint32_t low = word();
        return low | uint32_t{word()} << 16;
    }
};
