// The register access primitives: every access of the library and the tools to the controller's
// MAC-side registers ends in one of these. MAC registers go through the plug-in with the handle's
// adapter and bus selector; MSM registers through MSM window 1 (0x4400-0x4408) and the NCSI unit's
// MSM through window 2 (0xB004-0xB00C). No primitive reports a failure.
#pragma once

#include <cstdint>

#include "kv/device.h"

uint32_t macRegRead(DeviceHandle* handle, uint32_t address);
void macRegWrite(DeviceHandle* handle, uint32_t address, uint32_t value);
// (register & mask) >> shift; the mask is in register position.
uint32_t macBitRead(DeviceHandle* handle, uint32_t address, uint32_t mask, uint32_t shift);
// Read-modify-write: (old & ~mask) | ((value << shift) & mask).
void macBitWrite(DeviceHandle* handle, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value);

// 64-bit registers (never cached).
uint64_t macReg64Read(DeviceHandle* handle, uint32_t address);
void macReg64Write(DeviceHandle* handle, uint32_t address, uint64_t value);
uint64_t macBit64Read(DeviceHandle* handle, uint32_t address, uint64_t mask, uint32_t shift);
void macBit64Write(DeviceHandle* handle, uint32_t address, uint64_t mask, uint32_t shift, uint64_t value);

// MSM registers through window 1. MSM addresses are byte addresses of 32-bit registers up to 0x3FF
// (the window's command holds the dword index, address >> 2, in 8 bits; an unaligned address reaches
// the dword that holds it). A higher address leaves the window untouched: its read returns
// 0xFFFFFFFF, its write does nothing. msmAddressFits tells which addresses the windows take.
constexpr uint32_t MsmLastAddress = 0x3FF;
bool msmAddressFits(uint32_t msmAddress);
uint32_t msmRegRead(DeviceHandle* handle, uint32_t msmAddress);
void msmRegWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t value);
uint32_t msmBitRead(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift);
void msmBitWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift, uint32_t value);

// The NCSI unit's MSM registers through window 2.
uint32_t ncsiMsmRegRead(DeviceHandle* handle, uint32_t msmAddress);
void ncsiMsmRegWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t value);
uint32_t ncsiMsmBitRead(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift);
void ncsiMsmBitWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift, uint32_t value);

// Waits (at most eight polls with 1 us sleeps) for the window's busy bit to clear.
void msmWaitIdle(DeviceHandle* handle);
void ncsiMsmWaitIdle(DeviceHandle* handle);

// The per-handle write-back register cache, used while the handle's cacheMode is set: writes stay in
// the cache until regCacheFlush, except that with all slots taken by other registers a write goes
// straight to the device (and a read of an uncached register is not cached).
constexpr uint32_t RegCacheSlots = 512;
// The slot holding the register, or RegCacheSlots when it has none.
uint32_t regCacheFind(DeviceHandle* handle, uint32_t address);
void regCacheStore(DeviceHandle* handle, uint32_t slot, uint32_t dirty, uint32_t address, uint32_t value);
void regCacheReset(DeviceHandle* handle);
void regCacheFlush(DeviceHandle* handle);
