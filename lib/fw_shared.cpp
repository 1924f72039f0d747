// Byte access to MAC address space and the readers of the firmware's shared records.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kv/fwmem.h"
#include "kv/fwshared.h"
#include "kv/regaccess.h"
#include "kv/status.h"

namespace {

// A run of the status area, as a MAC address and a length in bytes. fwStatsRead copies each run
// into the image at address - FwStatusAddress, so the run at 0x13018 lands at image offset 0x18.
struct Block {
    uint32_t address;
    uint32_t size;
};

// The blocks of the status area the host reads, in reading order.
constexpr Block StatusBlocks[] = {
    {0x13000, 4},  {0x13004, 16}, {0x13014, 4},  {0x13018, 1520}, {0x13610, 8},  {0x13620, 8},
    {0x13630, 20}, {0x13648, 4},  {0x13650, 12}, {0x13660, 4},    {0x13668, 152}, {0x13700, 112},
    {0x13774, 12}, {0x13780, 8},  {0x1378C, 32}, {0x137B0, 4},    {0x137B4, 8},
};

// Holds the firmware-memory address of the SNR margins, where 0 means the firmware gives none. It
// lies in the run {0x137B0, 4}, so it is valid in the image only after the run loop has copied
// that run.
constexpr uint32_t SnrAddressWord = 0x137B0;
constexpr uint32_t MacVersionWord = 0x13008;
constexpr uint32_t PhyHealth = 0x13620;
// The 112-byte run at 0x13700 is also one of StatusBlocks. The last counter read from it, at
// 0x13760, ends at 0x13764, which is inside the run.
constexpr uint32_t GeneralStatistics = 0x13700;
constexpr uint32_t GeneralStatisticsSize = 112;
// This is 2^32, the first address past 32-bit firmware memory. Sums are compared against it in 64
// bits, so they cannot wrap.
constexpr uint64_t FirmwareMemoryEnd = uint64_t{1} << 32;

// Index 0 is the least significant byte, which matches little-endian registers. For example,
// byteOf(0x11223344, 1) is 0x33.
uint32_t byteOf(uint32_t dword, uint32_t index)
{
    return (dword >> (8 * index)) & 0xFF;
}

// Replaces a single byte and keeps the other three. For example, withByte(0x11223344, 0, 0xAA)
// gives 0x112233AA.
uint32_t withByte(uint32_t dword, uint32_t index, uint8_t byte)
{
    const uint32_t shift = 8 * index;
    return (dword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

// memcpy allows an unaligned source. The bytes are taken in host order, which fwshared.h asserts
// is little-endian.
uint32_t u32At(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

uint64_t u64At(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void configAbsent()
{
    std::printf("Error: MAC FW config is not present in DRAM\n");
}

}  // namespace

void macMemRead(DeviceHandle* handle, uint32_t address, uint32_t count, uint8_t* buffer)
{
    uint32_t dword = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        // The i == 0 case loads the dword holding an unaligned start. For example, address 0x13006
        // with count 4 reads 0x13004 for bytes 2 and 3, then reads 0x13008 at i = 2 for bytes 0
        // and 1.
        if (a % 4 == 0 || i == 0) {
            dword = macRegRead(handle, a & ~3u);
        }
        buffer[i] = static_cast<uint8_t>(byteOf(dword, a % 4));
    }
}

// Works in three phases: a read-merge-write of a partial first dword, whole-dword writes, then a
// merge of a partial last dword. For example, address 0x12A4E with count 8 merges 2 bytes into
// 0x12A4C, writes 0x12A50 whole, and merges 2 bytes into 0x12A54.
void macMemWrite(DeviceHandle* handle, uint32_t address, uint32_t count, const uint8_t* data)
{
    uint32_t done = 0;
    uint32_t a = address;
    if (address % 4 != 0) {
        const uint32_t base = address & ~3u;
        uint32_t dword = macRegRead(handle, base);
        // The loop also stops at count. A write that fits inside one dword, such as address 0x...1
        // with count 2, therefore changes only bytes 1 and 2 and leaves done equal to count.
        for (uint32_t b = address % 4; b < 4 && done < count; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        macRegWrite(handle, base, dword);
        a = base + 4;
    }
    // done never exceeds count, so count - done cannot wrap.
    for (; count - done >= 4; done += 4, a += 4) {
        macRegWrite(handle, a, u32At(data + done));
    }
    if (done < count) {
        // The read keeps the bytes of the last dword that lie past the data.
        uint32_t dword = macRegRead(handle, a);
        for (uint32_t b = 0; done < count; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        macRegWrite(handle, a, dword);
    }
}

int fwStatsRead(DeviceHandle* handle, FwDriverRequest* request, FwStatistics* statistics, FwSnrMargins* margins)
{
    macMemRead(handle, FwDriverRequestAddress, sizeof *request, reinterpret_cast<uint8_t*>(request));
    for (const Block& block : StatusBlocks) {
        macMemRead(handle, block.address, block.size, statistics->image + (block.address - FwStatusAddress));
    }
    // The margins are cleared before the early returns, so an absent SNR block reports zeros.
    std::memset(margins, 0, sizeof *margins);
    // This reads the SNR address out of the image just filled, not from the device.
    const uint32_t snrAddress = u32At(statistics->image + (SnrAddressWord - FwStatusAddress));
    if (snrAddress == 0) {
        return StatusOk;
    }
    // The address comes from the firmware: a block that would run past the end of firmware memory
    // wraps round to its start, and that is no SNR block.
    if (uint64_t{snrAddress} + sizeof *margins > FirmwareMemoryEnd) {
        return StatusMailbox;
    }
    return fwMemRead(handle, snrAddress, reinterpret_cast<uint8_t*>(margins), sizeof *margins);
}

// The header sits at a fixed firmware address. Word 3 is an offset relative to the header, and
// word 4 is a length. A zero in either one means there is no configuration.
int fwConfigRead(DeviceHandle* handle, FwConfig* config)
{
    FwConfigHeader header = {};
    int status = fwMemRead(handle, FwConfigHeaderAddress, reinterpret_cast<uint8_t*>(&header), sizeof header);
    if (status != StatusOk) {
        return status;
    }
    const uint32_t offset = header.words[3];
    uint32_t length = header.words[4];
    if (offset == 0 || length == 0) {
        configAbsent();
        return StatusFwConfigAbsent;
    }
    // A longer configuration is cut to the record size. For example, a length of 200 reads only
    // 180 bytes.
    if (length > FwConfigSize) {
        length = FwConfigSize;
    }
    // The header comes from the firmware: a configuration that would run past the end of firmware
    // memory (and so wrap round to its start) is not there.
    if (uint64_t{FwConfigHeaderAddress} + offset + length > FirmwareMemoryEnd) {
        configAbsent();
        return StatusFwConfigAbsent;
    }
    return fwMemRead(handle, FwConfigHeaderAddress + offset, reinterpret_cast<uint8_t*>(config), length);
}

uint32_t fwPhyHealthReady(DeviceHandle* handle)
{
    uint8_t health[8];
    macMemRead(handle, PhyHealth, sizeof health, health);
    // Only bit 0 of the first byte of the 8 bytes is used.
    return health[0] & 1u;
}

// first goes to 0x12A4C and second to 0x12A50, both little-endian. The address is aligned, so
// macMemWrite performs two whole-dword writes and no reads.
void fwAgentAckWrite(DeviceHandle* handle, uint32_t first, uint32_t second)
{
    uint8_t words[8];
    std::memcpy(words, &first, 4);
    std::memcpy(words + 4, &second, 4);
    macMemWrite(handle, FwAgentAckAddress, sizeof words, words);
}

uint32_t fwVersionPresent(DeviceHandle* handle)
{
    uint8_t block[sizeof(FwVersionBlock)];
    macMemRead(handle, FwStatusAddress + 4, sizeof block, block);
    // The 16-byte block read starts at 0x13004, so MacVersionWord 0x13008 is at offset 4, the mac
    // field of FwVersionBlock.
    return u32At(block + (MacVersionWord - (FwStatusAddress + 4))) != 0 ? 1 : 0;
}

void fwStatsToMsmCounters(DeviceHandle* handle, MsmCounters* counters)
{
    // All ones everywhere, the layout flag included; the firmware fills only some counters.
    std::memset(static_cast<void*>(counters), 0xFF, sizeof *counters);
    uint8_t block[GeneralStatisticsSize];
    macMemRead(handle, GeneralStatistics, sizeof block, block);
    // Both helpers take MAC addresses and subtract the block base. For example, u64(0x13708) reads
    // block bytes 8 to 15, and u32 widens a 32-bit counter to 64 bits.
    auto u64 = [&](uint32_t address) { return u64At(block + (address - GeneralStatistics)); };
    auto u32 = [&](uint32_t address) { return uint64_t{u32At(block + (address - GeneralStatistics))}; };
    counters->txUnicastOctets = u64(0x13708);
    counters->txMulticastOctets = u64(0x13710);
    counters->txBroadcastOctets = u64(0x13718);
    counters->rxUnicastOctets = u64(0x13720);
    counters->rxMulticastOctets = u64(0x13728);
    counters->rxBroadcastOctets = u64(0x13730);
    counters->txUnicastFrames = u32(0x13738);
    counters->txMulticastFrames = u32(0x1373C);
    counters->txBroadcastFrames = u32(0x13740);
    counters->txErrors = u32(0x13744);
    counters->rxUnicastFrames = u32(0x13748);
    counters->rxMulticastFrames = u32(0x1374C);
    counters->rxBroadcastFrames = u32(0x13750);
    counters->rxDroppedFrames = u32(0x13754);
    counters->rxErrors = u32(0x13758);
    counters->txGoodFrames = u32(0x1375C);
    counters->rxGoodFrames = u32(0x13760);
}
