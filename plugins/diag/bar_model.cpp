// The raw BAR access of the model build: loads and stores go to the controller model's MAC register
// space instead of the mapping, so that tools run through this plug-in against the model. The model
// has 32-bit registers: a narrower store is a read-modify-write of its dword, a 64-bit access two
// dword accesses, low half first.
#include <kvsim/model.h>

#include "diag_internal.h"

namespace {

__attribute__((constructor)) void loadPlugin()
{
    kvsim::announceStandIn("brisklinkPCI.so (model build)");
}

uint32_t load(uint32_t address)
{
    try {
        return kvsim::model().read32(address);
    } catch (...) {
        return 0xFFFFFFFF;
    }
}

void store(uint32_t address, uint32_t value)
{
    try {
        kvsim::model().write32(address, value);
    } catch (...) {
    }
}

uint32_t shiftOf(uint32_t address)
{
    return (address & 3u) * 8;
}

void storeBits(uint32_t address, uint32_t mask, uint32_t value)
{
    const uint32_t dword = address & ~3u;
    const uint32_t shift = shiftOf(address);
    store(dword, (load(dword) & ~(mask << shift)) | ((value & mask) << shift));
}

// The library unloads the plug-in at the last close: save the model's state and drop its lock then.
__attribute__((destructor)) void releaseModel()
{
    try {
        kvsim::release();
    } catch (...) {
    }
}

}  // namespace

uint8_t barLoad8(const BarMapping* bar, uint32_t address)
{
    (void)bar;
    return static_cast<uint8_t>(load(address & ~3u) >> shiftOf(address));
}

uint16_t barLoad16(const BarMapping* bar, uint32_t address)
{
    (void)bar;
    return static_cast<uint16_t>(load(address & ~3u) >> shiftOf(address));
}

uint32_t barLoad32(const BarMapping* bar, uint32_t address)
{
    (void)bar;
    return load(address);
}

uint64_t barLoad64(const BarMapping* bar, uint32_t address)
{
    (void)bar;
    const uint64_t low = load(address);
    return low | static_cast<uint64_t>(load(address + 4)) << 32;
}

void barStore8(const BarMapping* bar, uint32_t address, uint8_t value)
{
    (void)bar;
    storeBits(address, 0xFF, value);
}

void barStore16(const BarMapping* bar, uint32_t address, uint16_t value)
{
    (void)bar;
    storeBits(address, 0xFFFF, value);
}

void barStore32(const BarMapping* bar, uint32_t address, uint32_t value)
{
    (void)bar;
    store(address, value);
}

void barStore64(const BarMapping* bar, uint32_t address, uint64_t value)
{
    (void)bar;
    store(address, static_cast<uint32_t>(value));
    store(address + 4, static_cast<uint32_t>(value >> 32));
}
