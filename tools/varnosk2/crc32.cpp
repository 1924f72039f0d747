// The CRC-32 family: one byte table of the polynomial and its slicing tables (table k advances
// table k-1 by one zero byte), built by the compiler.
#include "varnosk2/crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u;
using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables makeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c >> 1) ^ ((c & 1u) != 0 ? Polynomial : 0u);
        }
        t[0][i] = c;
    }
    for (size_t k = 1; k < 16; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    }
    return t;
}

constexpr Tables T = makeTables();

constexpr std::array<uint32_t, 16> makeNibbles()
{
    std::array<uint32_t, 16> n{};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 4; ++bit) {
            c = (c >> 1) ^ ((c & 1u) != 0 ? Polynomial : 0u);
        }
        n[i] = c;
    }
    return n;
}

constexpr std::array<uint32_t, 16> Nibbles = makeNibbles();

// Words as this host stores them (little-endian), and most significant byte first.
inline uint32_t loadLe(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t loadBe(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// One 4-byte group through tables base+3 (first byte) .. base (last byte).
inline uint32_t group(uint32_t word, size_t base)
{
    return T[base + 3][word & 0xFFu] ^ T[base + 2][(word >> 8) & 0xFFu] ^ T[base + 1][(word >> 16) & 0xFFu] ^
           T[base][word >> 24];
}

// Eight bytes at p folded into the register: the first word with the register, through tables 7..0.
inline uint32_t step8(const uint8_t* p, uint32_t crc)
{
    return group(loadLe(p) ^ crc, 4) ^ group(loadLe(p + 4), 0);
}

inline uint32_t step16(const uint8_t* p, uint32_t crc)
{
    return group(loadLe(p) ^ crc, 12) ^ group(loadLe(p + 4), 8) ^ group(loadLe(p + 8), 4) ^ group(loadLe(p + 12), 0);
}

}  // namespace

uint32_t crc32Nibble(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (size_t i = 0; i < length; ++i) {
        crc = (crc >> 4) ^ Nibbles[(crc ^ data[i]) & 0xFu];
        crc = (crc >> 4) ^ Nibbles[(crc ^ (data[i] >> 4)) & 0xFu];
    }
    return ~crc;
}

uint32_t crc32Byte(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (size_t i = 0; i < length; ++i) {
        crc = (crc >> 8) ^ T[0][(crc ^ data[i]) & 0xFFu];
    }
    return ~crc;
}

uint32_t crc32Slice4(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (; length >= 4; length -= 4, data += 4) {
        crc = group(loadLe(data) ^ crc, 0);
    }
    return crc32Byte(data, length, ~crc);
}

uint32_t crc32Slice8(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (; length >= 8; length -= 8, data += 8) {
        crc = step8(data, crc);
    }
    return crc32Byte(data, length, ~crc);
}

uint32_t crc32Slice8x4(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (; length >= 32; length -= 32, data += 32) {
        crc = step8(data, crc);
        crc = step8(data + 8, crc);
        crc = step8(data + 16, crc);
        crc = step8(data + 24, crc);
    }
    return crc32Byte(data, length, ~crc);
}

uint32_t crc32Slice16(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t crc = ~previous;
    for (; length >= 64; length -= 64, data += 64) {
        crc = step16(data, crc);
        crc = step16(data + 16, crc);
        crc = step16(data + 32, crc);
        crc = step16(data + 48, crc);
    }
    return crc32Byte(data, length, ~crc);
}

uint32_t crc32Slice16BigEndian(const uint8_t* data, size_t length, uint32_t previous)
{
    // The register is held byte-swapped, so its first byte meets the most significant byte of each
    // big-endian word; the table lookups then take the bytes from the low end up.
    uint32_t crc = __builtin_bswap32(~previous);
    for (; length >= 16; length -= 16, data += 16) {
        const uint32_t w[4] = {loadBe(data) ^ crc, loadBe(data + 4), loadBe(data + 8), loadBe(data + 12)};
        uint32_t next = 0;
        for (size_t k = 0; k < 4; ++k) {
            const size_t base = 12 - 4 * k;
            next ^= T[base][w[k] & 0xFFu] ^ T[base + 1][(w[k] >> 8) & 0xFFu] ^ T[base + 2][(w[k] >> 16) & 0xFFu] ^
                    T[base + 3][w[k] >> 24];
        }
        crc = __builtin_bswap32(next);
    }
    return crc32Byte(data, length, ~__builtin_bswap32(crc));
}

uint32_t crcForge(uint32_t running, uint32_t target)
{
    // Runs the register backwards from the target: the top byte of every byte-table entry is unique,
    // so it names the index that produced it; the running value's bytes enter from the top down.
    const uint32_t start = ~running;
    uint32_t v = ~target;
    for (uint32_t s = 0; s < 32; s += 8) {
        uint32_t i = 0;
        while (i < 255 && (T[0][i] >> 24) != (v >> 24)) {
            ++i;
        }
        v = ((T[0][i] ^ v) << 8) ^ i ^ ((start & (0xFF000000u >> s)) >> (24 - s));
    }
    return v;
}
