// The record a PHY session is opened with: its PHY, port, sharing mode and key.
#pragma once

#include <cstdint>

namespace Beaglebone {

struct MdioExclusive {
    uint32_t phyId = 0;
    uint32_t port = 0;
    bool simple = false;
    bool exclusive = false;
    bool shared = false;
    uint16_t key = 0;
    uint8_t reserved = 0;
};

}  // namespace Beaglebone
