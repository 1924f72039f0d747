/*
 * Reads PCI configuration space through the plugin's config-space hook when one is loaded,
 * otherwise from MAC register space at 0x16000 plus the offset.
 */
#include "kv/pci_config.h"

#include "kv/plugin.h"
#include "kv/regaccess.h"

uint32_t pciConfigRead(DeviceHandle* handle, uint32_t offset)
{
    if (pluginApi.HW_ConfigSpaceRead != nullptr) {
        return pluginApi.HW_ConfigSpaceRead(handle->adapter, offset);
    }
    return macRegRead(handle, 0x16000 + offset);
}

const char* pcieLinkSpeedName(uint32_t speed)
{
    static const char* const names[] = {"Gen 1 (2.5 GT/s)", "Gen 2 (5 GT/s)", "Gen 3 (8 GT/s)", "Gen 4 (16 GT/s)",
                                        "Gen 5 (32 GT/s)"};
    // Speed codes 1 to 5 index the table from 0; 0 and anything above 5 print as "unknown".
    return speed >= 1 && speed <= 5 ? names[speed - 1] : "unknown";
}
