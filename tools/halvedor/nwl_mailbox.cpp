// The NWL register mailbox: 0x1100 takes the NWL address (bit 16 set starts a write of 0x1104), 0x1108
// shows the register read. Hardware semaphore 1 guards it.
#include <cstdio>

#include "halvedor/regmap.h"
#include "kv/hwsem.h"
#include "kv/regaccess.h"
#include "kv/status.h"
#include "services.h"

namespace {

constexpr uint32_t NwlSemaphore = 1;   // shared with the MSM window
constexpr uint32_t NwlReadData = 0x1108;
constexpr uint32_t NwlWriteCycle = 0x10000;

// The address check and the semaphore; StatusOk once the semaphore is held.
int begin(DeviceHandle* handle, uint32_t address)
{
    if (address > NwlLastAddress) {
        std::printf("Error: NWL registers only range from 0x0 to 0x1FFF. You entered 0x%08x\n", address);
        return NwlAddressRefused;
    }
    const int status = semAcquire(handle, NwlSemaphore);
    if (status != StatusOk) {
        std::printf("Couldn't acquire NWL semaphore\n");
        std::printf("Power cycle setup, or release NWL semaphore: writereg 0x3A4 0x1\n");
    }
    return status;
}

}  // namespace

int nwlRegReadOld(DeviceHandle* handle, uint32_t address, uint32_t* value)
{
    int status = begin(handle, address);
    if (status != StatusOk) {
        return status;
    }
    // The address may take a moment to show: read it twice, then write it once more.
    halvedorMap::pciReg1100Write(handle, address);
    uint32_t shown = halvedorMap::pciReg1100Read(handle);
    if (shown != address) {
        shown = halvedorMap::pciReg1100Read(handle);
    }
    if (shown != address) {
        halvedorMap::pciReg1100Write(handle, address);
        shown = halvedorMap::pciReg1100Read(handle);
    }
    if (shown != address) {
        std::printf("Error: NWL mailbox error! Trying to set address 0x%08x, but address still reads 0x%08x\n", address,
                    shown);
        status = NwlMailboxFailed;
    } else {
        *value = macRegRead(handle, NwlReadData);
    }
    semRelease(handle, NwlSemaphore);
    return status;
}

int nwlRegWriteOld(DeviceHandle* handle, uint32_t address, uint32_t value)
{
    const int status = begin(handle, address);
    if (status != StatusOk) {
        return status;
    }
    halvedorMap::pciReg1104Write(handle, value);
    halvedorMap::pciReg1100Write(handle, address | NwlWriteCycle);
    semRelease(handle, NwlSemaphore);
    return StatusOk;
}
