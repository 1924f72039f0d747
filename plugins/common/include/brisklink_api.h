/*
 * The exported interface of a KVC601 hardware-interface plug-in.
 *
 * Every plug-in (brisklinkPCI, brisklinkFTDI, brisklinkBB and the PCI and TCP families' plug-ins)
 * exports these functions under their plain C names. The common device library binds them by
 * name at run time into its function table, whose pointer types come from this header, so the
 * two sides cannot disagree on a signature.
 *
 * Adapter numbers, PHY addresses, MMDs, register addresses, parameter ids and 32-bit values are
 * unsigned 32-bit integers; an MDIO register value travels in the low 16 bits. A PhySelector with
 * bit 31 set carries the adapter in bits 30-16 and the PHY in bits 15-0.
 */
#ifndef BRISKLINK_API_H
#define BRISKLINK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plug-ins are built with hidden visibility: whatever of this interface a plug-in defines is exported. */
#pragma GCC visibility push(default)

/* Devices and adapters. */
int HW_Initialize(void);
int HW_NumberOfDevices(void);
char** HW_DeviceList(void);
const char* HW_Device(uint32_t adapter);
int HW_Open(const char* deviceName);
void HW_Close(void);
uint32_t HW_GetDefaultAdapter(void);
int HW_SetDefaultAdapter(uint32_t adapter);
int HW_Fail(void);
const char* HW_Error(void);
uint32_t HW_DeviceNumber(const char* deviceName);
int HW_OpenAdapter(uint32_t adapter);
int HW_CloseAdapter(uint32_t adapter);

/* Clause-45 PHY registers. */
void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
void KV_API_MDIO_Write(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);
uint32_t KV_API_MDIO_Read(uint32_t phySelector, uint32_t mmd, uint32_t reg);
void KV_API_MDIO_BlockWrite(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value);
void KV_API_MDIO_BlockRead(uint32_t phySelector, uint32_t mmd, uint32_t reg);
uint32_t* KV_API_MDIO_BlockOperationExecute(uint32_t phySelector);
int KV_API_MDIO_MaxBlockOperations(void);

/* Device parameters. */
void HW_SetDeviceParameters(uint32_t adapter, uint32_t parameterId, uint32_t value);
uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t parameterId);

/* MAC registers; busAddress is the device handle's bus selector (a BAR index for brisklinkPCI). */
void HW_Write32(uint32_t adapter, uint32_t busAddress, uint32_t address, uint32_t value);
void HW_Write64(uint32_t adapter, uint32_t busAddress, uint32_t address, uint64_t value);
uint32_t HW_Read32(uint32_t adapter, uint32_t busAddress, uint32_t address);
uint64_t HW_Read64(uint32_t adapter, uint32_t busAddress, uint32_t address);

/* PCI configuration space (PCI and DIAG families). */
uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset);
void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);

/* 32-bit registers addressed by PhySelector. */
void HW_API_Write32(uint32_t phySelector, uint32_t address, uint32_t value);
uint32_t HW_API_Read32(uint32_t phySelector, uint32_t address);

/* Target servers (TCP family). */
int updateServerList(int* count, char*** serverNames, char*** serverAddresses);
int OpenTargetServer(const char* serverAddress, int* serverHandle);
void CloseTargetServer(int serverHandle);
void SetTargetServer(int serverHandle);

/* DMA shared memory and interrupts (DIAG family). */
void* HW_AllocateSharedMemory(uint32_t adapter, uint32_t size);
uint64_t HW_GetPhysicalAddress(uint32_t adapter, void* memory);
void* HW_GetVirtualAddress(uint32_t adapter, uint64_t busAddress);
void HW_FreeSharedMemory(uint32_t adapter, void* memory);
uint32_t HW_GetAccessibleInterrupts(uint32_t adapter, uint32_t unused, uint32_t* interruptType);
uint32_t HW_RequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                             uint64_t* result0, uint64_t* result1, uint64_t* result2);
void HW_CancelRequests(uint32_t adapter);
uint32_t HW_NonPythonRequestInterrupt(uint32_t adapter, uint32_t unused, uint32_t vector, uint32_t timeout,
                                      uint64_t* result0, uint64_t* result1, uint64_t* result2);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
