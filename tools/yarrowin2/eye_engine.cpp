// The lane's statistics engine: collections, code calibrations, the path check and phase steps.
#include <cmath>
#include <cstdarg>

#include "eye_internal.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"

// Nonzero makes eyeCollect return zeros without touching hardware and makes eyePathCheck skip its
// extra read. As a volatile sig_atomic_t it may be set from a signal handler.
volatile sig_atomic_t eyeScanStopRequested = 0;

namespace {

// Limits on register reads: the first for the engine taking the start, the second for it
// finishing. Each poll is a single read, not a timed wait.
constexpr int StartPolls = 129;
constexpr int DonePolls = 32769;

// Phase codes around the ring, 80 positions.
constexpr uint8_t PhaseRing[PhaseRingSize] = {
    78,  76,  74,  72,  70,  68,  66,  64,  48,  50,  52,  54,  56,  58,  60,  62,  46,  44,  42,  40,
    38,  36,  34,  32,  16,  18,  20,  22,  24,  26,  28,  30,  14,  12,  10,  8,   6,   4,   2,   0,
    144, 146, 148, 150, 152, 154, 156, 158, 142, 140, 138, 136, 134, 132, 130, 128, 112, 114, 116, 118,
    120, 122, 124, 126, 110, 108, 106, 104, 102, 100, 98,  96,  80,  82,  84,  86,  88,  90,  92,  94,
};

// Set to true when a collection had zero samples, by eyeRatio or eyePathCheck. It stays true until
// eyeResetSampleCheck.
bool noSamplesSeen = false;

void writeCode(DeviceHandle* handle, uint32_t lane, int code)
{
    pcieSerdesCalCodeSet(handle, lane, static_cast<uint32_t>(code));
    pcieSerdesCalCodeLoadSet(handle, lane, 1);
}

}  // namespace

// Lanes are 0x400 apart: lane 2 uses 0x4C100 + 0x800 = 0x4C900.
uint32_t pcieSerdesReg4C100Read(DeviceHandle* handle, uint32_t lane)
{
    return macRegRead(handle, 0x4C100 + 0x400 * lane);
}

void pcieSerdesReg4C100Write(DeviceHandle* handle, uint32_t lane, uint32_t value)
{
    macRegWrite(handle, 0x4C100 + 0x400 * lane, value);
}

uint32_t phaseCodeAt(int32_t ringIndex) { return PhaseRing[floorMod(ringIndex, PhaseRingSize)]; }

// Linear search. A code missing from the ring returns 0, the same as the code at index 0, so a
// miss cannot be told from a hit.
int32_t phaseRingIndexOf(uint32_t code)
{
    for (int32_t i = 0; i < PhaseRingSize; ++i) {
        if (PhaseRing[i] == code) {
            return i;
        }
    }
    return 0;
}

// Drops one position per eight ring indices: index 7 gives 7, and index 8 gives 8 - 1 = 7, so both
// share a column. phaseRingIndexOfColumn maps column 7 back to 7 + 7 / 7 = 8.
int32_t phaseColumnOf(int32_t ringIndex)
{
    const int32_t i = floorMod(ringIndex, PhaseRingSize);
    return floorMod(i - i / 8, EyePhaseColumns);
}

int32_t phaseRingIndexOfColumn(int32_t column)
{
    const int32_t c = floorMod(column, EyePhaseColumns);
    return c + c / 7;
}

// Starts a collection, waits for done to read 0 and then 1, and reads the sample and event counts.
// altCount is left 0 for eyePathCheck to fill.
EyeCollection eyeCollect(DeviceHandle* handle, uint32_t lane)
{
    if (eyeScanStopRequested != 0) {
        return {0, 0, 0};
    }
    pcieSerdesStatStartSet(handle, lane, 1);
    // The engine shows done = 0 once it has taken the start, then 1 when it has finished; a limit
    // reached is no error: the counts are read all the same.
    for (int i = 0; i < StartPolls && pcieSerdesStatDoneGet(handle, lane) != 0; ++i) {
    }
    for (int i = 0; i < DonePolls && pcieSerdesStatDoneGet(handle, lane) != 1; ++i) {
    }
    EyeCollection c;
    c.samples = pcieSerdesStatSampleCountGet(handle, lane);
    c.count = pcieSerdesStatCountGet(handle, lane);
    c.altCount = 0;
    return c;
}

float eyeRatio(const EyeCollection& collection)
{
    if (collection.samples == 0) {
        noSamplesSeen = true;
        return 0.0f;
    }
    return static_cast<float>(collection.count) / static_cast<float>(collection.samples);
}

