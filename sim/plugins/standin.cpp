// A hardware-interface plug-in over the controller model. One source for every family: the build
// compiles it once per family with KV_STANDIN_FAMILY (1 PCI, 2 J3, 4 TCP, 5 DIAG), and each
// build defines exactly that family's set of exported functions. Every call writes one trace line
// "call NAME ARGS... [= RESULT]"; tests read those lines to see what the library asked for.
#include <brisklink_api.h>
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "standin_state.h"

// The BB family has none: its tests run brisklinkBB.so against stand-in boards.
#if !defined(KV_STANDIN_FAMILY) || KV_STANDIN_FAMILY < 1 || KV_STANDIN_FAMILY > 5 || KV_STANDIN_FAMILY == 3
#error "KV_STANDIN_FAMILY must be 1 (PCI), 2 (J3), 4 (TCP) or 5 (DIAG)"
#endif

#define KV_HAS_CONFIG_SPACE (KV_STANDIN_FAMILY == 1 || KV_STANDIN_FAMILY == 5)
#define KV_HAS_SERVERS (KV_STANDIN_FAMILY == 4)
#define KV_HAS_DMA (KV_STANDIN_FAMILY == 5)

using standin::guarded;
using standin::guardedVoid;
using standin::quoted;

namespace standin {
#if KV_STANDIN_FAMILY == 1
const FamilyInfo family = {"pci.adapters", "0000-01:00.0"};
#elif KV_STANDIN_FAMILY == 2
const FamilyInfo family = {"j3.adapters", "FT01:I2C,FT01:MDIO"};
#elif KV_STANDIN_FAMILY == 4
const FamilyInfo family = {"tcp.adapters", "0000-01:00.0"};
#else
const FamilyInfo family = {"diag.adapters", "Device:C601-001:00.0"};
#endif
}  // namespace standin

namespace {

// What a read gives where no PHY answers (the PHY-addressed 32-bit and block calls reach none).
constexpr uint32_t AbsentPhy = 0xFFFF;
constexpr uint32_t BusError = 0xFFFFFFFF;

kvsim::Chip& chip() {
    return kvsim::model();
}

unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

const char* pointerText(const void* pointer) {
    return pointer ? "ptr" : "null";
}

__attribute__((constructor)) void loadPlugin() {
    kvsim::announceStandIn(KV_STANDIN_FILE);
}

// The library unloads a plug-in and may load another family's later in the same process: save the
// chip's state and drop its lock on the way out.
__attribute__((destructor)) void unloadPlugin() {
    guardedVoid([] { kvsim::release(); });
}

}  // namespace

// Devices and adapters.

int HW_Initialize(void) {
    return guarded(0, [] {
        standin::clearFailureCode();
        int result = 1;
        if (standin::injectFailure("HW_Initialize")) {
            result = 0;
        } else {
            standin::loadAdapters();
        }
        chip().trace("call HW_Initialize = %d", result);
        return result;
    });
}

int HW_NumberOfDevices(void) {
    return guarded(0, [] {
        int count = static_cast<int>(standin::adapters().size());
        chip().trace("call HW_NumberOfDevices = %d", count);
        return count;
    });
}

char** HW_DeviceList(void) {
    return guarded<char**>(nullptr, [] {
        char** list = standin::deviceList();
        chip().trace("call HW_DeviceList = %s", pointerText(list));
        return list;
    });
}

const char* HW_Device(uint32_t adapter) {
    return guarded<const char*>(nullptr, [&] {
        const char* name = standin::deviceName(adapter);
        chip().trace("call HW_Device %u = %s", adapter, quoted(name).c_str());
        return name;
    });
}

int HW_Open(const char* deviceName) {
    return guarded(0, [&] {
        uint32_t adapter = standin::deviceNumber(deviceName);
        int result = adapter == standin::NoAdapter ? 0 : standin::openAdapter(adapter);
        chip().trace("call HW_Open %s = %d", quoted(deviceName).c_str(), result);
        return result;
    });
}

