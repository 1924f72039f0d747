// Host memory as the DMA engine sees it: bus addresses resolved to bytes of the process. By default
// the regions of the stand-in revevo driver: bus address id << 32 | offset lies in the file
// /sys/class/revevo/<node>/mem/<id>/mmap, which the plug-in maps too (shared), so both see the same
// bytes. The regions are mapped at first use and let go when a ring's base or enable changes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "model_internal.h"

namespace kvsim {

namespace {

constexpr const char* RevevoClass = "/sys/class/revevo";

struct Mapped {
    uint32_t id;
    uint8_t* bytes;
    uint64_t size;
};

std::vector<Mapped>& mappedRegions()
{
    static std::vector<Mapped> regions;
    return regions;
}

DmaResolver resolver = nullptr;

const Mapped* mapRegion(uint32_t id)
{
    for (const Mapped& m : mappedRegions()) {
        if (m.id == id) {
            return &m;
        }
    }
    DIR* dir = opendir(RevevoClass);
    if (dir == nullptr) {
        return nullptr;
    }
    int fd = -1;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s/mem/%u/mmap", RevevoClass, entry->d_name, id);
        fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            break;
        }
    }
    closedir(dir);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    void* bytes = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (bytes == MAP_FAILED) {
        return nullptr;
    }
    mappedRegions().push_back({id, static_cast<uint8_t*>(bytes), static_cast<uint64_t>(st.st_size)});
    return &mappedRegions().back();
}

uint8_t* revevoMemory(uint64_t busAddress, uint64_t length)
{
    const Mapped* region = mapRegion(static_cast<uint32_t>(busAddress >> 32));
    const uint64_t offset = busAddress & 0xFFFFFFFFu;
    if (region == nullptr || offset > region->size || length > region->size - offset) {
        return nullptr;
    }
    return region->bytes + offset;
}

}  // namespace

void setDmaResolver(DmaResolver function)
{
    dmaMemoryForget();
    resolver = function;
}

uint8_t* dmaMemory(uint64_t busAddress, uint64_t length)
{
    return resolver != nullptr ? resolver(busAddress, length) : revevoMemory(busAddress, length);
}

void dmaMemoryForget()
{
    for (const Mapped& m : mappedRegions()) {
        munmap(m.bytes, m.size);
    }
    mappedRegions().clear();
}

}  // namespace kvsim
