// brisklinkBB's device and adapter entries over the interface object. The entries the library calls
// while it lists and opens devices record failures silently; the others print them.
#include <string>

#include "brisklink_layer.h"
#include "device_entries.h"
#include "failure_guard.h"
#include "plugin_object.h"

namespace {

// Set by the first HW_Initialize, cleared by HW_Close.
bool initialised = false;

}  // namespace

// Delegation and clause-22 setup run once, before the interface object initializes; the guard
// answers 0 if initialize throws.
int HW_Initialize(void)
{
    if (initialised) {
        return 1;
    }
    // The flag is set before anything can fail, so a second call answers 1 even when the first
    // call's initialize answered 0.
    initialised = true;
    HW_InitializeDelegations();
    HW_InitializeClause22();
    return guarded(Silent, 0, [] { return HW_Interface_Object.initialize() ? 1 : 0; });
}

void HW_Close(void)
{
    // Clearing the flag before closing lets the next HW_Initialize run the whole sequence again,
    // whether or not close succeeds.
    initialised = false;
    guardedVoid(Print, [] { HW_Interface_Object.close(); });
}

int HW_NumberOfDevices(void)
{
    return guarded(Silent, 0, [] { return HW_Interface_Object.numberOfDevices(); });
}

char** HW_DeviceList(void)
{
    return guarded(Silent, static_cast<char**>(nullptr), [] { return HW_Interface_Object.deviceList(); });
}

// The copy of the name is the caller's: the plug-in never frees it.
const char* HW_Device(uint32_t adapter)
{
    return guarded(Silent, static_cast<const char*>(nullptr), [=] { return HW_Interface_Object.device(adapter); });
}

const char* HW_Device_FullName(uint32_t adapter)
{
    // Gives exactly what HW_Device gives; there is no separate full-name lookup.
    return HW_Device(adapter);
}

uint32_t HW_DeviceNumber(const char* deviceName)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.deviceNumber(deviceName, ""); });
}

int HW_Open(const char* deviceName)
{
    int opened = 0;
    // A direct try keeps a failed open from going on to change the default adapter; the failure is
    // recorded silently and answers 0.
    try {
        opened = HW_Interface_Object.open(deviceName);
    } catch (...) {
        reportCaughtException(Silent);
        return 0;
    }
    // Runs whenever open returned without throwing, whatever it answered, and makes the number of
    // the opened name the default adapter.
    HW_SetDefaultAdapter(HW_DeviceNumber(deviceName));
    return opened;
}

int HW_OpenAdapter(uint32_t adapter)
{
    return guarded(Print, 0, [=] { return HW_Interface_Object.openAdapter(adapter); });
}

int HW_CloseAdapter(uint32_t adapter)
{
    return guarded(Print, 0, [=] { return HW_Interface_Object.closeAdapter(adapter); });
}

uint32_t HW_GetDefaultAdapter(void)
{
    return guarded(Print, 0u, [] { return HW_Interface_Object.defaultAdapter(); });
}

int HW_SetDefaultAdapter(uint32_t adapter)
{
    return guarded(Print, 0, [=] { return HW_Interface_Object.setDefaultAdapter(adapter) ? 1 : 0; });
}

void HW_SetDeviceParameters(uint32_t adapter, uint32_t parameterId, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.setDeviceParameters(adapter, parameterId, value); });
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t parameterId)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.getDeviceParameters(adapter, parameterId); });
}

char* HW_DeviceByIp(const char* address)
{
    // Wrapping the text in std::string picks the interface's by-name lookup rather than the
    // by-adapter one that HW_Device uses.
    return guarded(Silent, static_cast<char*>(nullptr), [=] { return HW_Interface_Object.device(std::string(address)); });
}

void HW_BroadcastEnable(uint32_t phy, uint32_t enable)
{
    // Any nonzero enable switches broadcast on.
    guardedVoid(Print, [=] { HW_Interface_Object.setMdioPortBroadcast(static_cast<int>(phy), enable != 0); });
}

int KV_API_MDIO_MaxBlockOperations(void)
{
    // maxQueueSize is static, so no interface object state is consulted.
    return guarded(Print, 0, [] { return static_cast<int>(Beaglebone::HWInterface::maxQueueSize()); });
}

int HW_BlockReadQueueSize(void)
{
    // This is the same count that traced uses to decide how many fetch rows an execute writes.
    return guarded(Print, 0, [] { return static_cast<int>(HW_Interface_Object.blockReadQueueSize()); });
}