void eyeResetSampleCheck() { noSamplesSeen = false; }

bool eyeSawNoSamples() { return noSamplesSeen; }

// Moves count times by step around the ring, writing and strobing each code, and returns the final
// index. A negative count is wrapped with floorMod, so -1 gives 79 steps. A count of 0 writes
// nothing and returns ringIndex as given.
int32_t eyePhaseStep(DeviceHandle* handle, uint32_t lane, int32_t ringIndex, const EyePhaseStepRecord& record)
{
    int32_t count = record.count == EyeDefault ? 0 : record.count;
    const int32_t step = record.step == EyeDefault ? 1 : record.step;
    if (count < 0) {
        count = floorMod(count, PhaseRingSize);
    }
    int32_t index = ringIndex;
    for (int32_t i = 0; i < count; ++i) {
        index = floorMod(int64_t{index} + step, PhaseRingSize);
        record.codeSetter(handle, lane, phaseCodeAt(index));
        record.strobeSetter(handle, lane, 1);
    }
    return index;
}

// Steers the code toward the point where count equals samples * target. The coarse rounds start at
// 128 with step 64, halving each round and rising while f > 0: two positive rounds give 128 + 64 +
// 32 = 224. The fine walk clamps to 0 to 255 and keeps the code with the smallest |f|; on an
// opposite-sign tie the later code wins.
int eyeCalibrateCode(DeviceHandle* handle, uint32_t lane, const EyeCalibrationRecord& record)
{
    const float target = record.target < 0.0f ? 0.5f : record.target;
    const int coarse = record.coarseCount == EyeDefault ? 7 : record.coarseCount;
    const int fine = record.fineCount == EyeDefault ? 4 : record.fineCount;
    int code = record.startCode == EyeDefault ? 128 : record.startCode;
    writeCode(handle, lane, code);

    int step = 64;
    for (int i = 0; i < coarse; ++i) {
        const EyeCollection c = eyeCollect(handle, lane);
        const float f = static_cast<float>(c.count) - static_cast<float>(c.samples) * target;
        if (f > 0) {
            code += step;
        } else if (f < 0) {
            code -= step;
        }
        step /= 2;
        writeCode(handle, lane, code);
    }

    int result = code;
    if (fine > 0) {
        float best = 65535.0f;
        int current = code;
        for (int i = 0; i < fine; ++i) {
            const EyeCollection c = eyeCollect(handle, lane);
            const float f = static_cast<float>(c.count) - static_cast<float>(c.samples) * target;
            if (std::fabs(f) < std::fabs(best) || f == -best) {
                best = f;
                result = current;
            }
            if (f > 0) {
                current = current + 1 > 255 ? 255 : current + 1;
            } else if (f < 0) {
                current = current - 1 < 0 ? 0 : current - 1;
            }
            writeCode(handle, lane, current);
        }
    }
    writeCode(handle, lane, result);
    return result;
}

// Returns 2 when there are no samples, or when both the non-alt fraction and the count fraction
// are under 0.75. Otherwise it returns 1 if altCount exceeds samples - count, else 0. With samples
// 100, count 30 and alt 80, both 0.2 and 0.3 are under 0.75, giving 2. With count 90 and alt 20,
// 20 > 10 gives 1.
int eyePathCheck(DeviceHandle* handle, uint32_t lane)
{
    EyeCollection c = eyeCollect(handle, lane);
    c.altCount = eyeScanStopRequested != 0 ? 0 : pcieSerdesStatAltCountGet(handle, lane);
    if (c.samples == 0) {
        noSamplesSeen = true;
        return 2;
    }
    const float a = static_cast<float>(c.altCount);
    const float n = static_cast<float>(c.samples);
    const float count = static_cast<float>(c.count);
    if (1.0f - a / n < 0.75f && count / n < 0.75f) {
        return 2;
    }
    return a > n - count ? 1 : 0;
}

// n is the number of int arguments after it; n <= 0 returns 0 and reads none.
int maxOfInts(int n, ...)
{
    va_list args;
    va_start(args, n);
    int best = n > 0 ? va_arg(args, int) : 0;
    for (int i = 1; i < n; ++i) {
        const int v = va_arg(args, int);
        best = v > best ? v : best;
    }
    va_end(args);
    return best;
}

int minOfInts(int n, ...)
{
    va_list args;
    va_start(args, n);
    int best = n > 0 ? va_arg(args, int) : 0;
    for (int i = 1; i < n; ++i) {
        const int v = va_arg(args, int);
        best = v < best ? v : best;
    }
    va_end(args);
    return best;
}
