// BAR discovery and mapping: the entry's "bars" directory holds one "membar" entry per BAR with its
// index, bus address and length; the BAR itself is the device's "resource<index>" file, mapped whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag_internal.h"

namespace {

int membarEntry(const struct dirent* entry)
{
    return std::strncmp(entry->d_name, "membar", 6) == 0 ? 1 : 0;
}

void clearBar(BarMapping* bar)
{
    bar->mapped = nullptr;
    bar->busAddress = 0;
    bar->length = 0;
    bar->resource = -1;
    bar->index = 0;
}

// Maps the BAR one "membar" entry describes; -1 when it cannot.
int mapOne(DEVICE_INFO* record, int barsDir, const char* entryName)
{
    const int entryDir = openat(barsDir, entryName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entryDir < 0) {
        return -1;
    }
    const uint64_t index = readSysfsValue(entryDir, "index");
    // The record holds six BARs: any other index (or one seen twice) is the device's error.
    if (index >= DIAG_BARS || record->bars[index].resource >= 0) {
        HW_Log(LogError, CatDriver, "Bad BAR index %llu in %s", static_cast<unsigned long long>(index), entryName);
        close(entryDir);
        return -1;
    }
    const int i = static_cast<int>(index);
    BarMapping* bar = &record->bars[i];
    bar->busAddress = readSysfsValue(entryDir, "addr");
    bar->length = static_cast<uint32_t>(readSysfsValue(entryDir, "len"));
    bar->index = static_cast<uint32_t>(i);
    close(entryDir);

    char path[32];
    std::snprintf(path, sizeof path, "device/resource%d", i);
    bar->resource = openat(record->sysfsDir, path, O_RDWR | O_CLOEXEC);
    if (bar->resource < 0) {
        HW_Log(LogError, CatDriver, "Can't open bar %d: %s", i, std::strerror(errno));
        bar->resource = -1;
        return -1;
    }
    void* mapped = mmap(nullptr, bar->length, PROT_READ | PROT_WRITE, MAP_SHARED, bar->resource, 0);
    if (mapped == MAP_FAILED) {
        bar->mapped = nullptr;
        HW_Log(LogError, CatDriver, "Can't mmap bar %d: %s", i, std::strerror(errno));
        return -1;
    }
    bar->mapped = mapped;
    return 0;
}

}  // namespace

int map_bars(DEVICE_INFO* record)
{
    const int barsDir = openat(record->sysfsDir, "bars", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (barsDir < 0) {
        HW_Log(LogError, CatDriver, "Can't open BAR directory: %s", std::strerror(errno));
        return -1;
    }
    char path[300];
    std::snprintf(path, sizeof path, "%s/%s/bars", RevevoClassPath, record->name);
    struct dirent** names = nullptr;
    const int count = scandir(path, &names, membarEntry, alphasort);
    if (count <= 0) {
        close(barsDir);
        return 0;
    }
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        if (!failed && mapOne(record, barsDir, names[i]->d_name) != 0) {
            failed = true;
        }
        std::free(names[i]);
    }
    std::free(names);
    close(barsDir);
    if (failed) {
        unmap_bars(record);
        return -1;
    }
    // BAR 0 when mapped, else the first mapped one among indexes 1 to count-1.
    if (record->bars[0].mapped != nullptr) {
        record->defaultBar = &record->bars[0];
    } else {
        for (int i = 1; i < count && i < DIAG_BARS; ++i) {
            if (record->bars[i].mapped != nullptr) {
                record->defaultBar = &record->bars[i];
                break;
            }
        }
    }
    return 0;
}

int unmap_bars(DEVICE_INFO* record)
{
    for (BarMapping& bar : record->bars) {
        if (bar.mapped != nullptr) {
            munmap(bar.mapped, bar.length);
        }
        if (bar.resource >= 0) {
            close(bar.resource);
        }
        clearBar(&bar);
    }
    return 0;
}
