// Opening and closing adapters, and closing the plug-in. The default adapter follows every open;
// closing it moves it to the lowest adapter still open.
#include <cstring>

#include "diag_internal.h"

// Returns 1 both for a fresh open and for an adapter that was already open. In the second case
// error code 1 is set, so the return value alone does not tell the two apart.
int HW_OpenAdapter(uint32_t adapter)
{
    if (adapters.count == 0) {
        failLogged("No adapters present to open in HW_OpenAdapter()");
        return 0;
    }
    if (adapter >= adapters.count) {
        failLogged("Attempting to reference a non-existant adapter in HW_OpenAdapter()");
        return 0;
    }
    AdapterName& name = adapters.names[adapter];
    if (name.opened != 0) {
        setError(1, "Device is already opened in HW_OpenAdapter()");
        HW_Log(LogError, CatInterface, "Device %i is already opened in HW_OpenAdapter()", static_cast<int>(adapter));
        return 1;
    }
    DEVICE_INFO* record = nullptr;
    // The device is looked up by the enumeration index that HW_Initialize saved in the name entry,
    // not by the adapter number.
    int status = getDeviceInfo(static_cast<uint32_t>(name.driverIndex), &record);
    if (status != 0) {
        failWithStatus("Unable to get Nth device in HW_OpenAdapter()", static_cast<uint32_t>(status));
        return 0;
    }
    // If the device fails to open, the table is left untouched: the default, the record and the
    // opened flag keep their old values.
    status = openDevice(record);
    if (status != 0) {
        failWithStatus("Unable to initialize the adapter in HW_OpenAdapter().", static_cast<uint32_t>(status));
        return 0;
    }
    // Every successful open makes this adapter the default, even when another adapter was already
    // open and was the default.
    adapters.defaultAdapter = adapter;
    adapters.devices[adapter] = record;
    name.opened = 1;
    HW_Log(LogProgress, CatInterface, "Opened adapter %i: %s - corresponds to Adapter list ID %i, and marked as %i",
           static_cast<int>(adapter), name.name, name.driverIndex, name.opened);
    HW_Log(LogProgress, CatInterface, "  - handle 0x%p:", static_cast<void*>(record));
    // deviceOpened becomes 1 on the first open. HW_CloseAdapter clears it only when no adapter is
    // left open.
    if (adapters.deviceOpened == 0) {
        adapters.deviceOpened = 1;
        HW_Log(LogProgress, CatInterface, "This is the first device opened");
    }
    clearError();
    return 1;
}

int HW_Open(const char* deviceName)
{
    if (adapters.count == 0) {
        failLogged("No adapters present to open in HW_Open()");
        return 0;
    }
    // A null or empty name opens adapter 0.
    if (deviceName == nullptr || deviceName[0] == '\0') {
        HW_Log(LogError, CatInterface, "Opening default device in HW_Open()");
        return HW_OpenAdapter(0);
    }
    for (uint32_t i = 0; i < adapters.count; ++i) {
        // The match is exact and case-sensitive against the generated names, so a name must be
        // given exactly as HW_DeviceList shows it.
        if (std::strcmp(adapters.names[i].name, deviceName) == 0) {
            HW_Log(LogProgress, CatInterface, "Opening %s = adapter #%i in HW_Open()", deviceName, static_cast<int>(i));
            return HW_OpenAdapter(i);
        }
    }
    failLogged("Adapter not found in list in HW_Open()");
    return 0;
}

int HW_CloseAdapter(uint32_t adapter)
{
    // Closing an adapter that is out of range or already closed counts as success: it returns 1
    // with error code 1 set.
    if (adapters.count == 0 || adapter >= adapters.count || adapters.names[adapter].opened == 0) {
        setError(1, "Device is already closed in HW_CloseAdapter()");
        HW_Log(LogProgress, CatInterface, "Device %i is already closed in HW_CloseAdapter()", static_cast<int>(adapter));
        return 1;
    }
    // If the release fails, the adapter stays marked open and keeps its place as default.
    const int status = closeDevice(adapters.devices[adapter]);
    if (status != 0) {
        failWithStatus("Unable to release the adapter in HW_CloseAdapter()", static_cast<uint32_t>(status));
        return 0;
    }
    HW_Log(LogProgress, CatInterface, "Released adapter %i in HW_CloseAdapter()", static_cast<int>(adapter));
    adapters.names[adapter].opened = 0;
    // Example: adapters 0, 2 and 3 are open and 2 is the default. Closing 2 scans from 0 upward
    // and picks 0, the lowest adapter still open, not the next one higher.
    if (adapter == adapters.defaultAdapter) {
        HW_Log(LogProgress, CatInterface, "This - %d - was the first device", static_cast<int>(adapter));
        uint32_t next = 0;
        while (next < adapters.count && adapters.names[next].opened == 0) {
            ++next;
        }
        if (next < adapters.count) {
            adapters.defaultAdapter = next;
            const AdapterName& name = adapters.names[next];
            HW_Log(LogProgress, CatInterface,
                   "New default device is adapter %i: %s - corresponds to Adapter list ID %i, and marked as %i",
                   static_cast<int>(next), name.name, name.driverIndex, name.opened);
        } else {
            HW_Log(LogProgress, CatInterface, "There are no other devices open");
            // With nothing open, the default goes back to 0 and deviceOpened to 0, so
            // defaultAdapterDevice returns null.
            adapters.defaultAdapter = 0;
            adapters.deviceOpened = 0;
        }
    }
    clearError();
    return 1;
}

void HW_Close(void)
{
    if (adapters.initialized == 0) {
        HW_Log(LogError, CatInterface, "Close uninitialized module");
        return;
    }
    HW_Log(LogProgress, CatInterface, "Freeing the adapter list HW_FilteredAdaptersFound %d",
           static_cast<int>(adapters.count));
    // Each open adapter is closed in turn. The result of HW_CloseAdapter is not checked here, so a
    // failed release does not stop the teardown.
    for (uint32_t i = 0; i < adapters.count; ++i) {
        HW_Log(LogProgress, CatInterface, "Adapter %d: %s", static_cast<int>(i), adapters.names[i].name);
        if (adapters.names[i].opened != 0) {
            HW_CloseAdapter(i);
        }
    }
    HW_Log(LogProgress, CatInterface, "Freeing the block read arrays list");
    freeBlockQueues();
    HW_Log(LogProgress, CatInterface, "Freeing the adaptor list storage space");
    // From here on, HW_DeviceList returns null.
    adapters.namesCreated = false;
    HW_Log(LogProgress, CatInterface, "Restoring the global variables to their pristine state");
    adapters.deviceOpened = 0;
    adapters.defaultAdapter = 0;
    for (DEVICE_INFO*& device : adapters.devices) {
        device = nullptr;
    }
    adapters.count = 0;
    // Clearing initialized lets HW_Initialize run again after the close.
    adapters.initialized = 0;
    clearError();
    HW_Log(LogProgress, CatInterface, "Exiting from Driver in HW_Close()");
    // Cleanup runs last, after every adapter has been released.
    Cleanup();
}
