// Device parameters: the hot-unplug and 64-bit access settings of a record and the MDIO engine's
// field descriptions (ids 4 to 21).
#include "diag_internal.h"

namespace {

constexpr uint32_t NoParameter = 0xFFFFFFFF;

// The record a parameter call works on: an open adapter's, or that of an adapter present but not
// opened. Null (after the message of the check or of the lookup) otherwise.
DEVICE_INFO* parameterRecord(uint32_t adapter, const char* functionName, bool set)
{
    switch (adapterCheck(adapter, functionName)) {
    case AdapterUsable:
        return adapters.devices[adapter];
    case AdapterNotOpen: {
        const int driverIndex = adapters.names[adapter].driverIndex;
        DEVICE_INFO* record = nullptr;
        if (getDeviceInfo(static_cast<uint32_t>(driverIndex), &record) != 0) {
            if (set) {
                HW_Log(LogError, CatInterface, "Adapter %i doesn't accessible", driverIndex);
            } else {
                HW_Log(LogError, CatInterface, "Adapter %i is inaccessible", driverIndex);
            }
            return nullptr;
        }
        return record;
    }
    default:
        return nullptr;
    }
}

}  // namespace

void HW_SetDeviceParameters(uint32_t adapter, uint32_t parameterId, uint32_t value)
{
    DEVICE_INFO* record = parameterRecord(adapter, "HW_SetDeviceParameters", true);
    if (record == nullptr) {
        return;
    }
    if (parameterId == 1) {
        SetHotunplugParams(record, value);
    } else if (parameterId == 2) {
        SetMemAccess64(record, value != 0);
    } else if (parameterId >= 4 && parameterId <= 21) {
        SetMdioDeviceParameters(record, parameterId, value);
    }
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t parameterId)
{
    DEVICE_INFO* record = parameterRecord(adapter, "HW_GetDeviceParameters", false);
    if (record == nullptr) {
        return NoParameter;
    }
    switch (parameterId) {
    case 1:
        return GetHotunplugParams(record);
    case 2:
        return GetMemAccess64(record) ? 1 : 0;
    case 3:
        return static_cast<uint32_t>(GetRefCounter(record));
    case 17:
        return GetMdioParameter(record, parameterId);
    default:
        return NoParameter;
    }
}
