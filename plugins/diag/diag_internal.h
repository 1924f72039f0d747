// What the files of brisklinkPCI share inside the plug-in: log levels, the list helpers, the error
// state helpers, the adapter table and the BAR primitive. Nothing here is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "brisklink_diag.h"

// HW_Log levels and categories. HW_Log ignores both; they say what a line is.
constexpr int LogError = 1;
constexpr int LogProgress = 3;
constexpr int LogDetail = 4;
constexpr int CatInterface = 0;
constexpr int CatDriver = 1;

constexpr const char* RevevoClassPath = "/sys/class/revevo";
constexpr uint32_t MaxAdapters = 64;

// ---- Lists (diag_list.cpp) ----
void listInit(DiagListLink* head);
void listAppend(DiagListLink* head, DiagListLink* item);
void listRemove(DiagListLink* item);
bool listEmpty(const DiagListLink* head);
DEVICE_INFO* deviceOfLink(DiagListLink* link);
MemRegion* regionOfLink(DiagListLink* link);

// ---- Attributes and the device link (sysfs_attr.cpp, device_link.cpp) ----
// The number an attribute file's content gives: at most the first 255 bytes, up to the first NUL,
// read as strtoull does with base 0.
uint64_t parseSysfsNumber(const char* bytes, size_t length);
// The PCI location of a "device" link text: the part from the last '/' on, read as
// "/DOMAIN:BUS:DEVICE.FUNCTION" in hexadecimal (fields missing from the end count as 0). False for
// a text without '/'. *tail receives the part from the last '/' on.
bool parseDeviceLink(const char* text, uint32_t* location, const char** tail);

// ---- Device records (enumerate.cpp, dma_memory.cpp) ----
// The record with that driver index, opened or not; null when none.
DEVICE_INFO* findDevice(uint32_t index);
void freeAllRegions(DEVICE_INFO* record);

// ---- Error state (error_state.cpp) ----
void clearError();
void setError(int flag, const char* text);
void setErrorf(int flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flag 1 and the text, also logged as "%s" (level 1, interface category).
void failLogged(const char* text);
// Flag 1 and the text, logged as "%s. Status 0x%08X".
void failWithStatus(const char* text, uint32_t status);

// ---- Adapters (adapters.cpp) ----
struct AdapterName {
    char name[24];       // "Device:DDDD-0BB:SS.F", or the 22-character placeholder
    int8_t driverIndex;  // of the adapter's device record
    uint8_t opened;
};

struct AdapterTable {
    int initialized;
    uint32_t count;
    bool namesCreated;
    AdapterName names[MaxAdapters];
    char* nameList[MaxAdapters];
    DEVICE_INFO* devices[MaxAdapters];  // set when the adapter is first opened
    uint32_t defaultAdapter;
    int deviceOpened;  // 1 while at least one adapter is open
};
extern AdapterTable adapters;

enum AdapterCheck { AdapterUsable, AdapterNotOpen, AdapterUnusable };
// checkAdapterNumber with its outcome: usable, present but not opened (flag 2), or neither.
AdapterCheck adapterCheck(uint32_t adapter, const char* functionName);
// The record of an existing adapter: the one it was opened with, else the list record of its driver
// index. Null for an adapter that does not exist.
DEVICE_INFO* adapterRecord(uint32_t adapter);
// The record of the default adapter while it is open; null otherwise.
DEVICE_INFO* defaultAdapterDevice();

// ---- Block queues (block_queues.cpp) ----
bool createBlockQueues();
void freeBlockQueues();

// ---- The raw configuration-space transfer: four bytes at the offset, -1 with errno set on an error,
// else the number of bytes moved. The product reads and writes "device/config" (config_file.cpp);
// the model build the controller model's configuration space (config_model.cpp). ----
ssize_t configTransferRead(DEVICE_INFO* record, uint8_t bytes[4], uint32_t offset);
ssize_t configTransferWrite(DEVICE_INFO* record, const uint8_t bytes[4], uint32_t offset);

// ---- The raw BAR access: one load or store of exactly its width at mapped address + address. The
// caller has checked that the access lies inside the mapping. A test build swaps this file. ----
uint8_t barLoad8(const BarMapping* bar, uint32_t address);
uint16_t barLoad16(const BarMapping* bar, uint32_t address);
uint32_t barLoad32(const BarMapping* bar, uint32_t address);
uint64_t barLoad64(const BarMapping* bar, uint32_t address);
void barStore8(const BarMapping* bar, uint32_t address, uint8_t value);
void barStore16(const BarMapping* bar, uint32_t address, uint16_t value);
void barStore32(const BarMapping* bar, uint32_t address, uint32_t value);
void barStore64(const BarMapping* bar, uint32_t address, uint64_t value);
