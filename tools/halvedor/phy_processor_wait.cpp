// The wait on the PHY firmware's processor-intensive flag, 1E.C831 bit 15, through the plug-in.
#include <cstdio>

#include "kv/status.h"
#include "kv/util.h"
#include "phy_dbg_buffer.h"
#include "services.h"

namespace {

constexpr uint32_t FlagMmd = 0x1E;
constexpr uint32_t FlagRegister = 0xC831;
constexpr uint16_t ProcessorIntensive = 0x8000;
constexpr uint64_t WaitBudgetUs = 2000000;

// A read that failed never counts as the flag cleared.
bool flagClear(DeviceHandle* handle)
{
    uint16_t value = 0;
    return phyRegReadPluginOld(handle, FlagMmd, FlagRegister, &value) == StatusOk && (value & ProcessorIntensive) == 0;
}

}  // namespace

int phyProcessorIntensiveWaitOld(DeviceHandle* handle)
{
    sleepUs(1);
    const uint64_t start = timeNowUs();
    uint16_t ignored = 0;
    phyRegReadPluginOld(handle, FlagMmd, FlagRegister, &ignored);
    while (!flagClear(handle) && timeNowUs() - start <= WaitBudgetUs) {
        sleepUs(1000);
    }
    if (flagClear(handle)) {
        return StatusOk;
    }
    std::printf("\nTimed out waiting for processor intensive bit (1E.C831.F) to clear!");
    return ProcessorBusyTimeout;
}
