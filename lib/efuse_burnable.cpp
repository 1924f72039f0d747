// The check before any burn: a fuse once burned stays 1.
#include <cstdio>

#include "kv/efuse.h"
#include "kv/status.h"

int efuseBurnableCheck(uint32_t dword, uint32_t current, uint32_t value, uint32_t mask)
{
    if ((current & ~value & mask) == 0) {
        return StatusOk;
    }
    std::printf("Error: Can't burn eFuse. Dword %u has 1(s) that can't be turned into 0(s)\n", dword);
    std::printf("Current eFuse[%03u] = 0x%08x, requested = 0x%08x\n", dword, current, (value & mask) | (current & ~mask));
    return StatusDataError;
}