void HW_Close(void) {
    guardedVoid([] { chip().trace("call HW_Close"); });
}

uint32_t HW_GetDefaultAdapter(void) {
    return guarded(0u, [] {
        uint32_t adapter = standin::defaultAdapter();
        chip().trace("call HW_GetDefaultAdapter = %u", adapter);
        return adapter;
    });
}

int HW_SetDefaultAdapter(uint32_t adapter) {
    return guarded(0, [&] {
        int result = standin::setDefaultAdapter(adapter);
        chip().trace("call HW_SetDefaultAdapter %u = %d", adapter, result);
        return result;
    });
}

// Asking for the failure must not change it, not even when the trace cannot be written.
int HW_Fail(void) {
    int code = standin::failureCode();
    try {
        chip().trace("call HW_Fail = %d", code);
    } catch (...) {
    }
    return code;
}

const char* HW_Error(void) {
    const char* text = standin::failureText();
    try {
        chip().trace("call HW_Error = %s", quoted(text).c_str());
    } catch (...) {
    }
    return text;
}

uint32_t HW_DeviceNumber(const char* deviceName) {
    return guarded(standin::NoAdapter, [&] {
        uint32_t adapter = standin::deviceNumber(deviceName);
        chip().trace("call HW_DeviceNumber %s = %u", quoted(deviceName).c_str(), adapter);
        return adapter;
    });
}

int HW_OpenAdapter(uint32_t adapter) {
    return guarded(0, [&] {
        int result = standin::openAdapter(adapter);
        chip().trace("call HW_OpenAdapter %u = %d", adapter, result);
        return result;
    });
}

int HW_CloseAdapter(uint32_t adapter) {
    return guarded(0, [&] {
        chip().trace("call HW_CloseAdapter %u = 1", adapter);
        return 1;
    });
}

// Clause-45 PHY registers: the model's PHY at the MDIO address the call gives, as the family's bus
// (FTDI MDIO, a board's MDIO) would reach it; where no PHY answers a read gives 0xFFFF. Knobs
// "fail.HW_Read" and "fail.HW_Write" make the call fail instead: nothing reaches the PHY, a read
// gives 0, and HW_Fail reports the failure from then on.

void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) {
    guardedVoid([&] {
        if (!standin::injectFailure("HW_Write")) {
            kvsim::phyWrite(chip(), phy, mmd, reg, static_cast<uint16_t>(value));
        }
        chip().trace("call HW_Write %u %u %u %u 0x%08X", adapter, phy, mmd, reg, value);
    });
}

uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) {
    return guarded(AbsentPhy, [&] {
        uint32_t value = standin::injectFailure("HW_Read") ? 0 : kvsim::phyRead(chip(), phy, mmd, reg);
        chip().trace("call HW_Read %u %u %u %u = 0x%08X", adapter, phy, mmd, reg, value);
        return value;
    });
}

void KV_API_MDIO_Write(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value) {
    guardedVoid([&] { chip().trace("call KV_API_MDIO_Write %u %u %u 0x%08X", phySelector, mmd, reg, value); });
}

uint32_t KV_API_MDIO_Read(uint32_t phySelector, uint32_t mmd, uint32_t reg) {
    return guarded(AbsentPhy, [&] {
        chip().trace("call KV_API_MDIO_Read %u %u %u = 0x%08X", phySelector, mmd, reg, AbsentPhy);
        return AbsentPhy;
    });
}

void KV_API_MDIO_BlockWrite(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value) {
    guardedVoid(
        [&] { chip().trace("call KV_API_MDIO_BlockWrite %u %u %u 0x%08X", phySelector, mmd, reg, value); });
}

void KV_API_MDIO_BlockRead(uint32_t phySelector, uint32_t mmd, uint32_t reg) {
    guardedVoid([&] { chip().trace("call KV_API_MDIO_BlockRead %u %u %u", phySelector, mmd, reg); });
}

