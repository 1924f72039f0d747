// The loaded hardware-interface plug-in and its function table.
#pragma once

#include <cstdint>

#include "brisklink_api.h"
#include "kv/device.h"

#define KV_PLUGIN_ENTRY(name) decltype(&::name) name

// Process-wide: the plug-in loaded for one family, and its functions bound by name in binding order.
struct PluginApiTable {
    void* handle;               // dynamic-loader handle, nullptr when nothing is loaded
    DeviceFamily family;        // family it was loaded for, Auto when none is recorded
    KV_PLUGIN_ENTRY(HW_Initialize);
    KV_PLUGIN_ENTRY(HW_NumberOfDevices);
    KV_PLUGIN_ENTRY(HW_DeviceList);
    KV_PLUGIN_ENTRY(HW_Device);
    KV_PLUGIN_ENTRY(HW_Open);
    KV_PLUGIN_ENTRY(HW_Close);
    KV_PLUGIN_ENTRY(HW_GetDefaultAdapter);
    KV_PLUGIN_ENTRY(HW_SetDefaultAdapter);
    KV_PLUGIN_ENTRY(HW_Fail);
    KV_PLUGIN_ENTRY(HW_Error);
    KV_PLUGIN_ENTRY(HW_DeviceNumber);
    KV_PLUGIN_ENTRY(HW_OpenAdapter);
    KV_PLUGIN_ENTRY(HW_CloseAdapter);
    KV_PLUGIN_ENTRY(HW_Write);
    KV_PLUGIN_ENTRY(HW_Read);
    KV_PLUGIN_ENTRY(KV_API_MDIO_Write);
    KV_PLUGIN_ENTRY(KV_API_MDIO_Read);
    KV_PLUGIN_ENTRY(KV_API_MDIO_BlockWrite);
    KV_PLUGIN_ENTRY(KV_API_MDIO_BlockRead);
    KV_PLUGIN_ENTRY(KV_API_MDIO_BlockOperationExecute);
    KV_PLUGIN_ENTRY(KV_API_MDIO_MaxBlockOperations);
    KV_PLUGIN_ENTRY(HW_SetDeviceParameters);
    KV_PLUGIN_ENTRY(HW_GetDeviceParameters);
    KV_PLUGIN_ENTRY(HW_Write32);
    KV_PLUGIN_ENTRY(HW_Write64);
    KV_PLUGIN_ENTRY(HW_Read32);
    KV_PLUGIN_ENTRY(HW_Read64);
    KV_PLUGIN_ENTRY(HW_ConfigSpaceRead);
    KV_PLUGIN_ENTRY(HW_ConfigSpaceWrite);
    KV_PLUGIN_ENTRY(HW_API_Write32);
    KV_PLUGIN_ENTRY(HW_API_Read32);
    KV_PLUGIN_ENTRY(updateServerList);
    KV_PLUGIN_ENTRY(OpenTargetServer);
    KV_PLUGIN_ENTRY(CloseTargetServer);
    KV_PLUGIN_ENTRY(SetTargetServer);
    KV_PLUGIN_ENTRY(HW_AllocateSharedMemory);
    KV_PLUGIN_ENTRY(HW_GetPhysicalAddress);
    KV_PLUGIN_ENTRY(HW_GetVirtualAddress);
    KV_PLUGIN_ENTRY(HW_FreeSharedMemory);
    KV_PLUGIN_ENTRY(HW_GetAccessibleInterrupts);
    KV_PLUGIN_ENTRY(HW_RequestInterrupt);
    KV_PLUGIN_ENTRY(HW_CancelRequests);
    KV_PLUGIN_ENTRY(HW_NonPythonRequestInterrupt);
};

#undef KV_PLUGIN_ENTRY

extern PluginApiTable pluginApi;

// The plug-in file of a family ("brisklinkOstrada.so", ...), nullptr for Auto or an unknown value.
const char* pluginFileName(DeviceFamily family);
// The names a family requires, in binding order; *count receives how many.
const char* const* pluginRequiredNames(DeviceFamily family, int* count);

// Loads and binds the plug-in of a family (1 to 5); 0 or 60 after printing why.
int pluginLoad(DeviceFamily family);
void pluginUnload();

// Thin forwarders for the entries that address a PHY rather than an adapter.
void apiWrite32(uint32_t phySelector, uint32_t address, uint32_t value);
uint32_t apiRead32(uint32_t phySelector, uint32_t address);
void apiMdioWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
uint32_t apiMdioRead(uint32_t phy, uint32_t mmd, uint32_t reg);
void apiMdioBlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
void apiMdioBlockRead(uint32_t phy, uint32_t mmd, uint32_t reg);
uint32_t* apiMdioBlockExecute(uint32_t phy);
int apiMdioMaxBlockOperations();
