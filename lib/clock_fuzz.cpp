// The clock of the fuzz build: time that passes only when the library looks at it or pauses. A pause
// moves the clock on by its length at once, and every reading moves it on by a step, so a poll
// bounded by a time-out ends after budget / step polls instead of after the budget's real time. The
// fuzzers then spend their inputs on the code, not on waiting; every other build has clock.cpp.
#include "kv/util.h"

namespace {

constexpr uint64_t StepUs = 10000;   // a 1 s semaphore wait: 100 polls; a 500 ms eFuse wait: 50
uint64_t nowUs = 0;

}  // namespace

uint64_t timeNowUs()
{
    nowUs += StepUs;
    return nowUs;
}

uint64_t steadyNowUs() { return timeNowUs(); }

void sleepUs(uint32_t microseconds)
{
    nowUs += microseconds;
}
