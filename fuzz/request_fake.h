// A recording fake of the plug-in's register calls for the fuzzers of the data-request servers: a
// request is always pending (0x0F00 bit 0) with the offset (0x0328) and length (0x032C) the fuzzer
// chose, every other register reads 0, and every write is recorded in order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kv/plugin.h"

struct RecordedWrite {
    uint32_t address;
    uint32_t value;
};

struct RequestFake {
    std::vector<RecordedWrite> writes;
    uint32_t offset = 0;
    uint32_t length = 0;
};

inline RequestFake& requestFake()
{
    static RequestFake fake;
    return fake;
}

// Puts the fake in the plug-in's place with a new pending request and no writes yet.
inline void requestFakeInstall(uint32_t offset, uint32_t length)
{
    RequestFake& fake = requestFake();
    fake.writes.clear();
    fake.offset = offset;
    fake.length = length;
    pluginApi.HW_Read32 = [](uint32_t, uint32_t, uint32_t address) -> uint32_t {
        switch (address) {
        case 0x0F00:
            return 1;
        case 0x0328:
            return requestFake().offset;
        case 0x032C:
            return requestFake().length;
        default:
            return 0;
        }
    };
    pluginApi.HW_Write32 = [](uint32_t, uint32_t, uint32_t address, uint32_t value) {
        requestFake().writes.push_back({address, value});
    };
}

inline void fuzzCheck(bool ok)
{
    if (!ok) {
        std::abort();
    }
}
