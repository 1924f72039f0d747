// The per-handle write-back register cache. While a handle's cacheMode is set, the 32-bit MAC
// primitives work on it instead of the plug-in and regCacheFlush writes the dirty registers back.
// Slots fill in the order their registers are first touched; the cache is created on first use
// and freed by devClose.
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/regaccess.h"

namespace {

constexpr uint32_t DirtyBit = 0x80000000u;
constexpr uint32_t AddressBits = 0x7FFFFFFFu;

RegisterCache* cacheOf(DeviceHandle* handle)
{
    if (handle->registerCache == nullptr) {
        handle->registerCache = new RegisterCache{};
    }
    return handle->registerCache;
}

}  // namespace

uint32_t regCacheFind(DeviceHandle* handle, uint32_t address)
{
    RegisterCache* cache = cacheOf(handle);
    for (uint32_t slot = 0; slot < cache->count && slot < RegCacheSlots; ++slot) {
        if ((cache->entries[slot].addressAndDirty & AddressBits) == address) {
            return slot;
        }
    }
    return RegCacheSlots;
}

void regCacheStore(DeviceHandle* handle, uint32_t slot, uint32_t dirty, uint32_t address, uint32_t value)
{
    RegisterCache* cache = cacheOf(handle);
    uint32_t dirtyBit = dirty != 0 ? DirtyBit : 0;
    if (slot < RegCacheSlots) {
        RegisterCacheEntry& entry = cache->entries[slot];
        entry.addressAndDirty = (entry.addressAndDirty & AddressBits) | dirtyBit;
        entry.value = value;
        return;
    }
    // Any slot number past the table means "not cached": append while there is room.
    if (cache->count < RegCacheSlots) {
        cache->entries[cache->count] = {(address & AddressBits) | dirtyBit, value};
        ++cache->count;
    }
}

void regCacheReset(DeviceHandle* handle)
{
    if (handle->cacheMode == 0) {
        return;
    }
    cacheOf(handle)->count = 0;
}

void regCacheFlush(DeviceHandle* handle)
{
    if (handle->cacheMode == 0 || handle->registerCache == nullptr) {
        return;
    }
    RegisterCache* cache = handle->registerCache;
    for (uint32_t slot = 0; slot < cache->count && slot < RegCacheSlots; ++slot) {
        RegisterCacheEntry& entry = cache->entries[slot];
        if ((entry.addressAndDirty & DirtyBit) != 0) {
            pluginApi.HW_Write32(handle->adapter, handle->busAddress, entry.addressAndDirty & AddressBits,
                                 entry.value);
            entry.addressAndDirty &= AddressBits;
        }
    }
}
