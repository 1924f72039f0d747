// Opening and closing one device record: its node, its configuration-space file, its memory-region
// directory, its interrupt attributes and its BARs; and the parameters a record keeps for callers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diag_internal.h"

namespace {

// Resetting the handle to -1 makes a second call on the same field skip close. Every handle field
// must therefore start at -1 or at a descriptor.
void closeHandle(int* handle)
{
    if (*handle >= 0) {
        close(*handle);
    }
    *handle = -1;
}

// Vector v is free while bit v is set; a 32-bit mask has no bit for vectors 32 and above.
uint32_t allVectorsFree(uint32_t vectors)
{
    // Shifting a 32-bit 1 by 32 or more is undefined in C++, so counts of 32 and up give all bits.
    // For example, 5 vectors give 0x1F.
    return vectors >= 32 ? 0xFFFFFFFFu : (1u << vectors) - 1;
}

}  // namespace

int openDevice(DEVICE_INFO* record)
{
    char path[300];
    // snprintf truncates a name that makes the path longer than 299 characters.
    std::snprintf(path, sizeof path, "/dev/%s", record->name);
    record->node = open(path, O_RDWR | O_CLOEXEC);
    if (record->node < 0) {
        HW_Log(LogError, CatDriver, "Can't open device node %d: %s", record->index, std::strerror(errno));
        record->node = -1;
        return -1;
    }
    // Opened relative to sysfsDir, which must already be an open directory handle. Each failure
    // below closes only the handles opened before it, newest first, and leaves opened unchanged.
    record->configSpace = openat(record->sysfsDir, "device/config", O_RDWR | O_CLOEXEC);
    if (record->configSpace < 0) {
        HW_Log(LogError, CatDriver, "Can't open config space: %s", std::strerror(errno));
        record->configSpace = -1;
        closeHandle(&record->node);
        return -1;
    }
    record->memDir = openat(record->sysfsDir, "mem", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (record->memDir < 0) {
        HW_Log(LogError, CatDriver, "Can't open memreg sysfs directory: %s", std::strerror(errno));
        record->memDir = -1;
        closeHandle(&record->configSpace);
        closeHandle(&record->node);
        return -1;
    }
    // readSysfsValue returns 64 bits; the record keeps the low 32.
    record->interruptType = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "inttype"));
    record->vectors = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "vectors"));
    record->freeVectors = allVectorsFree(record->vectors);
    if (map_bars(record) != 0) {
        closeHandle(&record->memDir);
        closeHandle(&record->configSpace);
        closeHandle(&record->node);
        return -1;
    }
    // Set only after every step has succeeded, so the configuration-space checks reject the record
    // until then.
    record->opened = 1;
    return 0;
}

int closeDevice(DEVICE_INFO* record)
{
    HW_Log(LogProgress, CatDriver, "Close device: %d - %s", record->index, record->name);
    // opened is cleared first, so configuration accesses fail while regions are freed and BARs
    // unmapped. The handles close last, and the call always returns 0.
    record->opened = 0;
    freeAllRegions(record);
    unmap_bars(record);
    closeHandle(&record->memDir);
    closeHandle(&record->configSpace);
    closeHandle(&record->node);
    return 0;
}

int SetHotunplugParams(DEVICE_INFO* record, uint32_t value)
{
    record->hotunplug = value;
    return 0;
}

uint32_t GetHotunplugParams(DEVICE_INFO* record)
{
    return record->hotunplug;
}

int SetMemAccess64(DEVICE_INFO* record, bool enable)
{
    // Any true stores 1, so the getter compares against 0.
    record->memAccess64 = enable ? 1 : 0;
    return 0;
}

bool GetMemAccess64(DEVICE_INFO* record)
{
    return record->memAccess64 != 0;
}

int GetRefCounter(DEVICE_INFO* record)
{
    (void)record;
    // Always 1, whatever the record.
    return 1;
}
