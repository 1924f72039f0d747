// Register services that halvedor's library carries beside its capture: the NWL register mailbox,
// the firmware-memory mailbox under hardware semaphore 2, the MAC firmware buffer announced through
// 0x320-0x330, the request handshake through 0x328/0x32C and the wait on the PHY's
// processor-intensive bit. No program of the suite calls them.
#pragma once

#include <cstdint>

#include "kv/device.h"

constexpr int NwlAddressRefused = 70;
constexpr int NwlMailboxFailed = 71;
constexpr int ServiceFailed = 69;
constexpr int ProcessorBusyTimeout = 111;
constexpr uint32_t NwlLastAddress = 0x1FFF;

// One NWL register (0 to 0x1FFF) under hardware semaphore 1: 0, 70, 71 (read only) or the
// semaphore's code.
int nwlRegReadOld(DeviceHandle* handle, uint32_t address, uint32_t* value);
int nwlRegWriteOld(DeviceHandle* handle, uint32_t address, uint32_t value);

// count dwords of firmware memory from a byte address under hardware semaphore 2: 0, 69 or the
// semaphore's code.
int fwMemReadOld(DeviceHandle* handle, uint32_t address, uint32_t* dwords, uint32_t count);
int fwMemWriteOld(DeviceHandle* handle, uint32_t address, const uint32_t* dwords, uint32_t count);

// The data the MAC firmware announced, at most limit bytes (whole dwords) into buffer: 0 with count
// and overflow, or 69 (a request pending, or none made: this call makes it).
int macFwBufferReadOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count, uint32_t* overflow);

// Hands the firmware values A and B and waits up to 1 s for it to take them: 0 or 69.
int macFwRequestOld(DeviceHandle* handle, uint32_t valueA, uint32_t valueB);

// Waits up to 2 s for the PHY firmware's processor-intensive bit (1E.C831 bit 15) to clear: 0 or 111.
int phyProcessorIntensiveWaitOld(DeviceHandle* handle);
