// The PHY firmware's debug buffer, read one chunk per call, and the clause-45 accesses it is built on.
// The buffer's registers (MMD 0x0A) are reached through the indirect window 1E.C47C-C47F and its data
// through the PHY-memory window 1E.0200-0205, both driven here with their own polling rules.
#pragma once

#include <cstdint>

#include "kv/device.h"

// How one call reaches the PHY: through the plug-in's HW_Read/HW_Write, or through the MAC's own
// MDIO master (the caller holds hardware semaphore 0 for the whole call).
enum PhyRoute : int {
    PhyRoutePlugin = 0,
    PhyRouteMac = 1,
};

// A debug-buffer step failed (0A.0041-004B), an indirect access failed or timed out.
constexpr int DbgBufferStepFailed = 69;
constexpr int IndirectFailed = 99;
// The largest chunk one call hands over.
constexpr uint32_t DbgBufferChunkLimit = 2048;

// One chunk of the debug buffer into buffer (at least limit bytes). count: the bytes placed there (0
// when the call failed before the PHY-memory read began); overflow: 1 when the firmware lost data.
int phyDbgBufferReadOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count, uint32_t* overflow,
                        int route);
// The MAC route inside hardware semaphore 0 (not acquired: the semaphore's code, count 0, nothing
// touched, no message), and the plug-in route without a semaphore.
int phyDbgBufferReadMacOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count,
                           uint32_t* overflow);
int phyDbgBufferReadPluginOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count,
                              uint32_t* overflow);

// length bytes of PHY memory from address, in address order.
int phyMemReadOld(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length, int route);
// One access to a register of another MMD through the indirect window.
int phyIndirectReadOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value, int route);
int phyIndirectWriteOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value, int route);
// One clause-45 access through the plug-in (MMDs 0x0A and 0x1B through the indirect window); a
// failure prints the plug-in's error text.
int phyRegReadPluginOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value);
int phyRegWritePluginOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value);
