// The counters of a chip that has carried traffic for a while: every counter register, both MSM
// register files, the PCIe equalization values and the SerDes lane values hold plausible values, each
// different from the others, so that a report that swaps two fields or halves shows it.
#include <cstdint>

#include "stat_units.h"

namespace kvsim {

namespace {

struct RegisterValue {
    uint32_t address;
    uint32_t value;
};

// MAC registers. Pairs of a 64-bit counter: low register, then high. Some field registers carry bits
// beside their counter field, so that a reader that forgets to mask shows it.
constexpr RegisterValue CounterRegisters[] = {
    // Transmit DMA engine
    {0x8800, 0x1D4C2E57}, {0x8804, 0x00000003},   // good packets
    {0x8808, 0x8A3F1C20}, {0x880C, 0x000004B2},   // good octets
    {0x8810, 0x00C03A91}, {0x8814, 0x00000001},   // loopback good packets
    {0x8900, 0x00000002},                          // descriptor errors
    {0x8904, 0x00000001},                          // data errors
    {0x7014, 0x0000A5C3},                          // spare status
    {0x8A08, 0x3B2F10A4}, {0x8A0C, 0x7E41C2D9}, {0x8A10, 0x0004F6E1},   // read request interface
    {0x8A14, 0x2C19B7F3}, {0x8A18, 0x8D02A611}, {0x8A1C, 0x00031C4E},   // write interface
    {0x8A44, 0x000F12A0}, {0x8A48, 0x0007E3B5}, {0x8A4C, 0x00021D9C},   // resource availability
    {0x8A50, 0x0001A477}, {0x8A54, 0x00005C3E},
    {0x7B10, 0x00000312},                          // context acknowledged, descriptor context ready, cache not; bits 9:8 beside
    {0x7B14, 0x00000004}, {0x7B18, 0x00000010},   // context parity errors

    // Receive DMA engine
    {0x6800, 0x2E8F4A11}, {0x6804, 0x00000002},
    {0x6808, 0x5C71D0E8}, {0x680C, 0x0000038D},
    {0x6810, 0x00B71C02}, {0x6814, 0x00000001},
    {0x6818, 0x0000012F},                          // drops
    {0x6900, 0x00000003},                          // descriptor errors
    {0x5014, 0x00005A3C},                          // spare status
    {0x5A10, 0x00000001},                          // descriptor cache ready

    // Transmit packet offload
    {0x8E04, 0x1D4C2F10}, {0x8E08, 0x00000003},   // packets in
    {0x8E0C, 0x1D4C1B7E}, {0x8E10, 0x00000004},   // to the MAC
    {0x8E14, 0x00C03A8F}, {0x8E18, 0x00000001},   // to the filter (loopback)
    {0x8E1C, 0x0000A2F4}, {0x8E20, 0x00000005},   // to management 0
    {0x8E24, 0x00000217}, {0x8E28, 0x00000000},   // to management 1
    {0x8E30, 0x6A1F0C33}, {0x8E34, 0x1E2D3C4B}, {0x8E38, 0x000017A9},
    {0x8E3C, 0x5F0E1D2C}, {0x8E40, 0x1D2C3B4A}, {0x8E44, 0x00000B15},
    {0x7044, 0x0000C35A},                          // spare status
    {0x7808, 0x00000002},                          // IPv4 header checksum error seen

    // Receive packet filter
    {0x551C, 0x2E8F5B03}, {0x5520, 0x00000002},   // from the MAC
    {0x5524, 0x00B71C05}, {0x5528, 0x00000001},   // from loopback
    {0x552C, 0x2E8F4A13}, {0x5530, 0x00000006},   // to the host
    {0x5534, 0x0000B3E1}, {0x5538, 0x00000007},   // to management 0
    {0x553C, 0x0000021A}, {0x5540, 0x00000000},   // to management 1
    {0x5544, 0x00000009}, {0x5548, 0x00000000},   // wake-on-LAN
    {0x554C, 0x00000F2C}, {0x5550, 0x00000008},   // lost
    {0x5554, 0x71C3A0D2}, {0x5558, 0x2F1E0D3C}, {0x555C, 0x00002B6A},
    {0x5560, 0x7FE30C11}, {0x5564, 0x003A2C19}, {0x5568, 0x0000001E},
    {0x556C, 0x6D2B9F04}, {0x5570, 0x2C4F8E17},
    {0x5574, 0x2E9A6C41}, {0x5578, 0x00000009},   // total packets
    {0x6E00, 0x00000007}, {0x6E04, 0x00000013}, {0x6E08, 0x00000001}, {0x6E0C, 0x00000002},
    {0x6E10, 0x00000025},

    // LRO
    {0x6820, 0x03A1F2C4}, {0x6824, 0x0000000A},   // coalesced packets
    {0x6828, 0x4C2E9B10}, {0x682C, 0x0000005A},   // coalesced octets
    {0x6830, 0x00E2F719}, {0x6834, 0x0000000B},   // coalesced events
    {0x6838, 0x00001C3F}, {0x683C, 0x0000000C},   // aborts

    // MAC interface units
    {0x4050, 0xFC000000 | 0x01F1A2B4},             // TKL good frames (25:0)
    {0x4054, 0x00000013},                          // TKL bad frames
    {0x40A0, 0x02A3B4C5}, {0x40A4, 0x00000021},   // RKL good, bad frames
    {0x40A8, 0x004B000E},                          // RKL errored blocks 23:16, BER 5:0
    {0x40AC, 0x00A50007},                          // RKL test pattern errors 15:0
    {0x4134, 0x00030011},                          // KAN training control channel 31:16, marker 15:0
    {0x4138, 0x00020105},                          // KAN DME 31:16, PRBS 15:0
    {0x4194, 0x01F1A2B0}, {0x4198, 0x0000000F},   // TSI good, bad frames
    {0x419C, 0x00050000},                          // TSI false carrier 23:16
    {0x4274, 0x0000001D},                          // RSI bad frames
    {0x4278, 0x02A3B4C1},                          // RSI good frames
    {0x427C, 0x00000006},                          // RSI false carrier 7:0
    {0x4280, 0x00001208},                          // RSI line collisions 21:8, collisions 7:0
    {0x4284, 0x00000031},                          // RSI runt frames
    {0x4288, 0x00000004},                          // RSI alignment errors
    {0x4368, 0x00000009},                          // USX header CRC errors
    {0x78D4, 0x00000C4D},                          // MAC loopback packets

    // NCSI unit
    {0xB07C, 0x00000003}, {0xB0A4, 0x00000012}, {0xB0A8, 0x00000001}, {0xB0AC, 0x0000002A},
    {0xB0B0, 0x000001C4}, {0xB0B4, 0x00000003}, {0xB0B8, 0x00000A7F}, {0xB0C4, 0x00000002},
    {0xB0C8, 0x00000140},                          // injection count 9:8, length 7:0
    {0xB0D0, 0x00000005}, {0xB0D4, 0x00000007},
    {0xB0D8, 0x000035EE},                          // pass-through count 19:12, length 11:0
    {0xB0E0, 0x0000000B}, {0xB0E4, 0x00000A81},

    // PCIe core: 16 GT/s equalization complete, phases 1 and 3 successful
    {0x161A4, 0x0000000B},
};

// MSM register files. A counter word shows its own MSM address (0x3C000000 + (a << 12) + a for the
// MAC's MSM), and the high word of a 64-bit counter a small count, so both halves are easy to tell
// apart in a report.
constexpr uint32_t MsmRevisionWord = 0x0000012C;       // revision 44: register map A
constexpr uint32_t NcsiMsmRevisionWord = 0x00000021;   // the NCSI unit's older MSM

constexpr uint32_t MapBHighWords[] = {0x0D4, 0x0DC, 0x12C, 0x19C, 0x1A4, 0x1AC, 0x1B4, 0x1BC, 0x1C4};

bool isMapBHigh(uint32_t address)
{
    for (uint32_t high : MapBHighWords) {
        if (high == address) {
            return true;
        }
    }
    return false;
}

void pokeMsm(Chip& chip, const char* space, uint32_t base, uint32_t last, bool mapAHighs)
{
    for (uint32_t a = 0x080; a <= last; a += 4) {
        uint32_t value = base + (a << 12) + a;
        if (mapAHighs && a >= 0x100 && a % 8 == 4) {
            value = (a - 0x100) / 8 + 1;
        } else if (isMapBHigh(a)) {
            value = (a & 0xFF) / 4;
        }
        chip.spaceWrite(space, a, value);
    }
}

// The link partner's equalization values for a lane at 8 GT/s (generation 0) or 16 GT/s (1).
uint32_t remoteEq(uint32_t generation, uint32_t lane)
{
    const uint32_t pre = 4 + 2 * generation + lane;
    const uint32_t cursor = 40 - 2 * generation - 2 * lane;
    const uint32_t post = 10 + 4 * generation + lane;
    const uint32_t lf = 16 + 4 * generation + lane;
    const uint32_t fs = 52 + 4 * generation + lane;
    return pre | cursor << 6 | post << 12 | lf << 18 | fs << 24;
}

// A SerDes lane's receiver: att 7:5, vga 8:6, ctle 9:5, tap 1 12:5 (8-bit two's complement), taps
// 2 to 5 11:5 (offset by 64).
struct RxLane {
    uint32_t att;
    uint32_t vga;
    uint32_t ctle;
    uint32_t taps[5];
};

constexpr RxLane RxValues[4] = {
    {1, 2, 10, {0x05, 0x40, 0x42, 0x3C, 0x47}},
    {2, 3, 11, {0xF6, 0x3D, 0x44, 0x3A, 0x49}},
    {3, 4, 12, {0x80, 0x00, 0x46, 0x38, 0x4B}},
    {4, 5, 13, {0x7F, 0x7F, 0x48, 0x36, 0x4D}},
};

constexpr RxLane RxAdapted[4] = {
    {3, 5, 14, {0x0C, 0x40, 0x3E, 0x45, 0x38}},
    {2, 4, 16, {0xF9, 0x41, 0x3D, 0x46, 0x3A}},
    {1, 3, 18, {0x00, 0x42, 0x3C, 0x47, 0x3C}},
    {0, 2, 20, {0x81, 0x43, 0x3B, 0x48, 0x3E}},
};

void pokeRxLane(Chip& chip, uint32_t base, uint32_t lane, const RxLane& rx)
{
    const uint32_t at = base + 0x400 * lane;
    chip.poke(at + 0x00, rx.att << 5);
    chip.poke(at + 0x04, rx.vga << 6);
    chip.poke(at + 0x08, rx.ctle << 5);
    for (uint32_t t = 0; t < 5; ++t) {
        chip.poke(at + 0x0C + 4 * t, rx.taps[t] << 5);
    }
}

}  // namespace

void pokeFactoryCounters(Chip& chip)
{
    for (const RegisterValue& reg : CounterRegisters) {
        chip.poke(reg.address, reg.value);
    }
    chip.spaceWrite("msm", 0, MsmRevisionWord);
    pokeMsm(chip, "msm", 0x3C000000, 0x2FC, true);
    chip.spaceWrite("ncsimsm", 0, NcsiMsmRevisionWord);
    pokeMsm(chip, "ncsimsm", 0x5E000000, 0x1DC, false);
    for (uint32_t generation = 0; generation < 2; ++generation) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            chip.spaceWrite("pcieeq", generation << 4 | lane, remoteEq(generation, lane));
        }
    }
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t at = 0x400 * lane;
        chip.poke(0x44058 + at, (40 - lane) << 8);                // TX EQ main 13:8
        chip.poke(0x4405C + at, (3 + lane) | (9 + lane) << 6);    // TX EQ pre 5:0, post 11:6
        pokeRxLane(chip, 0x50054, lane, RxValues[lane]);
        pokeRxLane(chip, 0x50080, lane, RxAdapted[lane]);
    }
}

}  // namespace kvsim
