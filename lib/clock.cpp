// The clock behind every time-out and pause of the library: the real-time clock and real sleeps.
// The fuzz build links clock_fuzz.cpp in its place.
#include <cerrno>
#include <ctime>

#include "kv/util.h"

uint64_t timeNowUs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t steadyNowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void sleepUs(uint32_t microseconds)
{
    timespec pause = {static_cast<time_t>(microseconds / 1000000u), static_cast<long>(microseconds % 1000000u) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
