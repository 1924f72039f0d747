// Opening and closing devices: the first open of a process loads and initialises the family's
// plug-in; every open selects, opens and records an adapter; the last close unloads the plug-in.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "device_internal.h"
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// The process-wide list of open handles: circular, doubly linked, with a sentinel.
struct HandleNode {
    HandleNode* next;
    HandleNode* prev;
    DeviceHandle* handle;
};
HandleNode openHandles = {&openHandles, &openHandles, nullptr};

// The target server that the first TCP open of the process opened, -1 for none. It is closed
// once, when the last handle closes, whichever handle that is.
int openTcpServer = -1;

bool listEmpty() { return openHandles.next == &openHandles; }

HandleNode* findNode(const DeviceHandle* handle)
{
    for (HandleNode* n = openHandles.next; n != &openHandles; n = n->next) {
        if (n->handle == handle) {
            return n;
        }
    }
    return nullptr;
}

void appendNode(DeviceHandle* handle)
{
    HandleNode* node = new HandleNode{&openHandles, openHandles.prev, handle};
    openHandles.prev->next = node;
    openHandles.prev = node;
}

int failCode(int fallback)
{
    int code = pluginApi.HW_Fail();
    return code != 0 ? code : fallback;
}

// Describes the MAC's MDIO interface (0x280-0x290), hardware semaphore 0 (0x3A0) and the poll
// budget to the DIAG plug-in's MDIO engine: bits 15:0 register, 20:16 shift, 25:21 mask, 30:26 value.
struct DeviceParameter {
    uint32_t id;
    uint32_t value;
};
constexpr DeviceParameter DiagMdioParameters[] = {
    {18, 0x002E0280}, {19, 0x042E0280}, {4, 0x042003A0},  {5, 0x042003A0},  {6, 0x04200280},  {7, 0x046C0284},
    {8, 0x086C0284},  {9, 0x0C6C0284},  {10, 0x042F0284}, {11, 0x003F0284}, {12, 0x00050284}, {13, 0x00000284},
    {14, 0x0000028C}, {15, 0x00000290}, {16, 0x00000288}, {20, 0x0CE20280}, {21, 0x43E50280}, {17, 0x03E80001},
};

// The server and the plug-in set-up of a first open; 0 or the status that ends the open.
int firstOpen(const char* name, DeviceFamily family, bool byKeyword, DeviceHandle* handle)
{
    int status = pluginLoad(family);
    if (status != StatusOk) {
        return status;
    }
    if (family == Tcp) {
        handle->tcpServerHandle = -1;
        TcpDeviceName tcpName;
        const char* server = nullptr;
        if (byKeyword) {
            int count = 0;
            char** names = nullptr;
            char** addresses = nullptr;
            if (!pluginApi.updateServerList(&count, &names, &addresses)) {
                std::printf("Error: Failed to update server list\n");
                return StatusHwInterface;
            }
            if (count <= 0 || addresses == nullptr) {
                std::printf("Error: There are no active TCP servers\n");
                return StatusHwInterface;
            }
            server = textOrEmpty(addresses[0]);
        } else {
            status = tcpNameParse(name, &tcpName);
            if (status != StatusOk) {
                return status;
            }
            server = tcpName.server;
        }
        int serverHandle = -1;
        if (!pluginApi.OpenTargetServer(server, &serverHandle)) {
            std::printf("Error: Failed to open server %s\n", server);
            return StatusHwInterface;
        }
        handle->tcpServerHandle = serverHandle;
        openTcpServer = serverHandle;
        pluginApi.SetTargetServer(serverHandle);
        handle->family = Tcp;
    }
    if (family == J3) {
        removeFtdiModule();
    }
    if (!pluginApi.HW_Initialize()) {
        std::printf("Error: Failed to initialize HW Interface\n%s\n", textOrEmpty(pluginApi.HW_Error()));
        return failCode(StatusHwInterface);
    }
    return StatusOk;
}

