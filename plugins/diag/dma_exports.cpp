// The DMA-memory and interrupt exports over the driver layer, by adapter.
#include <cstdint>

#include "diag_internal.h"

namespace {

// Returned by HW_GetPhysicalAddress in place of a bus address when the adapter is unusable or the
// pointer is not a region's start.
constexpr uint64_t NoBusAddress = ~0ull;

// Gives the adapter's record only when adapterCheck reports it usable, and null otherwise; every
// export below except HW_NonPythonRequestInterrupt starts here.
DEVICE_INFO* usableRecord(uint32_t adapter, const char* functionName)
{
    return adapterCheck(adapter, functionName) == AdapterUsable ? adapters.devices[adapter] : nullptr;
}

}  // namespace

void* HW_AllocateSharedMemory(uint32_t adapter, uint32_t size)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_AllocateSharedMemory");
    if (record == nullptr) {
        return nullptr;
    }
    // Allocation also needs deviceOpened to be non-zero; otherwise the failure is recorded in the
    // error state and logged.
    if (adapters.deviceOpened == 0) {
        failLogged("Cannot open any devices to allocate shared memory.");
        return nullptr;
    }
    void* address = nullptr;
    // Every failure of the driver layer, including a region smaller than size, is reported with
    // this one message.
    if (allocateSharedMemory(record, size, &address) != 0) {
        failLogged("Cannot allocate memory block. All block are busy.");
        return nullptr;
    }
    return address;
}

uint64_t HW_GetPhysicalAddress(uint32_t adapter, void* memory)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_GetPhysicalAddress");
    if (record == nullptr) {
        return NoBusAddress;
    }
    // Only the exact start address of a region matches; a pointer into its middle yields
    // NoBusAddress.
    const MemRegion* region = getBlockByAddr(record, memory);
    return region != nullptr ? region->busAddress : NoBusAddress;
}

void* HW_GetVirtualAddress(uint32_t adapter, uint64_t busAddress)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_GetVirtualAddress");
    if (record == nullptr) {
        return nullptr;
    }
    // Finds the region whose bus range holds the address, so an address inside a region works as
    // well as its start.
    const MemRegion* region = getBlockByPAddr(record, busAddress);
    if (region == nullptr) {
        return nullptr;
    }
    // The offset into the bus range is the offset into the mapping: a region at bus 0x1000 mapped
    // at M turns address 0x1010 into M + 0x10.
    return static_cast<char*>(region->mapped) + (busAddress - region->busAddress);
}

uint32_t HW_GetBufSize(uint32_t adapter, void* address)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_GetBufSize");
    if (record == nullptr) {
        return 0;
    }
    const MemRegion* region = getBlockByAddr(record, address);
    // realSize is what the driver gave, which is at least the size asked for and can be larger; 0
    // means no such buffer.
    return region != nullptr ? region->realSize : 0;
}

void HW_FreeSharedMemory(uint32_t adapter, void* memory)
{
    HW_Log(LogDetail, CatInterface, "--> %s", "HW_FreeSharedMemory");
    DEVICE_INFO* record = usableRecord(adapter, "HW_FreeSharedMemory");
    if (record == nullptr) {
        HW_Log(LogDetail, CatInterface, "<-- %s", "HW_FreeSharedMemory");
        return;
    }
    if (adapters.deviceOpened == 0) {
        setError(1, "Cannot open any devices to free shared memory.");
        HW_Log(LogDetail, CatInterface, "%s", HW_ErrorMessage);
        return;
    }
    // A null memory frees every region of the adapter; a pointer that is not a region's start
    // frees nothing.
    freeSharedMemory(record, memory);
    HW_Log(LogDetail, CatInterface, "<-- %s", "HW_FreeSharedMemory");
}

uint32_t HW_GetAccessibleInterrupts(uint32_t adapter, uint32_t unused, uint32_t* interruptType)
{
    (void)unused;
    DEVICE_INFO* record = usableRecord(adapter, "HW_GetAccessibleInterrupts");
    if (record == nullptr) {
        return 0;
    }
    if (interruptType != nullptr) {
        *interruptType = record->interruptType;
    }
    // The record's vector count, which is 0 when the adapter is unusable.
    return record->vectors;
}

uint32_t HW_RequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout, uint64_t* result0,
                             uint64_t* result1, uint64_t* result2)
{
    (void)unused;
    DEVICE_INFO* record = usableRecord(adapter, "HW_RequestInterrupt");
    if (record == nullptr) {
        return 0;
    }
    uint32_t status = 0;
    // status stays 0 when the request fails and also when the driver's time-out ends it, because
    // askInterrupt then returns 0 without writing status.
    if (askInterrupt(record, vector, timeout, result0, result1, result2, &status) != 0) {
        failLogged("Cannot receive interrupt request.");
    }
    return status;
}

// Its own checks, without log lines.
uint32_t HW_NonPythonRequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                                      uint64_t* result0, uint64_t* result1, uint64_t* result2)
{
    (void)unused;
    // These checks set the error state but log nothing, and a present but unopened adapter sets
    // flag 2 rather than 1.
    if (adapters.count == 0) {
        setError(1, "No adapters present to write");
        return 0;
    }
    if (adapter >= adapters.count) {
        setError(1, "Attempting to reference a non-existant adapter");
        return 0;
    }
    if (adapters.names[adapter].opened == 0) {
        setError(2, "Adapter present but not opened");
        return 0;
    }
    uint32_t status = 0;
    if (noPythonAskInterrupt(adapters.devices[adapter], vector, timeout, result0, result1, result2, &status) != 0) {
        setError(1, "Cannot receive interrupt request.");
    }
    return status;
}

void HW_CancelRequests(uint32_t adapter)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_CancelRequests");
    if (record == nullptr) {
        return;
    }
    if (cancelInterruptRequests(record) != 0) {
        failLogged("Cannot cancel interrupt requests.");
        return;
    }
    HW_Log(LogProgress, CatInterface, "Cancel all interrupt requests");
}
