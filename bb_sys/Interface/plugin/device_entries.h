// The exports of brisklinkBB that the shared headers of the plug-in interface do not declare.
#pragma once

#include <stdint.h>

extern "C" {
#pragma GCC visibility push(default)

// Looks a device up by its address text, through the interface's string form of device.
char* HW_DeviceByIp(const char* address);
void HW_BroadcastEnable(uint32_t phy, uint32_t enable);

// The KvExt32 execute forms: by adapter, on the default adapter and by PHY selector.
uint32_t* HW_BlockOperationExecuteAdapter_C22_KvExt32(uint32_t adapter, uint32_t phy);
uint32_t* HW_BlockOperationExecute_C22_KvExt32(uint32_t phy);
uint32_t* KV_API_MDIO_BlockOperationExecute_C22_KvExt32_Abstarcted(uint32_t phySelector);

// The 32- and 64-bit board register forms, which their definitions refuse.
void Board_Write32(uint32_t address, uint32_t value);
uint32_t Board_Read32(uint32_t address);
void Board_Write64(uint32_t address, uint64_t value);
uint64_t Board_Read64(uint32_t address);
void Board_Write32Adapter(uint32_t adapter, uint32_t address, uint32_t value);
uint32_t Board_Read32Adapter(uint32_t adapter, uint32_t address);
void Board_Write64Adapter(uint32_t adapter, uint32_t address, uint64_t value);
uint64_t Board_Read64Adapter(uint32_t adapter, uint32_t address);

#pragma GCC visibility pop
}
