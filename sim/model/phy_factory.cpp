// The factory PHY: what its register files, its memory and its firmware's counter block hold after
// power-up. Every value is distinct (and no counter's halves are equal), so a field read from the
// wrong register, or halves put together the wrong way round, shows in a tool's output.
#include <cstring>

#include "phy_internal.h"

namespace kvsim {

namespace {

struct PhyValue {
    uint32_t mmd;
    uint32_t reg;
    uint16_t value;
};

constexpr PhyValue FactoryRegisters[] = {
    {0x01, 0x0008, 0xB301},   // PMA/PMD status 2: a device responds (bits 15:14 = 10b)
    {0x01, 0x0085, 0x00A4},   // SNR margins of channels A to D
    {0x01, 0x0086, 0x00B2},
    {0x01, 0x0087, 0x009C},
    {0x01, 0x0088, 0x00AB},
    {0x01, 0xC412, 0x0C21},   // rate of the transmitter test modes: the PHY's own choice
    {0x03, 0x0021, 0x0207},   // errored LDPC frames 2 (bits 13:8), errored 65B blocks 7
    {0x03, 0xE401, 0x0A00},   // counter control: latch (bit 6) off
    {0x03, 0xE808, 0x0004},   // average LDPC iterations
    {0x1E, 0x0020, 0x0306},   // firmware version 3.6
    {0x1E, 0xC885, 0x0C93},   // heartbeat bits 21:16 = 3 (bits 15:10), firmware build 9 (bits 7:4)
    {0x1E, 0xC886, 0x4E20},   // heartbeat bits 15:0
    {0x1E, 0x039C, 0x5E10},   // uptime in ms, bits 15:0, 31:16, 47:32
    {0x1E, 0x039D, 0x0123},
    {0x1E, 0x039E, 0x0001},
    {0x1E, 0xC820, 0x2D80},   // temperature 45.5 degrees (1/256 degree)
    {0x1E, 0xC441, 0x2000},   // counters: high register of a pair first
    {0x1E, 0xC2E9, 0x0003},   // Mini SIF received bad, good, transmitted bad, good
    {0x1E, 0xC2EA, 0x1A2B},
    {0x1E, 0xC2EB, 0x0005},
    {0x1E, 0xC2EC, 0x1C3D},
    {0x0A, 0x0006, 0x0307},   // firmware version as the firmware reports it: 3.7, build 0x12
    {0x0A, 0x0007, 0x0012},
};

struct CounterValue {
    uint32_t mmd;
    uint32_t low;   // the high half is at low + 1
    uint32_t value;
};

constexpr CounterValue FactoryCounters[] = {
    {3, 0xE810, 0x00000017},      // CRC8 errors
    {3, 0xE812, 0x3B9AC9F1},      // line side received good, bad
    {3, 0xE814, 0x00000004},
    {3, 0xE816, 0x000204A1},      // LDPC corrected frames
    {3, 0xE820, 0x00000009},      // LDPC errors, in bursts of 2, 3, 4, 5 or more
    {3, 0xE822, 0x00000005},
    {3, 0xE824, 0x00000003},
    {3, 0xE826, 0x00000002},
    {3, 0xE828, 0x00000001},
    {3, 0xC820, 0x3B9ACA07},      // line side transmitted good, bad
    {3, 0xC822, 0x0000000E},
    {3, 0xC860, 0x3B9AC8E3},      // system side (XFI, KR, USXGMII) transmitted good, bad
    {3, 0xC862, 0x00000006},
    {3, 0xE860, 0x3B9AC7D5},      // system side received good, bad
    {3, 0xE862, 0x00000008},
    {0x1D, 0xD313, 0x000186A5},   // system side (SGMII, 1000BASE-X) transmitted good, bad
    {0x1D, 0xD315, 0x0000000A},
    {0x1D, 0xD292, 0x00018697},   // received good, bad
    {0x1D, 0xD294, 0x0000000C},
};

// The Transwitch GE counter block the firmware hands out on request: u16 words by index. Received
// packets are words 5, 4, 3 (high to low), CRC errors 8, 7, 6, transmitted packets 11, 10, 9.
constexpr uint16_t FactoryTgeWords[12] = {0, 0, 0, 0x3344, 0x0002, 0x0001, 0x0007, 0, 0, 0x5566, 0x0003, 0x0001};

constexpr uint32_t VersionStringAddress = 0x3FFE0240;
constexpr char VersionString[] = "KVC601 PHY FW 3.6.9 (release)";

}  // namespace

void applyPhyFactory(Chip& chip)
{
    for (const PhyValue& v : FactoryRegisters) {
        phyPoke(chip, v.mmd, v.reg, v.value);
    }
    for (const CounterValue& c : FactoryCounters) {
        phyPoke(chip, c.mmd, c.low, static_cast<uint16_t>(c.value));
        phyPoke(chip, c.mmd, c.low + 1, static_cast<uint16_t>(c.value >> 16));
    }
    for (uint32_t index = 0; index < 12; ++index) {
        chip.spaceWrite("tge", index, FactoryTgeWords[index]);
    }
    // PHY memory dwords hold their bytes little-endian.
    for (size_t at = 0; at < sizeof VersionString; at += 4) {
        uint8_t bytes[4] = {};
        std::memcpy(bytes, VersionString + at, sizeof VersionString - at < 4 ? sizeof VersionString - at : 4);
        const uint32_t dword = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                               uint32_t{bytes[3]} << 24;
        chip.spaceWrite("phymem", VersionStringAddress + static_cast<uint32_t>(at), dword);
    }
}

}  // namespace kvsim