// The adapter a named open means, asked of the plug-in; 0 or the status that ends the open.
int namedAdapter(const char* name, DeviceFamily family, uint32_t* adapter)
{
    if (family == Pci) {
        PciAddress address;
        if (const char* reason = pciNameParse(name, &address)) {
            std::printf("Error: Failed to parse PCI device name '%s': '%s'\n", name, reason);
            return StatusBadArgument;
        }
        char canonical[16];
        std::snprintf(canonical, sizeof canonical, "%04X-%02X:%02X.%X", address.domain, address.bus,
                      address.deviceFunction & 0x1Fu, address.deviceFunction >> 5);
        *adapter = pluginApi.HW_DeviceNumber(canonical);
    } else if (family == Tcp) {
        TcpDeviceName tcpName;
        int status = tcpNameParse(name, &tcpName);
        if (status != StatusOk) {
            return status;
        }
        *adapter = pluginApi.HW_DeviceNumber(tcpName.device);
    } else {
        *adapter = pluginApi.HW_DeviceNumber(name);
    }
    int code = pluginApi.HW_Fail();
    if (code != 0) {
        std::printf("Error: Failed to open device '%s'\n%s\n", name, textOrEmpty(pluginApi.HW_Error()));
        return code;
    }
    return StatusOk;
}

void familySetUp(DeviceFamily family, uint32_t adapter, DeviceHandle* handle)
{
    const char* reported = textOrEmpty(handle->deviceName);
    switch (family) {
    case J3:
        // I2C-attached boards carry the bus selector with every register call; MDIO ones do not.
        if (strEndsWith(reported, ":I2C")) {
            handle->busAddress = 0x79;
        }
        pluginApi.HW_SetDeviceParameters(adapter, 0, 1);   // 32-bit SMBus framing
        break;
    case Bb:
        if (strEndsWith(reported, ":11") || strEndsWith(reported, ":12")) {
            handle->busAddress = 0x79;
        }
        pluginApi.HW_SetDeviceParameters(adapter, 0, 1);
        break;
    case Diag:
        for (const DeviceParameter& p : DiagMdioParameters) {
            pluginApi.HW_SetDeviceParameters(adapter, p.id, p.value);
        }
        break;
    default:
        break;
    }
}

}  // namespace

void removeFtdiModule()
{
    syscall(SYS_delete_module, "ftdi_sio", O_NONBLOCK);
}

bool openHandleListEmpty()
{
    return listEmpty();
}

int devOpen(const char* name, DeviceFamily family, DeviceHandle* handle)
{
    std::memset(handle, 0, sizeof *handle);
    if (family > Diag) {
        std::printf("Error: Unknown device family - '%u'\n", static_cast<unsigned>(family));
        return StatusHwInterface;
    }
    bool byKeyword;
    if (family == Auto) {
        family = devFamilyFromKeyword(name);
        byKeyword = family != Auto;
        if (!byKeyword) {
            family = devFamilyFromName(name);
        }
    } else {
        byKeyword = devFamilyFromKeyword(name) == family;
    }

    int status;
    if (listEmpty()) {
        status = firstOpen(name, family, byKeyword, handle);
        if (status != StatusOk) {
            return status;
        }
    }

    uint32_t adapter = 0;
    if (byKeyword) {
        if (family == J3 || family == Bb) {
            pluginApi.HW_DeviceList();
        }
    } else {
        status = namedAdapter(name, family, &adapter);
        if (status != StatusOk) {
            return status;
        }
    }

    if (!pluginApi.HW_OpenAdapter(adapter)) {
        std::printf("Error: Failed to open device - %s\n", textOrEmpty(pluginApi.HW_Error()));
        return failCode(StatusHwInterface);
    }
    pluginApi.HW_SetDefaultAdapter(adapter);
    handle->adapter = adapter & 0x3FFFu;
    handle->family = family;
    handle->busAddress = 0;
    handle->phyAddress = 0;
    handle->deviceName = pluginApi.HW_Device(adapter);
    appendNode(handle);

    familySetUp(family, adapter, handle);

    if (byKeyword) {
        std::printf("Connected to device '%s'\n", textOrEmpty(handle->deviceName));
    }
    return StatusOk;
}

void devClose(DeviceHandle* handle)
{
    HandleNode* node = findNode(handle);
    if (node != nullptr) {
        pluginApi.HW_CloseAdapter(handle->adapter);
        delete handle->registerCache;
        handle->registerCache = nullptr;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        delete node;
    } else if (!listEmpty()) {
        return;
    }
    if (!listEmpty()) {
        return;
    }
    // The last handle is gone (or none was open): release the plug-in and what the first open set up.
    if (pluginApi.HW_Close != nullptr) {
        pluginApi.HW_Close();
    }
    if (openTcpServer != -1) {
        if (pluginApi.CloseTargetServer != nullptr) {
            pluginApi.CloseTargetServer(openTcpServer);
        }
        openTcpServer = -1;
    }
    pluginUnload();
}

int devIsOpen(const DeviceHandle* handle)
{
    return findNode(handle) != nullptr ? 1 : 0;
}
