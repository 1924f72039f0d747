// Hardware semaphores (bit 0 of MAC register 0x3A0 + 4n: a read of 1 acquires, writing 1 releases)
// and the MSM window access under semaphore 1.
#pragma once

#include <cstdint>

#include "kv/device.h"

enum HwSemaphore : uint32_t {
    HwSemaphoreMdio = 0,   // guards the MAC MDIO master
    HwSemaphoreMsm = 1,    // guards MSM window 1
};

// 1 when this very read acquired the semaphore, else 0.
int semTryAcquire(DeviceHandle* handle, uint32_t semaphore);
// Tries back to back for up to 1 s; 0 or StatusSemaphoreTimeout.
int semAcquire(DeviceHandle* handle, uint32_t semaphore);
void semRelease(DeviceHandle* handle, uint32_t semaphore);

// One MSM register through window 1 while holding semaphore 1; 0, the semaphore's time-out, or
// StatusBadArgument (61) for an address the window cannot take (msmAddressFits), before the semaphore.
int msmReadLocked(DeviceHandle* handle, uint32_t msmAddress, uint32_t* value);
int msmWriteLocked(DeviceHandle* handle, uint32_t msmAddress, uint32_t value);
