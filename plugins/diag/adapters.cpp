// The adapter table: initialization from the enumerated devices, adapter names and numbers, the
// default adapter, and the gate that every function taking an adapter number passes.
#include <cstdio>
#include <cstring>

#include "diag_internal.h"

// The one table all these files share. Only entries below count describe real devices; after
// createNames, the entries beyond count keep the placeholder name.
AdapterTable adapters;

namespace {

// Has the same shape as a generated name, padded with two trailing spaces, and fills every entry
// until a device replaces it.
constexpr const char* Placeholder = "Device:FFFF-FFF:FF.F  ";

// The adapter's name from its device record: device id, bus, slot and function, each masked to its
// field so that the name always has its 20 characters.
void fillName(AdapterName* name, const DEVICE_INFO* record)
{
    // Example: deviceId 0x1234 and pciLocation 0x030201 give bus 0x01, slot 0x02 and function 3,
    // producing "Device:1234-001:02.3". The literal 0 before the bus makes that field three digits
    // wide.
    const uint32_t location = record->pciLocation;
    std::snprintf(name->name, sizeof name->name, "Device:%04X-0%02X:%02X.%X", record->deviceId & 0xFFFF,
                  location & 0xFF, (location >> 8) & 0xFF, (location >> 16) & 0xF);
    // HW_OpenAdapter later passes this index back to getDeviceInfo, and adapterRecord passes it to
    // findDevice.
    name->driverIndex = static_cast<int8_t>(record->index);
    name->opened = 0;
}

void createNames()
{
    for (uint32_t i = 0; i < MaxAdapters; ++i) {
        std::snprintf(adapters.names[i].name, sizeof adapters.names[i].name, "%s", Placeholder);
        adapters.names[i].driverIndex = -1;
        adapters.names[i].opened = 0;
        // nameList points into names rather than holding copies, so names filled in later show
        // through HW_DeviceList without any copy.
        adapters.nameList[i] = adapters.names[i].name;
    }
    adapters.namesCreated = true;
}

// Undoes a failed initialization: nothing it allocated or enumerated stays behind.
void abandonInitialization()
{
    // initialized is never set before a failure, so a later retry of HW_Initialize is not refused.
    freeBlockQueues();
    adapters.namesCreated = false;
    adapters.count = 0;
    Cleanup();
}

}  // namespace

AdapterCheck adapterCheck(uint32_t adapter, const char* functionName)
{
    // There are three outcomes. No adapters, or a number out of range, gives AdapterUnusable with
    // error code 1. An adapter that exists but is closed gives AdapterNotOpen with error code 2,
    // logged at progress level rather than as an error.
    if (adapters.count == 0) {
        setErrorf(1, "No adapters present to write to in %s()", functionName);
        HW_Log(LogError, CatInterface, "%s", HW_ErrorMessage);
        return AdapterUnusable;
    }
    if (adapter < adapters.count) {
        if (adapters.names[adapter].opened != 0) {
            return AdapterUsable;
        }
        setErrorf(2, "Adapter present but not opened in %s()", functionName);
        HW_Log(LogProgress, CatInterface, "Adapter %i present but not opened in %s()", static_cast<int>(adapter),
               functionName);
        return AdapterNotOpen;
    }
    setErrorf(1, "Attempting to reference a non-existant adapter in %s()", functionName);
    HW_Log(LogError, CatInterface, "Attempting to reference a non-existant adapter (%i) in %s()",
           static_cast<int>(adapter), functionName);
    return AdapterUnusable;
}

int checkAdapterNumber(uint32_t adapter, uint32_t unused, const char* functionName)
{
    (void)unused;
    // A null function name becomes an empty string for the message, and the second argument is
    // ignored. Only AdapterUsable gives 1.
    return adapterCheck(adapter, functionName != nullptr ? functionName : "") == AdapterUsable ? 1 : 0;
}

DEVICE_INFO* adapterRecord(uint32_t adapter)
{
    if (adapter >= adapters.count) {
        return nullptr;
    }
    // An adapter that was opened keeps its record here. Otherwise the record is found by the saved
    // enumeration index, so a closed adapter can still yield a record.
    if (adapters.devices[adapter] != nullptr) {
        return adapters.devices[adapter];
    }
    return findDevice(static_cast<uint32_t>(adapters.names[adapter].driverIndex));
}

DEVICE_INFO* defaultAdapterDevice()
{
    const uint32_t adapter = adapters.defaultAdapter;
    // Returns null whenever nothing is open or the default is closed, for example right after the
    // last adapter is closed.
    if (adapters.deviceOpened == 0 || adapter >= adapters.count || adapters.names[adapter].opened == 0) {
        return nullptr;
    }
    return adapters.devices[adapter];
}

