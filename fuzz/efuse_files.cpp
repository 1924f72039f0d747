// eFuse configuration files: whatever a file holds, a parse fills only the 192 entries, sets the
// ".mem" masks to all ones for the dwords it reads, and never crashes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kv/efuse.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/kvfuzz-efuse-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);
    EfuseMemEntry mem[EfuseDwords + 1] = {};
    mem[EfuseDwords] = {0xA5A5A5A5, 0x5A5A5A5A};   // a guard past the array
    int status = efuseMemFileParse(path, mem);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        if (mem[i].mask != 0 && mem[i].mask != 0xFFFFFFFFu) {
            std::abort();
        }
    }
    EfuseMaskEntry mask[EfuseDwords + 1] = {};
    mask[EfuseDwords] = {0xA5A5A5A5, 0x5A5A5A5A};
    status = efuseMaskFileParse(path, mask);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (mem[EfuseDwords].value != 0xA5A5A5A5 || mask[EfuseDwords].value != 0xA5A5A5A5) {
        std::abort();
    }
    unlink(path);
    return 0;
}
