// The eFuse array (192 one-time-programmable dwords): reading through the eFuse mailbox or the shadow
// registers, the programming power ramp, burning bits, and the ".mem"/".mask" configuration files.
#pragma once

#include <cstdint>

#include "kv/device.h"

constexpr uint32_t EfuseDwords = 192;
// Ramp order of the programming power (VDDQ) level, off to full: each step changes one bit of the
// 5-bit level.
constexpr uint32_t EfuseVddqLevels[] = {0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18};
constexpr int EfuseVddqLevelCount = sizeof EfuseVddqLevels / sizeof EfuseVddqLevels[0];

// Element k of a buffer or of a burn's words is dword first + k. 0 or StatusEfuseTimeout.
int efuseRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count);
int efuseMailboxRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count);
int efuseShadowRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count);
// Programming power (VDDQ): on clears the power-down bit and ramps up; off ramps down and sets it.
void efusePowerSet(DeviceHandle* handle, uint32_t on);
void efusePowerRamp(DeviceHandle* handle, uint32_t up);
// Burns every bit that is 1 in the words, lowest dword and bit first. The caller switches the power.
int efuseBurn(DeviceHandle* handle, const uint32_t* words, uint32_t first, uint32_t count);

// Whether the bits of value under mask can be burned over the current dword: a wanted 0 where a 1 is
// burned cannot. StatusOk, or the refusal printed (the dword, its value and the value asked for) and
// StatusDataError.
int efuseBurnableCheck(uint32_t dword, uint32_t current, uint32_t value, uint32_t mask);

// A dword of a configuration file: mask bit 1 means that bit of the value is given.
struct EfuseMaskEntry {
    uint32_t value;
    uint32_t mask;
};
using EfuseMemEntry = EfuseMaskEntry;

// 0, StatusBadArgument (after printing where and why) or StatusFileOpen.
int efuseMemFileParse(const char* path, EfuseMemEntry entries[EfuseDwords]);
int efuseMaskFileParse(const char* path, EfuseMaskEntry entries[EfuseDwords]);

// The PHY's check value over fuse bytes 0-127 (bytes skip to skip + 7 counted as 0).
uint16_t efuseCrc16(const uint32_t* dwords, uint32_t skip);
