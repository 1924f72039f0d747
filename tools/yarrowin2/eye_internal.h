// What the eye scan's files share: one collection of the statistics engine and the phase tables.
#pragma once

#include <cstdint>

#include "eye_scan.h"

struct EyeCollection {
    uint32_t samples;
    uint32_t count;
    uint32_t altCount;
};

// Starts a collection and reads its counts after the done flag's poll limits. Nothing is started
// once a stop has been requested (every count then reads 0).
EyeCollection eyeCollect(DeviceHandle* handle, uint32_t lane);

// count / samples as the engine's ratio; a collection without samples gives 0 and is remembered,
// so that the scan can say its values are no measurement.
float eyeRatio(const EyeCollection& collection);
void eyeResetSampleCheck();
bool eyeSawNoSamples();

constexpr int PhaseRingSize = 80;
constexpr int HalfRing = 40;
constexpr int HalfColumnRing = 35;

// The phase code at a ring index (any integer: it wraps), the ring index of a code (0 if absent),
// the column of a ring index and the ring index of a column (any integer: it wraps).
uint32_t phaseCodeAt(int32_t ringIndex);
int32_t phaseRingIndexOf(uint32_t code);
int32_t phaseColumnOf(int32_t ringIndex);
int32_t phaseRingIndexOfColumn(int32_t column);

// a mod n in 0 .. n-1 for any a (n > 0).
inline int32_t floorMod(int64_t a, int32_t n)
{
    const int64_t r = a % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}
