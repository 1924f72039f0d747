// Hardware semaphores and the MSM window under semaphore 1.
#include <cstdio>

#include "kv/hwsem.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"

int semTryAcquire(DeviceHandle* handle, uint32_t semaphore)
{
    // semAcquire treats any nonzero value of this register read as the semaphore being held.
    return static_cast<int>(glbSemaphoreGet(handle, semaphore));
}

int semAcquire(DeviceHandle* handle, uint32_t semaphore)
{
    // Polls with no pause until the semaphore is acquired or more than 999999 timeNowUs units have
    // passed.
    const uint64_t start = timeNowUs();
    for (;;) {
        if (semTryAcquire(handle, semaphore)) {
            return StatusOk;
        }
        if (timeNowUs() - start > 999999) {
            return StatusSemaphoreTimeout;
        }
    }
}

void semRelease(DeviceHandle* handle, uint32_t semaphore)
{
    // Releasing writes 1 to the semaphore's register.
    glbSemaphoreSet(handle, 1, semaphore);
}

namespace {

int acquireMsm(DeviceHandle* handle)
{
    int status = semAcquire(handle, HwSemaphoreMsm);
    if (status != StatusOk) {
        std::printf("Couldn't acquire MSM semaphore\n");
        std::printf("Power cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n");
    }
    return status;
}

}  // namespace

// An address the window cannot take is refused before semaphore 1 is taken.
int msmReadLocked(DeviceHandle* handle, uint32_t msmAddress, uint32_t* value)
{
    // Bad addresses are refused before the semaphore is taken, so a refusal never leaves it held.
    if (!msmAddressFits(msmAddress)) {
        return StatusBadArgument;
    }
    int status = acquireMsm(handle);
    if (status != StatusOk) {
        return status;
    }
    *value = msmRegRead(handle, msmAddress);
    // Every call takes and releases the semaphore around a single access, so a read followed by a
    // write is not one locked step.
    semRelease(handle, HwSemaphoreMsm);
    return StatusOk;
}

int msmWriteLocked(DeviceHandle* handle, uint32_t msmAddress, uint32_t value)
{
    if (!msmAddressFits(msmAddress)) {
        return StatusBadArgument;
    }
    int status = acquireMsm(handle);
    if (status != StatusOk) {
        return status;
    }
    msmRegWrite(handle, msmAddress, value);
    semRelease(handle, HwSemaphoreMsm);
    return StatusOk;
}
