// The Toeplitz (RSS) hash over a 40-byte key, through a table of the key's 32-bit windows.
#include <cstring>

#include "varnosk2/packets.h"

namespace {

constexpr size_t KeyBytes = 40;
constexpr size_t Windows = 320;

// The key of the published RSS verification example.
constexpr uint8_t DefaultKey[KeyBytes] = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

uint8_t key[KeyBytes];
uint32_t window[Windows];

// Bit n of the key counted from the most significant bit of byte 0; bits past the key read 0.
uint32_t keyBit(size_t n)
{
    return n / 8 < KeyBytes ? (key[n / 8] >> (7 - n % 8)) & 1u : 0u;
}

}  // namespace

void rssKeySet(const uint8_t newKey[40])
{
    std::memcpy(key, newKey, KeyBytes);
    for (size_t i = 0; i < Windows; ++i) {
        uint32_t w = 0;
        for (size_t b = 0; b < 32; ++b) {
            w = w << 1 | keyBit(i + b);
        }
        window[i] = w;
    }
}

uint32_t rssHash(const uint8_t* data, size_t length)
{
    if (window[0] == 0) {
        rssKeySet(DefaultKey);
    }
    uint32_t hash = 0;
    for (size_t i = 0; i < length; ++i) {
        for (size_t bit = 0; bit < 8; ++bit) {
            if ((data[i] >> (7 - bit) & 1u) != 0) {
                hash ^= window[(8 * i + bit) % Windows];
            }
        }
    }
    return hash;
}
