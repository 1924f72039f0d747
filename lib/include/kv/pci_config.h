// The controller's PCI configuration space, through the plug-in or through MAC space.
#pragma once

#include <cstdint>

#include "kv/device.h"

// The dword at a configuration-space offset: the plug-in's HW_ConfigSpaceRead when it offers one,
// else MAC register 0x16000 + offset, where the controller shows its configuration space.
uint32_t pciConfigRead(DeviceHandle* handle, uint32_t offset);
// "Gen 1 (2.5 GT/s)" ... "Gen 5 (32 GT/s)" for 1 to 5, else "unknown".
const char* pcieLinkSpeedName(uint32_t speed);