uint32_t* KV_API_MDIO_BlockOperationExecute(uint32_t phySelector) {
    guardedVoid([&] { chip().trace("call KV_API_MDIO_BlockOperationExecute %u = null", phySelector); });
    return nullptr;
}

int KV_API_MDIO_MaxBlockOperations(void) {
    constexpr int MaxOperations = 65535;
    guardedVoid([] { chip().trace("call KV_API_MDIO_MaxBlockOperations = %d", MaxOperations); });
    return MaxOperations;
}

// Device parameters.

void HW_SetDeviceParameters(uint32_t adapter, uint32_t parameterId, uint32_t value) {
    guardedVoid([&] {
        standin::setParameter(adapter, parameterId, value);
        chip().trace("call HW_SetDeviceParameters %u %u 0x%08X", adapter, parameterId, value);
    });
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t parameterId) {
    return guarded(0xFFFFFFFFu, [&] {
        uint32_t value = standin::getParameter(adapter, parameterId);
        chip().trace("call HW_GetDeviceParameters %u %u = 0x%08X", adapter, parameterId, value);
        return value;
    });
}

// MAC registers: every adapter reaches the one model chip; the bus selector only shows in the trace.

void HW_Write32(uint32_t adapter, uint32_t busAddress, uint32_t address, uint32_t value) {
    guardedVoid([&] {
        chip().write32(address, value);
        chip().trace("call HW_Write32 %u 0x%02X 0x%08X 0x%08X", adapter, busAddress, address, value);
    });
}

void HW_Write64(uint32_t adapter, uint32_t busAddress, uint32_t address, uint64_t value) {
    guardedVoid([&] {
        chip().write32(address, static_cast<uint32_t>(value));
        chip().write32(address + 4, static_cast<uint32_t>(value >> 32));
        chip().trace("call HW_Write64 %u 0x%02X 0x%08X 0x%016llX", adapter, busAddress, address, wide(value));
    });
}

uint32_t HW_Read32(uint32_t adapter, uint32_t busAddress, uint32_t address) {
    return guarded(BusError, [&] {
        uint32_t value = chip().read32(address);
        chip().trace("call HW_Read32 %u 0x%02X 0x%08X = 0x%08X", adapter, busAddress, address, value);
        return value;
    });
}

uint64_t HW_Read64(uint32_t adapter, uint32_t busAddress, uint32_t address) {
    return guarded(~uint64_t{0}, [&] {
        uint64_t low = chip().read32(address);
        uint64_t high = chip().read32(address + 4);
        uint64_t value = high << 32 | low;
        chip().trace("call HW_Read64 %u 0x%02X 0x%08X = 0x%016llX", adapter, busAddress, address, wide(value));
        return value;
    });
}

#if KV_HAS_CONFIG_SPACE
// PCI configuration space.

uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset) {
    return guarded(BusError, [&] {
        uint32_t value = chip().configRead(offset);
        chip().trace("call HW_ConfigSpaceRead %u 0x%08X = 0x%08X", adapter, offset, value);
        return value;
    });
}

void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value) {
    guardedVoid([&] {
        chip().configWrite(offset, mask, value);
        chip().trace("call HW_ConfigSpaceWrite %u 0x%08X 0x%08X 0x%08X", adapter, offset, mask, value);
    });
}
#endif

// 32-bit registers addressed by PhySelector: behind the PHY, so absent as well.

// For the PCI and DIAG families, selector 0 reaches the MAC register of the default adapter; any other
// selector names a PHY-attached bus that no PHY answers on.
void HW_API_Write32(uint32_t phySelector, uint32_t address, uint32_t value) {
    guardedVoid([&] {
#if KV_HAS_CONFIG_SPACE
        if (phySelector == 0) {
            chip().write32(address, value);
        }
#endif
        chip().trace("call HW_API_Write32 %u 0x%08X 0x%08X", phySelector, address, value);
    });
}

