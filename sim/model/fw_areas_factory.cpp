// What the MAC firmware shares with the host on a running chip: the driver's request (MAC 0x12000),
// the firmware's status area (MAC 0x13000-0x137BB) and, in the firmware's memory (space "fwmem"),
// its configuration behind the header at 0x1FB10000 and the SNR margins block. Values are plausible
// and differ from each other, so that a report that swaps two fields shows it.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "stat_units.h"

namespace kvsim {

namespace {

// A little-endian byte image of an area, written out as 32-bit words.
class Image {
public:
    Image(uint32_t base, uint32_t size) : base_(base), bytes_(size, 0) {}
    void u8(uint32_t address, uint32_t value) { bytes_.at(address - base_) = static_cast<uint8_t>(value); }
    void u16(uint32_t address, uint32_t value)
    {
        u8(address, value);
        u8(address + 1, value >> 8);
    }
    void u32(uint32_t address, uint32_t value)
    {
        u16(address, value);
        u16(address + 2, value >> 16);
    }
    void u64(uint32_t address, uint64_t value)
    {
        u32(address, static_cast<uint32_t>(value));
        u32(address + 4, static_cast<uint32_t>(value >> 32));
    }
    void bytes(uint32_t address, std::initializer_list<uint8_t> values)
    {
        for (uint8_t b : values) {
            u8(address++, b);
        }
    }
    template <class Store>
    void store(Store&& storeWord) const
    {
        for (uint32_t at = 0; at + 3 < bytes_.size(); at += 4) {
            storeWord(base_ + at, static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
                                      static_cast<uint32_t>(bytes_[at + 2]) << 16 |
                                      static_cast<uint32_t>(bytes_[at + 3]) << 24);
        }
    }

private:
    uint32_t base_;
    std::vector<uint8_t> bytes_;
};

constexpr uint32_t bit(uint32_t n) { return uint32_t{1} << n; }

void driverRequest(Image& m)
{
    m.u32(0x12000, 1514);                                            // MTU
    m.bytes(0x12008, {0x02, 0x1D, 0x6A, 0x4B, 0x37, 0x90});          // MAC address
    m.u16(0x12010, 1 | bit(5) | bit(6) | bit(10) | bit(12));        // active; short frames, flow control,
                                                                     // TX padding, RX padding removal
    m.u32(0x12018, bit(0) | bit(9) | bit(10) | bit(11) | bit(13) | bit(15) | bit(17) | bit(20) | bit(24) |
                       bit(25) | bit(27) | 4u << 28);               // link up, rates, EEE, pause, downshift 4
    m.bytes(0x12020, {0x03, 108, 10, 95});                           // thermal: both enabled, 108, 10, 95 C
}

void statusArea(Image& m)
{
    m.u32(0x13000, 0x0001A3F2);                                      // transaction counter
    m.bytes(0x13004, {3, 1, 112, 0, 3, 1, 88, 0, 3, 6, 9, 0});      // bundle 3.1.112, MAC 3.1.88, PHY 3.6.9
    m.u8(0x13014, 0x62);                                             // link up at 10G
    m.u8(0x13015, 0x0D);                                             // pause TX, EEE, full duplex
    m.u8(0x13018, 3);                                                // wake count
    m.u8(0x13019, 2);                                                // magic packet
    m.u16(0x1301A, 5u << 12 | 102);                                  // pattern 5, length 102
    m.bytes(0x13610, {0x01, 52});                                    // MAC ready, 52 C
    m.u16(0x13612, 3627);                                            // MAC heartbeat
    m.u16(0x13614, 0);
    m.bytes(0x13620, {0x05, 61});                                    // PHY ready, hot warning, 61 C
    m.u16(0x13622, 3623);
    m.u16(0x13624, 3);
    m.bytes(0x13630, {0, 33, 0, 0, 0, 34, 0, 0, 1, 31, 60, 0, 0, 35, 0, 0});   // cable lanes 0-3
    m.u8(0x13640, 7);                                                // cable diagnostics transaction
    m.u8(0x13641, 2);                                                // cable diagnostics status
    m.u32(0x13648, bit(3) | bit(5) | bit(6) | 0xEFu << 8 | bit(17) | bit(18) | bit(23) | bit(24) | bit(25) |
                       bit(27) | 3u << 28);                         // link capabilities
    m.bytes(0x13650, {0xB7, 0x8B, 4, 8, 16, 12, 2, 3, 0x01});        // sleep proxy capabilities
    m.u32(0x13660, bit(6) | bit(9) | bit(10) | bit(11) | bit(13) | bit(15) | bit(18) | bit(23) | bit(24));
    m.u32(0x13668, 0x9FC01A34);                                      // EPC
    m.u32(0x1366C, 0x90808014);                                      // Cause: store address error, ...
    m.u32(0x13670, 0x00000003);                                      // BadVAddr
    m.u32(0x13674, 0x00000012);                                      // Hi
    m.u32(0x13678, 0x3B9ACA00);                                      // Lo
    for (uint32_t r = 1; r < 32; ++r) {
        m.u32(0x1367C + 4 * r, 0x80000000 + r * 0x111);              // general registers
    }
    m.u32(0x136FC, 0x1000FC03);                                      // Status
    m.u32(0x13700, 7);                                               // link up times
    m.u32(0x13704, 6);                                               // link down times
    m.u64(0x13708, 0x0000000C1A2B3C4D);                              // transmitted octets: unicast
    m.u64(0x13710, 0x000000000F1E2D3C);                              //   multicast
    m.u64(0x13718, 0x0000000000A1B2C3);                              //   broadcast
    m.u64(0x13720, 0x0000000D2B3C4D5E);                              // received octets: unicast
    m.u64(0x13728, 0x000000001F2E3D4C);                              //   multicast
    m.u64(0x13730, 0x0000000000B2C3D4);                              //   broadcast
    const uint32_t frames[] = {0x1D4C2E50, 0x0002A3F1, 0x00001B2C, 0x00000011, 0x2E8F4A0F,
                               0x0003B4E2, 0x00002C3D, 0x00000130, 0x00000021, 0x1D4F0C2D, 0x2E92C1F0};
    for (uint32_t i = 0; i < 11; ++i) {
        m.u32(0x13738 + 4 * i, frames[i]);                           // frame counters 0x13738-0x13760
    }
    m.u32(0x13768, 0x05F5E1A3);                                      // main loop cycles
    m.bytes(0x13774, {0x85, 0, 16, 8, 24, 16, 0x83, 0x4B, 0x81, 0x29, 32, 64});   // filter capabilities
    m.u8(0x13780, 0x16);                                             // cable diagnostics, NCSI, VPD
    m.bytes(0x1378C, {0x02, 0x1D, 0x6A, 0x4B, 0x37, 0x91});          // management MAC address
    m.u16(0x13792, 0x0064);                                          // management VLAN
    m.u8(0x13794, 1);                                                // management enabled
    m.u32(0x137B0, 0x1FB10400);                                      // SNR margins block
    m.u32(0x137B4, 0x9FC01A20);                                      // NestedEPC
    m.u32(0x137B8, 0xBFC00380);                                      // ErrorEPC
}

constexpr uint32_t ConfigHeader = 0x1FB10000;
constexpr uint32_t ConfigOffset = 0x100;
constexpr uint32_t Config = ConfigHeader + ConfigOffset;
constexpr uint32_t SnrMargins = 0x1FB10400;

void firmwareMemory(Image& m)
{
    m.u32(ConfigHeader + 0, 1);                                      // header format
    m.u32(ConfigHeader + 4, 24);                                     // header size
    m.u32(ConfigHeader + 12, ConfigOffset);
    m.u32(ConfigHeader + 16, 180);                                   // configuration length

    m.bytes(Config + 0x00, {1, 4, 23, 0});                           // version 1.4.23
    m.u16(Config + 0x04, 9014);                                      // MTU
    m.u8(Config + 0x06, bit(2) | bit(6));                            // dirty wake, allow shutdown
    m.u32(Config + 0x08, bit(0) | bit(1) | bit(3) | 4u << 4 | 0xAFu << 8 | 0x16u << 16 | bit(21) | bit(23) |
                             bit(24));                              // link capabilities
    m.u32(Config + 0x0C, bit(0) | bit(1) | bit(3) | bit(4) | bit(6) | bit(7) | bit(9) | bit(10) | bit(11) |
                             bit(13));                              // sleep proxy capabilities
    m.u32(Config + 0x10, 1 | 5u << 2);                               // NCSI enabled, package 5
    const uint16_t quanta[6][2] = {{0x0100, 0x0080}, {0x0400, 0x0200}, {0x1000, 0x0800},
                                   {0x2800, 0x1400}, {0x5000, 0x2800}, {0xFFFF, 0x7FFF}};
    for (uint32_t i = 0; i < 6; ++i) {
        m.u16(Config + 0x14 + 4 * i, quanta[i][0]);
        m.u16(Config + 0x16 + 4 * i, quanta[i][1]);
    }
    m.u32(Config + 0x2C, bit(1) | bit(9) | bit(10) | bit(11) | bit(13) | bit(15) | bit(16) | bit(18) | bit(24) |
                             bit(25) | 2u << 28);                   // default link options
    m.u16(Config + 0x30, 1 | bit(4) | bit(8) | bit(9) | bit(11) | bit(13));   // default link control
    m.u32(Config + 0x34, bit(0) | bit(9) | bit(10) | bit(24));      // NCSI link options
    m.u32(Config + 0x38, bit(0) | bit(2) | bit(8) | bit(9));        // sleep proxy link options
    m.u32(Config + 0x3C, bit(0) | bit(2) | bit(5) | bit(9) | bit(10) | bit(27) | 1u << 28);   // dirty wake
    m.bytes(Config + 0x40, {0x01, 110, 0, 98});                      // thermal control
    m.bytes(Config + 0x44, {0x01, 10});                              // cable diagnostics: start, 10 s
    m.bytes(Config + 0x48, {0x0F, 0x3F});                            // LED0: link at 1G and up, traffic
    m.bytes(Config + 0x4C, {0x30, 0x70});                            // LED1: link at 10M/100M, traffic lower
    m.bytes(Config + 0x50, {0x80, 0x01});                            // LED2: link at max, traffic at 10G
    const uint32_t gpio[24] = {
        0x00000021, 0x00000012, 0x00001126, 0x00005A61, 0x00002062, 0x00003035, 0x00004123, 0x00000003,
        0x00000100, 0x00000200, 0x00000300, 0x00000400, 0x00000800, 0x00000061, 0x000000A1, 0x00000115,
        0x00006021, 0x0001F002, 0x00000000, 0x00000000, 0x00000C20, 0x00001061, 0x00000022, 0x0000A311,
    };
    for (uint32_t pin = 0; pin < 24; ++pin) {
        m.u32(Config + 0x54 + 4 * pin, gpio[pin]);
    }
    m.bytes(SnrMargins, {0xC8, 0x00, 0xBE, 0x00, 0xD2, 0x00, 0xB4, 0x00});   // 20.0, 19.0, 21.0, 18.0 dB
}

}  // namespace

void pokeFactoryFirmwareAreas(Chip& chip)
{
    Image request(0x12000, 0x28);
    driverRequest(request);
    request.store([&](uint32_t address, uint32_t word) { chip.poke(address, word); });

    Image status(0x13000, 0x7BC);
    statusArea(status);
    status.store([&](uint32_t address, uint32_t word) { chip.poke(address, word); });

    Image memory(ConfigHeader, SnrMargins + 8 - ConfigHeader);
    firmwareMemory(memory);
    memory.store([&](uint32_t address, uint32_t word) { chip.spaceWrite("fwmem", address, word); });
}

}  // namespace kvsim
