// MAC register access through the loaded plug-in: whole registers and fields, 32 and 64 bits.
// Every call carries the handle's adapter and bus selector. With the handle's cacheMode set, the
// 32-bit forms work on the handle's register cache instead (see reg_cache.cpp); the 64-bit forms
// always go to the plug-in.
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/regaccess.h"

namespace {

// Field arithmetic. A shift of the register width or more selects nothing (and is not undefined).
uint32_t fieldOf(uint32_t reg, uint32_t mask, uint32_t shift)
{
    return shift < 32 ? (reg & mask) >> shift : 0;
}

uint32_t withField(uint32_t old, uint32_t mask, uint32_t shift, uint32_t value)
{
    uint32_t placed = shift < 32 ? value << shift : 0;
    return (old & ~mask) | (placed & mask);
}

uint64_t fieldOf64(uint64_t reg, uint64_t mask, uint32_t shift)
{
    return shift < 64 ? (reg & mask) >> shift : 0;
}

uint64_t withField64(uint64_t old, uint64_t mask, uint32_t shift, uint64_t value)
{
    uint64_t placed = shift < 64 ? value << shift : 0;
    return (old & ~mask) | (placed & mask);
}

uint32_t hwRead32(DeviceHandle* handle, uint32_t address)
{
    return pluginApi.HW_Read32(handle->adapter, handle->busAddress, address);
}

void hwWrite32(DeviceHandle* handle, uint32_t address, uint32_t value)
{
    pluginApi.HW_Write32(handle->adapter, handle->busAddress, address, value);
}

bool cacheHasRoom(const DeviceHandle* handle)
{
    return handle->registerCache != nullptr && handle->registerCache->count < RegCacheSlots;
}

// A write in cache mode: into the register's slot, or a new one. With every slot taken by other
// registers there is nowhere to keep it, so it goes straight to the device rather than being lost.
void cachedWrite(DeviceHandle* handle, uint32_t slot, uint32_t address, uint32_t value)
{
    if (slot < RegCacheSlots || cacheHasRoom(handle)) {
        regCacheStore(handle, slot, 1, address, value);
    } else {
        hwWrite32(handle, address, value);
    }
}

}  // namespace

uint32_t macRegRead(DeviceHandle* handle, uint32_t address)
{
    if (handle->cacheMode == 0) {
        return hwRead32(handle, address);
    }
    uint32_t slot = regCacheFind(handle, address);
    uint32_t value = slot < RegCacheSlots ? handle->registerCache->entries[slot].value : hwRead32(handle, address);
    regCacheStore(handle, slot, 1, address, value);
    return value;
}

void macRegWrite(DeviceHandle* handle, uint32_t address, uint32_t value)
{
    if (handle->cacheMode == 0) {
        hwWrite32(handle, address, value);
        return;
    }
    cachedWrite(handle, regCacheFind(handle, address), address, value);
}

uint32_t macBitRead(DeviceHandle* handle, uint32_t address, uint32_t mask, uint32_t shift)
{
    if (handle->cacheMode == 0) {
        return fieldOf(hwRead32(handle, address), mask, shift);
    }
    uint32_t slot = regCacheFind(handle, address);
    if (slot < RegCacheSlots) {
        return fieldOf(handle->registerCache->entries[slot].value, mask, shift);
    }
    uint32_t value = hwRead32(handle, address);
    regCacheStore(handle, slot, 0, address, value);
    return fieldOf(value, mask, shift);
}

void macBitWrite(DeviceHandle* handle, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value)
{
    if (handle->cacheMode == 0) {
        // Always a read first, even for a mask over the whole register.
        uint32_t old = hwRead32(handle, address);
        hwWrite32(handle, address, withField(old, mask, shift, value));
        return;
    }
    uint32_t slot = regCacheFind(handle, address);
    uint32_t old = slot < RegCacheSlots ? handle->registerCache->entries[slot].value : hwRead32(handle, address);
    cachedWrite(handle, slot, address, withField(old, mask, shift, value));
}

uint64_t macReg64Read(DeviceHandle* handle, uint32_t address)
{
    return pluginApi.HW_Read64(handle->adapter, handle->busAddress, address);
}

void macReg64Write(DeviceHandle* handle, uint32_t address, uint64_t value)
{
    pluginApi.HW_Write64(handle->adapter, handle->busAddress, address, value);
}

uint64_t macBit64Read(DeviceHandle* handle, uint32_t address, uint64_t mask, uint32_t shift)
{
    return fieldOf64(macReg64Read(handle, address), mask, shift);
}

void macBit64Write(DeviceHandle* handle, uint32_t address, uint64_t mask, uint32_t shift, uint64_t value)
{
    uint64_t old = macReg64Read(handle, address);
    macReg64Write(handle, address, withField64(old, mask, shift, value));
}
