// The channel layer's own state: open channels and the device list of the last enumeration.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ftchan.h"

struct ftdi_context;

struct FtChannel {
    ftdi_context* context = nullptr;
    FT_DEVICE_LIST_INFO_NODE node{};
    uint8_t bus = 0;
    uint8_t address = 0;
    int channel = 0;                 // 0 for A, 1 for B
    std::vector<uint8_t> received;   // drained by FT_Write, not yet handed out by FT_Read
    size_t receivedAt = 0;
    std::vector<uint8_t> scratch;
    ULONG readTimeout = 1000;
    ULONG writeTimeout = 1000;
    bool inTaskStopped = false;
};

namespace ftchan {

std::recursive_mutex& lock();
// The handle when it is one of the open channels, else null.
FtChannel* channel(FT_HANDLE handle);

}  // namespace ftchan
