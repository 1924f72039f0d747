// Moments kept in the chip's state: microseconds of the monotonic clock in two words of a space, so
// that a unit can judge how long ago something happened, also from a later process.
#include <ctime>

#include "model_internal.h"

namespace kvsim {

namespace {

ModelClock testClock = nullptr;

}  // namespace

void setModelClock(ModelClock clock)
{
    testClock = clock;
}

uint64_t monotonicUs()
{
    if (testClock != nullptr) {
        return testClock();
    }
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t stampAt(const Chip& chip, std::string_view space, uint32_t address)
{
    return uint64_t{chip.spaceRead(space, address + 4)} << 32 | chip.spaceRead(space, address);
}

void setStamp(Chip& chip, std::string_view space, uint32_t address, uint64_t microseconds)
{
    chip.spaceWrite(space, address, static_cast<uint32_t>(microseconds));
    chip.spaceWrite(space, address + 4, static_cast<uint32_t>(microseconds >> 32));
}

bool sooner(uint64_t stamp, uint64_t now, uint64_t interval)
{
    // A moment from before the last boot (a saved state) lies in the future or far back: both count
    // as long ago; 0 is no moment at all.
    return stamp != 0 && now >= stamp && now - stamp < interval;
}

}  // namespace kvsim
