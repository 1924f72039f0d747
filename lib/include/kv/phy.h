// Clause-45 registers of the integrated PHY: through the MAC's MDIO master under hardware semaphore 0
// on the PCI and DIAG families, through the plug-in elsewhere; MMDs 0x0A, 0x0B and 0x1B through the
// indirect window 1E.C47C-C47F on every family.
#pragma once

#include <cstdint>

#include "kv/device.h"

// The dispatchers: 0 or a status (61 for an MMD above 31 or a register above 0xFFFF, which is refused
// before anything is sent; 63, 64, 66 or the plug-in's failure code).
int phyRegRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value);
int phyRegWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value);

// Finds the PHY's MDIO address (1.0008 bits 15:14 reading 10b) and stores it in the handle; 0 or 66.
int phyProbe(DeviceHandle* handle);

// Hardware semaphore 0 with nesting per handle (PCI and DIAG families only; elsewhere no-ops).
int mdioSemAcquire(DeviceHandle* handle);
void mdioSemRelease(DeviceHandle* handle);

// One clause-45 transaction on the MAC MDIO master at the handle's PHY address, without the semaphore.
int macMdioRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value);
int macMdioWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value);
int macMdioReadLocked(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value);
int macMdioWriteLocked(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value);

// One access through the indirect window 1E.C47C-C47F.
int phyIndirectRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value);
int phyIndirectWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value);
