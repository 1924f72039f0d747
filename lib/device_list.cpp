// Listing the devices of a family: loads the family's plug-in, prints what it finds, unloads it.
#include <cstdio>

#include "device_internal.h"
#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/status.h"

namespace {

// Prints the servers of the TCP family and the devices behind each; 0 or 62.
int listTcpServers(const char* keyword)
{
    int count = 0;
    char** names = nullptr;
    char** addresses = nullptr;
    if (!pluginApi.updateServerList(&count, &names, &addresses)) {
        std::printf("Error: Failed to update server list\n");
        return StatusHwInterface;
    }
    if (count <= 0 || names == nullptr || addresses == nullptr) {
        std::printf("There are no available devices for %s family\n", keyword);
        return StatusOk;
    }
    std::printf("Available devices for %s family:\n", keyword);
    for (int i = 0; i < count; ++i) {
        const char* name = textOrEmpty(names[i]);
        const char* address = textOrEmpty(addresses[i]);
        int server = -1;
        if (!pluginApi.OpenTargetServer(address, &server)) {
            std::printf("    Warning: Failed to open target server %s - %s\n", name, address);
            continue;
        }
        pluginApi.SetTargetServer(server);
        if (!pluginApi.HW_Initialize()) {
            std::printf("    Warning: Failed to initialize HW Interface on server %s\n%s\n", name,
                        textOrEmpty(pluginApi.HW_Error()));
            pluginApi.CloseTargetServer(server);
            continue;
        }
        int devices = pluginApi.HW_NumberOfDevices();
        char** list = devices > 0 ? pluginApi.HW_DeviceList() : nullptr;
        if (devices > 0) {
            std::printf("    Available devices on %s server:\n", name);
            for (int d = 0; d < devices; ++d) {
                std::printf("        TCP[%s,%s]\n", address, textOrEmpty(list != nullptr ? list[d] : nullptr));
            }
        } else {
            std::printf("    There are no available devices for %s family\n", keyword);
        }
        pluginApi.HW_Close();
        pluginApi.CloseTargetServer(server);
    }
    return StatusOk;
}

// Prints the devices of a board or bus family; 0 or the initialisation failure.
int listDevices(DeviceFamily family, const char* keyword)
{
    if (family == J3) {
        removeFtdiModule();
    }
    if (!pluginApi.HW_Initialize()) {
        std::printf("Error: Failed to initialize HW Interface\n%s\n", textOrEmpty(pluginApi.HW_Error()));
        int code = pluginApi.HW_Fail();
        return code != 0 ? code : StatusHwInterface;
    }
    int devices = pluginApi.HW_NumberOfDevices();
    if (devices > 0) {
        char** list = pluginApi.HW_DeviceList();
        std::printf("Available devices for %s family:\n", keyword);
        for (int d = 0; d < devices; ++d) {
            std::printf("    %s\n", textOrEmpty(list != nullptr ? list[d] : nullptr));
        }
    } else {
        std::printf("There are no available devices for %s family\n", keyword);
    }
    pluginApi.HW_Close();
    return StatusOk;
}

}  // namespace

int devListFamily(const char* keyword)
{
    DeviceFamily family = devFamilyFromKeyword(keyword);
    if (family == Auto) {
        std::printf("Error: Unknown device family - '%s'\n", textOrEmpty(keyword));
        return StatusHwInterface;
    }
    int status = pluginLoad(family);
    if (status != StatusOk) {
        return status;
    }
    // A listing initialises the plug-in afresh and closes it (for TCP, also the servers): with a
    // device open that would pull the live plug-in, or the open handle's server, from under it.
    if (!openHandleListEmpty()) {
        std::printf("Error: Cannot list devices while a device is open\n");
        return StatusHwInterface;
    }
    status = family == Tcp ? listTcpServers(keyword) : listDevices(family, keyword);
    pluginUnload();
    return status;
}
