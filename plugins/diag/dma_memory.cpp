// DMA memory through the revevo driver: the driver allocates a region and publishes it as
// "mem/<id>" (bus address, real size, a mappable "mmap" file); the plug-in maps it and keeps it in
// the device's region list until it is freed.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag_internal.h"
#include "revevo_ioctl.h"

namespace {

void driverFree(DEVICE_INFO* record, uint32_t id)
{
    ioctl(record->node, RevevoFreeMem, static_cast<unsigned long>(id));
}

// Unlinks the region, drops the mapping and its file, then has the driver free the id and releases
// the descriptor.
void freeRegion(DEVICE_INFO* record, MemRegion* region)
{
    listRemove(&region->link);
    munmap(region->mapped, region->realSize);
    close(region->mmapHandle);
    driverFree(record, region->id);
    std::free(region);
}

// Maps the region the driver published under `id`; null after logging why.
MemRegion* mapRegion(DEVICE_INFO* record, uint32_t id, uint32_t size)
{
    auto* region = static_cast<MemRegion*>(std::calloc(1, sizeof(MemRegion)));
    if (region == nullptr) {
        HW_Log(LogError, CatDriver, "Can't alloc memory descriptor: %s", std::strerror(errno));
        return nullptr;
    }
    char name[16];
    // The directory name is the decimal id: id 12 opens mem/12 under the device's memDir.
    std::snprintf(name, sizeof name, "%u", id);
    const int regionDir = openat(record->memDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (regionDir < 0) {
        HW_Log(LogError, CatDriver, "Can't open memreg's sysfs dir: %s", std::strerror(errno));
        std::free(region);
        return nullptr;
    }
    region->id = id;
    // The bus address and real size come from the region's attributes; the real size is the length
    // that is mapped and later unmapped.
    region->busAddress = readSysfsValue(regionDir, "paddr");
    region->realSize = static_cast<uint32_t>(readSysfsValue(regionDir, "real_size"));
    region->mmapHandle = openat(regionDir, "mmap", O_RDWR | O_CLOEXEC);
    if (region->mmapHandle < 0) {
        HW_Log(LogError, CatDriver, "Can't open memreg with id 0x%x: %s", id, std::strerror(errno));
        close(regionDir);
        std::free(region);
        return nullptr;
    }
    // A region smaller than asked for would let the caller write past its end.
    void* mapped = MAP_FAILED;
    // Example: 8192 bytes asked and 4096 given, so no mapping is made and the log shows ENOSPC.
    if (region->realSize < size) {
        errno = ENOSPC;
    } else {
        mapped = mmap(nullptr, region->realSize, PROT_READ | PROT_WRITE, MAP_SHARED, region->mmapHandle, 0);
    }
    if (mapped == MAP_FAILED) {
        HW_Log(LogError, CatDriver, "Can't mmap memreg: %s", std::strerror(errno));
        close(region->mmapHandle);
        close(regionDir);
        std::free(region);
        return nullptr;
    }
    region->mapped = mapped;
    // Only the mmap handle stays open with the region; the directory served only to reach its
    // files.
    close(regionDir);
    return region;
}

}  // namespace

int allocateSharedMemory(DEVICE_INFO* record, uint32_t size, void** address)
{
    if (record == nullptr || record->opened == 0) {
        HW_Log(LogError, CatDriver, "Device not opened");
        return -1;
    }
    // The driver fills in the id of the region it allocated.
    MemAllocRequest request = {size, 0};
    if (ioctl(record->node, RevevoAllocMem, &request) < 0) {
        HW_Log(LogError, CatDriver, "Can't alloc memory: %s", std::strerror(errno));
        return -1;
    }
    MemRegion* region = mapRegion(record, request.id, size);
    if (region == nullptr) {
        // Nothing may stay allocated in the driver for a region the process does not hold.
        driverFree(record, request.id);
        return -1;
    }
    // Regions are kept newest last; getBlockByAddr and getBlockByPAddr walk this list from the
    // oldest.
    listAppend(&record->regions, &region->link);
    if (address != nullptr) {
        *address = region->mapped;
    }
    return 0;
}

// Matches only the mapped start address, as allocateSharedMemory returned it; a miss is logged and
// gives null.
MemRegion* getBlockByAddr(DEVICE_INFO* record, void* address)
{
    for (DiagListLink* link = record->regions.next; link != &record->regions; link = link->next) {
        MemRegion* region = regionOfLink(link);
        if (region->mapped == address) {
            return region;
        }
    }
    HW_Log(LogError, CatDriver, "Memory region not found: 0x%lx", reinterpret_cast<unsigned long>(address));
    return nullptr;
}

MemRegion* getBlockByPAddr(DEVICE_INFO* record, uint64_t busAddress)
{
    for (DiagListLink* link = record->regions.next; link != &record->regions; link = link->next) {
        MemRegion* region = regionOfLink(link);
        // Written as a difference so that busAddress plus realSize is never computed: a region at
        // 0x1000 of 0x1000 bytes holds 0x1FFF but not 0x2000.
        if (busAddress >= region->busAddress && busAddress - region->busAddress < region->realSize) {
            return region;
        }
    }
    HW_Log(LogError, CatDriver, "Memory region not found: 0x%lx", static_cast<unsigned long>(busAddress));
    return nullptr;
}

void freeAllRegions(DEVICE_INFO* record)
{
    // freeRegion unlinks the head's first region on each turn, so the loop ends once the list is
    // empty.
    while (!listEmpty(&record->regions)) {
        freeRegion(record, regionOfLink(record->regions.next));
    }
}

int freeSharedMemory(DEVICE_INFO* record, void* address)
{
    if (record == nullptr || record->opened == 0) {
        HW_Log(LogError, CatDriver, "Device not opened");
        return -1;
    }
    // A null address stands for every region of the device.
    if (address == nullptr) {
        freeAllRegions(record);
        return 0;
    }
    // An unknown address fails after getBlockByAddr has logged it, and nothing is freed.
    MemRegion* region = getBlockByAddr(record, address);
    if (region == nullptr) {
        return -1;
    }
    freeRegion(record, region);
    return 0;
}
