// The PHY memory, counter, Mini SIF and firmware-information readers against a device that answers
// with whatever the input says: every PHY register read, failure report, semaphore read and MDIO
// busy bit comes from the input bytes. The readers must stay inside their buffers, give a length no
// larger than the buffer they were handed, and never leave the PHY's counter latch set without an
// attempt to clear it.
//
// The device is an in-process stand-in for the plug-in's functions. Byte 0 picks the route: even
// bytes hand PHY accesses to the plug-in (HW_Read / HW_Write, the J3 family), odd ones drive the
// MAC's MDIO master (HW_Read32 / HW_Write32, the PCI family). Then each operation is one byte and its
// parameters. Once the input runs out every read gives 0 (no failure, MDIO idle, a request answered)
// and semaphores are free, so that every loop ends long before its time budget matters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_feed.h"
#include "kv/device.h"
#include "kv/phy.h"
#include "kv/phy_info.h"
#include "kv/plugin.h"
#include "kv/status.h"

namespace {

Feed feed;

// What the checks need to know about the device's side.
bool latchSetPending = false;   // 3.E401 written with bit 6 set and not read since
uint32_t macRegisters[0x100];   // 0x200-0x3FC, what was last written

uint32_t hwRead(uint32_t, uint32_t, uint32_t mmd, uint32_t reg)
{
    if (mmd == 3 && reg == 0xE401) {
        latchSetPending = false;
    }
    return feed.word();
}

void hwWrite(uint32_t, uint32_t, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (mmd == 3 && reg == 0xE401) {
        latchSetPending = (value & 0x40u) != 0;
    }
}

int hwFail()
{
    return feed.byte() >= 0xF0 ? 1 : 0;
}

uint32_t hwRead32(uint32_t, uint32_t, uint32_t address)
{
    if (address >= 0x3A0 && address <= 0x3DC) {
        return feed.empty() ? 1 : feed.byte() & 1u;   // a semaphore: taken by this read or not
    }
    if (address == 0x284) {
        return feed.byte() >= 0xF0 ? 0x80000000u : 0;   // the MDIO busy bit
    }
    if (address == 0x290) {
        return feed.word();
    }
    return address >= 0x200 && address < 0x400 ? macRegisters[(address - 0x200) / 4] : 0;
}

void hwWrite32(uint32_t, uint32_t, uint32_t address, uint32_t value)
{
    if (address >= 0x200 && address < 0x400) {
        macRegisters[(address - 0x200) / 4] = value;
    }
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool knownStatus(int status)
{
    return status == StatusOk || status == 1 || status == StatusSemaphoreTimeout || status == StatusMailbox ||
           status == StatusMdioTimeout;
}

// A buffer of exactly the length asked for, so that a write past it is caught.
void memoryRead(DeviceHandle* handle)
{
    const uint32_t address = feed.dword();
    std::vector<uint8_t> buffer(feed.byte() + 1u);
    check(knownStatus(phyMemRead(handle, address, buffer.data(), static_cast<uint32_t>(buffer.size()))));
}

void memoryWrite(DeviceHandle* handle)
{
    const uint32_t address = feed.dword();
    std::vector<uint8_t> data(feed.byte() % 16u + 1u, 0x5A);
    check(knownStatus(phyMemWrite(handle, address, data.data(), static_cast<uint32_t>(data.size()))));
}

void counters(DeviceHandle* handle)
{
    PhyCounters counters = {};
    latchSetPending = false;
    check(knownStatus(phyCountersRead(handle, &counters)));
    if (handle->family == J3) {
        check(!latchSetPending);   // the latch may stay set only when the read to clear it failed
    }
}

void miniSif(DeviceHandle* handle)
{
    MiniSifCounters counters = {};
    check(knownStatus(phyMiniSifRead(handle, &counters)));
}

void firmwareInformation(DeviceHandle* handle)
{
    uint32_t value = 0;
    uint64_t uptime = 0;
    float celsius = 0;
    uint8_t text[64];
    check(knownStatus(phyFwVersionHw(handle, &value)));
    check(knownStatus(phyFwVersionSw(handle, &value)));
    check(knownStatus(phyFwVersionString(handle, text)));
    check(knownStatus(phyHeartbeatRead(handle, &value)));
    check(knownStatus(phyUptimeRead(handle, &uptime)));
    check(knownStatus(phyTemperatureRead(handle, &celsius)));
}

void mailboxBlock(DeviceHandle* handle)
{
    const uint32_t size = feed.word() % 1025u;
    std::vector<uint8_t> buffer(size);
    uint32_t length = 0xFFFFFFFF;
    uint32_t flag = 0xFFFFFFFF;
    check(knownStatus(phyMailboxBlockRead(handle, buffer.data(), size, &length, &flag)));
    check(length <= size && flag <= 1);
}

void probe(DeviceHandle* handle)
{
    const int status = phyProbe(handle);
    check(status == StatusOk || status == StatusMdioTimeout);
    check(status == StatusOk || handle->phyAddress == 0);
}

void (*const Operations[])(DeviceHandle*) = {memoryRead, memoryWrite, counters, miniSif, firmwareInformation,
                                             mailboxBlock, probe};
constexpr size_t MaxOperations = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    feed = Feed{data, size, 0};
    pluginApi.HW_Read = hwRead;
    pluginApi.HW_Write = hwWrite;
    pluginApi.HW_Fail = hwFail;
    pluginApi.HW_Read32 = hwRead32;
    pluginApi.HW_Write32 = hwWrite32;
    for (uint32_t& reg : macRegisters) {
        reg = 0;
    }

    DeviceHandle handle = {};
    handle.family = (feed.byte() & 1u) != 0 ? Pci : J3;
    handle.deviceName = handle.family == J3 ? "FT01:I2C" : "0000-01:00.0";
    for (size_t n = 0; n < MaxOperations && !feed.empty(); ++n) {
        Operations[feed.byte() % (sizeof Operations / sizeof Operations[0])](&handle);
        // Every operation gives the semaphore back, however it ended.
        check(handle.mdioSemDepth == 0);
    }
    return 0;
}
