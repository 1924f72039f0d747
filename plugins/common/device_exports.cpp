// The device-level exports over the interface object. Those the library calls while it opens or
// lists devices record failures silently (the library prints HW_Error itself); the others print.
#include "adapter_tables.h"
#include "backend_guard.h"
#include "brisklink_layer.h"

int HW_Initialize(void)
{
    // The flag is cleared first, so failures from before this initialization no longer show in
    // HW_Fail. The last text stays readable through HW_Error.
    clearFailFlag();
    HW_InitializeDelegations();
    HW_InitializeClause22();
    // Zero on a throw.
    return guarded(Silent, 0, [] { return HW_Interface_Object.initialize(); });
}

int HW_NumberOfDevices(void)
{
    return guarded(Silent, 0, [] { return HW_Interface_Object.numberOfDevices(); });
}

char** HW_DeviceList(void)
{
    return guarded(Silent, static_cast<char**>(nullptr), [] { return HW_Interface_Object.deviceList(); });
}

const char* HW_Device(uint32_t adapter)
{
    return guarded(Silent, static_cast<const char*>(nullptr), [=] { return HW_Interface_Object.device(adapter); });
}

const char* HW_Device_FullName(uint32_t adapter)
{
    // This returns the same string as HW_Device; the object has only the one name query.
    return guarded(Silent, static_cast<const char*>(nullptr), [=] { return HW_Interface_Object.device(adapter); });
}

const char* HW_Device_Revision(uint32_t adapter)
{
    (void)adapter;
    // Always null: the object offers no revision query.
    return nullptr;
}

int HW_Open(const char* deviceName)
{
    int opened = 0;
    try {
        opened = HW_Interface_Object.open(deviceName);
    } catch (...) {
        // A throw returns 0 and leaves the default adapter unchanged.
        reportCaughtException(Silent);
        return 0;
    }
    // This also runs when open returns 0 without throwing. These two calls print on failure,
    // although HW_Open is otherwise silent.
    HW_SetDefaultAdapter(HW_DeviceNumber(deviceName));
    return opened;
}

void HW_Close(void)
{
    guardedVoid(Silent, [] { HW_Interface_Object.close(); });
}

int HW_OpenAdapter(uint32_t adapter)
{
    return guarded(Silent, 0, [=] { return HW_Interface_Object.openAdapter(adapter); });
}

int HW_CloseAdapter(uint32_t adapter)
{
    return guarded(Silent, 0, [=] { return HW_Interface_Object.closeAdapter(adapter); });
}

uint32_t HW_DeviceNumber(const char* deviceName)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.deviceNumber(deviceName); });
}

uint32_t HW_GetDefaultAdapter(void)
{
    return guarded(Print, 0u, [] { return HW_Interface_Object.defaultAdapter(); });
}

int HW_SetDefaultAdapter(uint32_t adapter)
{
    return guarded(Print, 0, [=] { return HW_Interface_Object.setDefaultAdapter(adapter); });
}

void HW_SetDeviceParameters(uint32_t adapter, uint32_t parameterId, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.setDeviceParameters(adapter, parameterId, value); });
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t parameterId)
{
    return guarded(Print, 0u, [=] {
        // The object's int is converted to unsigned, so -1 arrives as 0xFFFFFFFF. A throw gives 0.
        return static_cast<uint32_t>(HW_Interface_Object.getDeviceParameters(adapter, parameterId));
    });
}
