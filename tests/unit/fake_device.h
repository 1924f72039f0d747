// A fake plug-in register interface for library tests: a sparse register file, the two MSM windows
// over MSM register files of their own, hardware semaphores that a read takes, and a log of every
// access with its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "kv/device.h"

namespace fake {

struct Access {
    char kind;   // 'r' read, 'w' write
    uint32_t address;
    uint32_t value;
    std::chrono::steady_clock::time_point when;
};

extern std::map<uint32_t, uint32_t> registers;
extern std::map<uint32_t, uint32_t> msm;       // behind window 1 (0x4400)
extern std::map<uint32_t, uint32_t> ncsiMsm;   // behind window 2 (0xB004)
extern std::vector<Access> log;
extern bool semaphoreHeldElsewhere;           // every semaphore read then returns 0

// Clears everything and binds the fake to the plug-in table; returns a handle to use with it.
DeviceHandle* install();
void uninstall();

// The addresses read (or written), in order.
std::vector<uint32_t> reads();
std::vector<uint32_t> writes();

}  // namespace fake