int HW_Initialize(void)
{
    HW_Log(LogProgress, CatInterface, "Starting initialization");
    // A second call fails without touching any state, so HW_Close has to run before initializing
    // again.
    if (adapters.initialized != 0) {
        failLogged("Attempting re-initialize in HW_Initialize()");
        return 0;
    }
    const int status = driverControlInitialization();
    if (status != 0) {
        char text[DIAG_ERROR_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "Failed to initialize driver in HW_Initialize() 0x%08X",
                      static_cast<uint32_t>(status));
        failWithStatus(text, static_cast<uint32_t>(status));
        abandonInitialization();
        return 0;
    }
    const uint32_t devices = getDeviceCount();
    if (devices == 0) {
        failLogged("Cannot find devices in HW_Initialize()");
        adapters.initialized = 0;
        abandonInitialization();
        return 0;
    }
    if (!createBlockQueues()) {
        failLogged("Cannot allocate the block queues in HW_Initialize()");
        abandonInitialization();
        return 0;
    }
    createNames();
    // count grows only as names are filled in, and a failure partway through the loop resets it to
    // 0 through abandonInitialization.
    adapters.count = 0;
    for (uint32_t i = 0; i < devices; ++i) {
        DEVICE_INFO* record = nullptr;
        if (getDeviceInfo(i, &record) != 0) {
            failWithStatus("Cannot get device information for device in HW_Initialize()", 0xFFFFFFFF);
            abandonInitialization();
            return 0;
        }
        // The check comes before the fill, so exactly MaxAdapters devices fit. One more device
        // fails the whole initialization.
        if (adapters.count == MaxAdapters) {
            failLogged("We have exceeded the allowable number of adapters in HW_Initialize()");
            abandonInitialization();
            return 0;
        }
        fillName(&adapters.names[adapters.count], record);
        ++adapters.count;
    }
    HW_Log(LogProgress, CatInterface, "%i adapters found in HW_Initialize():", static_cast<int>(adapters.count));
    for (uint32_t i = 0; i < adapters.count; ++i) {
        const AdapterName& name = adapters.names[i];
        HW_Log(LogProgress, CatInterface, "  %i: %s - corresponds to Adapter list ID %i, and marked as %i",
               static_cast<int>(i), name.name, name.driverIndex, name.opened);
    }
    // Initialization opens nothing: every adapter starts closed until HW_Open or HW_OpenAdapter is
    // called.
    adapters.deviceOpened = 0;
    adapters.initialized = 1;
    clearError();
    return 1;
}

int HW_NumberOfDevices(void)
{
    return static_cast<int>(adapters.count);
}

char** HW_DeviceList(void)
{
    // Returns null before initialization and after HW_Close.
    return adapters.namesCreated ? adapters.nameList : nullptr;
}

const char* HW_Device(uint32_t adapter)
{
    // Unlike adapterCheck, this only needs the adapter to exist, not to be open.
    if (adapter >= adapters.count) {
        failLogged("Attempting to reference a non-existant adapter in HW_Device()");
        return nullptr;
    }
    clearError();
    return adapters.names[adapter].name;
}

// An exact match; a success clears the error, so that a stale failure cannot fail the open that
// follows.
uint32_t HW_DeviceNumber(const char* deviceName)
{
    for (uint32_t i = 0; deviceName != nullptr && i < adapters.count; ++i) {
        if (std::strcmp(adapters.names[i].name, deviceName) == 0) {
            clearError();
            return i;
        }
    }
    failLogged("Attempting to reference a non-existant device name in HW_DeviceNumber()");
    // 0xFFFFFFFF fails the range checks of the functions that take an adapter number, so passing
    // it on fails cleanly.
    return 0xFFFFFFFF;
}

uint32_t HW_GetDefaultAdapter(void)
{
    // Returns the stored number even when nothing is open, which is then 0.
    return adapters.defaultAdapter;
}

int HW_SetDefaultAdapter(uint32_t adapter)
{
    if (adapter >= adapters.count) {
        failLogged("Attempting to set a non-existant adapter as default in HW_SetDefaultAdapter()");
        return 0;
    }
    // Only an open adapter can become the default, so defaultAdapterDevice finds a record while
    // that adapter stays open.
    if (adapters.names[adapter].opened == 0) {
        failLogged("Attempting to set a non-opened adapter as default in HW_SetDefaultAdapter()");
        return 0;
    }
    adapters.defaultAdapter = adapter;
    clearError();
    return 1;
}