uint32_t HW_API_Read32(uint32_t phySelector, uint32_t address) {
    return guarded(AbsentPhy, [&] {
        uint32_t value = AbsentPhy;
#if KV_HAS_CONFIG_SPACE
        if (phySelector == 0) {
            value = chip().read32(address);
        }
#endif
        chip().trace("call HW_API_Read32 %u 0x%08X = 0x%08X", phySelector, address, value);
        return value;
    });
}

#if KV_HAS_SERVERS
// Target servers: a server is only a name in the model's state; nothing goes over the network.

int updateServerList(int* count, char*** serverNames, char*** serverAddresses) {
    return guarded(0, [&] {
        int result = standin::updateServers(count, serverNames, serverAddresses);
        chip().trace("call updateServerList = %d", result);
        return result;
    });
}

int OpenTargetServer(const char* serverAddress, int* serverHandle) {
    return guarded(0, [&] {
        int result = standin::openServer(serverAddress, serverHandle);
        chip().trace("call OpenTargetServer %s = %d", quoted(serverAddress).c_str(), result);
        return result;
    });
}

void CloseTargetServer(int serverHandle) {
    guardedVoid([&] { chip().trace("call CloseTargetServer %d", serverHandle); });
}

void SetTargetServer(int serverHandle) {
    guardedVoid([&] { chip().trace("call SetTargetServer %d", serverHandle); });
}
#endif

#if KV_HAS_DMA
// DMA shared memory and interrupts: the model has no DMA path to host memory, so nothing is ever
// allocated and no interrupt ever arrives.

void* HW_AllocateSharedMemory(uint32_t adapter, uint32_t size) {
    guardedVoid([&] { chip().trace("call HW_AllocateSharedMemory %u %u = null", adapter, size); });
    return nullptr;
}

uint64_t HW_GetPhysicalAddress(uint32_t adapter, void* memory) {
    constexpr uint64_t NoAddress = ~uint64_t{0};
    guardedVoid([&] {
        chip().trace("call HW_GetPhysicalAddress %u %s = 0x%016llX", adapter, pointerText(memory), wide(NoAddress));
    });
    return NoAddress;
}

void* HW_GetVirtualAddress(uint32_t adapter, uint64_t busAddress) {
    guardedVoid([&] { chip().trace("call HW_GetVirtualAddress %u 0x%016llX = null", adapter, wide(busAddress)); });
    return nullptr;
}

void HW_FreeSharedMemory(uint32_t adapter, void* memory) {
    guardedVoid([&] { chip().trace("call HW_FreeSharedMemory %u %s", adapter, pointerText(memory)); });
}

uint32_t HW_GetAccessibleInterrupts(uint32_t adapter, uint32_t unused, uint32_t* interruptType) {
    if (interruptType) {
        *interruptType = 0;
    }
    guardedVoid([&] { chip().trace("call HW_GetAccessibleInterrupts %u %u = 0", adapter, unused); });
    return 0;
}

namespace {
uint32_t noInterrupt(const char* call, uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                     uint64_t* result0, uint64_t* result1, uint64_t* result2) {
    for (uint64_t* result : {result0, result1, result2}) {
        if (result) {
            *result = 0;
        }
    }
    guardedVoid([&] { chip().trace("call %s %u %u %u %u = 0", call, adapter, unused, vector, timeout); });
    return 0;
}
}  // namespace

uint32_t HW_RequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                             uint64_t* result0, uint64_t* result1, uint64_t* result2) {
    return noInterrupt("HW_RequestInterrupt", adapter, unused, vector, timeout, result0, result1, result2);
}

void HW_CancelRequests(uint32_t adapter) {
    guardedVoid([&] { chip().trace("call HW_CancelRequests %u", adapter); });
}

uint32_t HW_NonPythonRequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                                      uint64_t* result0, uint64_t* result1, uint64_t* result2) {
    return noInterrupt("HW_NonPythonRequestInterrupt", adapter, unused, vector, timeout, result0, result1, result2);
}
#endif
