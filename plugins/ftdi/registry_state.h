// The registry's process-wide state: the adapters, the exported name list, and per adapter and PHY the
// values of the last flush and the count of operations queued since the last execute.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ftdi_device.h"

#define KV_FTDI_EXPORT __attribute__((visibility("default")))

// Entry i is a heap copy of the name of adapter i, made when it was first listed and kept until the
// plug-in is unloaded.
extern "C" KV_FTDI_EXPORT char* cDeviceNames[64];
extern "C" KV_FTDI_EXPORT uint32_t cDeviceNamesCount;
// Kept for programs that link against it; nothing sets or reads it.
extern "C" KV_FTDI_EXPORT void* _TESSEL_CONTROL;

namespace registry {

// Only grows while the library is loaded: unplugged boards stay listed.
std::vector<std::unique_ptr<FTDI::Device>>& adapterList();
// Empties every value list and zeroes every counter.
void resetTables();
void clearReadValues(uint32_t adapter);
// Adapter 0-63, PHY 0-127; std::runtime_error outside.
std::vector<uint32_t>& readValues(uint32_t adapter, uint32_t phy);
uint32_t& queuedOps(uint32_t adapter, uint32_t phy);

}  // namespace registry
