/*
 * brisklinkPCI's own exports beyond the plug-in interface (brisklink_api.h, brisklink_layer.h): the
 * revevo driver layer (device records, BAR and configuration-space access, DMA memory, interrupts),
 * its error state, the configuration-space and block-queue entries and the MDIO engine.
 *
 * A device record (DEVICE_INFO) is one entry of the revevo sysfs class, kept in adapter_list in
 * enumeration order. Driver-layer functions return 0 for success and -1 for failure unless stated.
 */
#ifndef BRISKLINK_DIAG_H
#define BRISKLINK_DIAG_H

#include <stdbool.h>
#include <stdint.h>

#include "brisklink_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DIAG_BARS 6
#define DIAG_ERROR_MESSAGE_SIZE 200

/* A circular doubly linked list: the head points at itself while empty. */
typedef struct DiagListLink {
    struct DiagListLink* next;
    struct DiagListLink* prev;
} DiagListLink;

/* One mapped PCI BAR; all zero (resource -1) while unmapped. */
typedef struct BarMapping {
    void* mapped;
    uint64_t busAddress;  /* "addr" */
    uint32_t length;      /* "len", also the length of the mapping */
    int resource;         /* "device/resource<index>", -1 when none */
    uint32_t index;       /* "index" */
} BarMapping;

/* One DMA region allocated through the driver, mapped from its "mmap" file. */
typedef struct MemRegion {
    DiagListLink link;
    void* mapped;
    uint64_t busAddress;  /* "paddr" */
    uint32_t realSize;    /* "real_size" */
    int mmapHandle;
    uint32_t id;
} MemRegion;

typedef struct DEVICE_INFO {
    int sysfsDir;        /* the class entry's directory; attribute paths are relative to it */
    int node;            /* /dev/<name>, open while the device is open; the ioctls go here */
    int memDir;          /* the entry's "mem" directory, open while the device is open */
    int configSpace;     /* "device/config", open while the device is open */
    int index;           /* driver index: enumeration order */
    int opened;
    char* name;          /* the class entry's name */
    BarMapping bars[DIAG_BARS];
    BarMapping* defaultBar;  /* BAR of the 64-bit accesses and of BAR index -1; null when none */
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subsystemId;    /* subsystem vendor << 16 | subsystem device */
    uint32_t pciLocation;    /* bus | device << 8 | function << 16 */
    uint32_t vectors;
    uint32_t interruptType;
    uint32_t hotunplug;
    uint32_t freeVectors;    /* bit v set while vector v has not been requested since the open */
    uint32_t memAccess64;
    DiagListLink regions;    /* MemRegion list, newest last */
    DiagListLink link;       /* membership of adapter_list */
} DEVICE_INFO;

#pragma GCC visibility push(default)

/* ---- Error state (HW_Fail and HW_Error return it) ---- */
extern int HW_ErrorFlag;  /* 0 none, 1 failure, 2 adapter present but not opened */
extern char HW_ErrorMessage[DIAG_ERROR_MESSAGE_SIZE];

/* ---- Enumeration, device records, BAR mapping ---- */
extern DiagListLink adapter_list;
uint64_t readSysfsValue(int directory, const char* path);
int driverControlInitialization(void);
uint32_t getDeviceCount(void);
int getDeviceInfo(uint32_t index, DEVICE_INFO** record);
int getDeviceBrandingString(uint32_t index, char* destination, uint32_t* size);
int openDevice(DEVICE_INFO* record);
int closeDevice(DEVICE_INFO* record);
int map_bars(DEVICE_INFO* record);
int unmap_bars(DEVICE_INFO* record);
int Cleanup(void);
int SetHotunplugParams(DEVICE_INFO* record, uint32_t value);
uint32_t GetHotunplugParams(DEVICE_INFO* record);
int SetMemAccess64(DEVICE_INFO* record, bool enable);
bool GetMemAccess64(DEVICE_INFO* record);
int GetRefCounter(DEVICE_INFO* record);

/* ---- BAR registers (index 0 to 5, -1 the default BAR) and configuration space ---- */
int WriteMacRegister32(DEVICE_INFO* record, int bar, uint32_t address, uint32_t value);
int ReadMacRegister32(DEVICE_INFO* record, int bar, uint32_t address, uint32_t* value);
int WriteMacRegister16(DEVICE_INFO* record, int bar, uint32_t address, uint16_t value);
int ReadMacRegister16(DEVICE_INFO* record, int bar, uint32_t address, uint16_t* value);
int WriteMacRegister8(DEVICE_INFO* record, int bar, uint32_t address, uint8_t value);
int ReadMacRegister8(DEVICE_INFO* record, int bar, uint32_t address, uint8_t* value);
int WriteMacRegister64(DEVICE_INFO* record, uint32_t address, uint64_t value);
int ReadMacRegister64(DEVICE_INFO* record, uint32_t address, uint64_t* value);
int WritePciExConfig32(DEVICE_INFO* record, uint32_t offset, uint32_t mask, uint8_t mode, uint32_t value);
int ReadPciExConfig32(DEVICE_INFO* record, uint32_t offset, uint32_t mask, uint8_t mode, uint32_t* value);

/* ---- DMA memory and interrupts ---- */
int allocateSharedMemory(DEVICE_INFO* record, uint32_t size, void** address);
MemRegion* getBlockByAddr(DEVICE_INFO* record, void* address);
MemRegion* getBlockByPAddr(DEVICE_INFO* record, uint64_t busAddress);
int freeSharedMemory(DEVICE_INFO* record, void* address);
int noPythonAskInterrupt(DEVICE_INFO* record, uint32_t vector, uint32_t timeout, uint64_t* result0,
                         uint64_t* result1, uint64_t* result2, uint32_t* status);
int askInterrupt(DEVICE_INFO* record, uint32_t vector, uint32_t timeout, uint64_t* result0, uint64_t* result1,
                 uint64_t* result2, uint32_t* status);
int cancelInterruptRequests(DEVICE_INFO* record);
uint32_t HW_GetBufSize(uint32_t adapter, void* address);

/* ---- Adapters ---- */
int checkAdapterNumber(uint32_t adapter, uint32_t unused, const char* functionName);

/* ---- Configuration space ---- */
void HW_ConfigSpaceWrite_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);
uint32_t HW_ConfigSpaceRead_Abstracted(uint32_t adapter, uint32_t offset);

/* ---- Block queues: configuration-space entries and the executor ---- */
void HW_BlockConfigSpaceReadAdapter_Abstracted(uint32_t adapter, uint32_t offset);
void HW_BlockConfigSpaceWriteAdapter_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);
void HW_BlockConfigSpaceRead_Abstracted(uint32_t offset);
void HW_BlockConfigSpaceWrite_Abstracted(uint32_t offset, uint32_t mask, uint32_t value);
void HW_BlockConfigSpaceRead(uint32_t offset);
void HW_BlockConfigSpaceWrite(uint32_t offset, uint32_t mask, uint32_t value);
void HW_BlockConfigSpaceReadAdapter(uint32_t adapter, uint32_t offset);
void HW_BlockConfigSpaceWriteAdapter(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value);
uint32_t* HW_BlockOperationExecuteAdapterEx(uint32_t adapter, uint32_t queue, uint32_t kindMask);

/* ---- MDIO engine (device parameters 4 to 21) ---- */
void SetMdioDeviceParameters(DEVICE_INFO* record, uint32_t id, uint32_t value);
uint32_t GetMdioParameter(DEVICE_INFO* record, uint32_t id);
int MdioReadData(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t* value);
int MdioWriteData(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
