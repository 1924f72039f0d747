// The receive eye of one PCIe SerDes lane, measured with the lane's statistics engine after the
// lane's calibrations (DCC, data/error path alignment, IQC, pattern check, SLC).
#pragma once

#include <csignal>
#include <cstdint>

#include "kv/device.h"

constexpr int EyePatterns = 4;
constexpr int EyeDacRows = 300;
constexpr int EyePhaseColumns = 70;

struct EyeScanSettings {
    int phaseStep;          // <= 0: 2
    int dacStep;            // <= 0: 2
    const char* dataMask;   // "even", "odd", anything else or nullptr: all
    int statLength;         // samples per collection; <= 0: 2048
    int verbose;            // < 0: 0
};

// The scan's result, 84,009 words: the pattern list, the fraction of samples counted at every
// pattern (by position in the list), DAC row and phase column, and the counts and receiver mode.
struct EyeScanResult {
    uint32_t patterns[EyePatterns];
    float values[EyePatterns][EyeDacRows][EyePhaseColumns];
    uint32_t patternCount;
    uint32_t dacRows;
    uint32_t phaseColumns;
    uint32_t rateRx;
    uint32_t bypRx;
};
static_assert(sizeof(EyeScanResult) == 84009 * 4, "the result is 84,009 words");

// The phase stepping of the scan. 0x7FFFFFFF in a field means its default (count 0, step 1).
using LaneSetter = void (*)(DeviceHandle* handle, uint32_t lane, uint32_t value);
struct EyePhaseStepRecord {
    int32_t ringIndex;
    int32_t count;
    int32_t step;
    LaneSetter codeSetter;
    LaneSetter strobeSetter;
};

// One code calibration: 0x7FFFFFFF (and -1.0 for the target) mean the defaults: 7 coarse and 4
// fine iterations from code 128 towards a ratio of 0.5.
struct EyeCalibrationRecord {
    int32_t coarseCount;
    int32_t fineCount;
    int32_t startCode;
    float target;
};

constexpr int32_t EyeDefault = 0x7FFFFFFF;

// Set from a signal handler: the scan stops at its next collection, restores the lane and returns.
extern volatile sig_atomic_t eyeScanStopRequested;

enum EyeScanOutcome {
    EyeScanComplete = 0,
    EyeScanStopped = 1,      // eyeScanStopRequested was set
    EyeScanNoSamples = 2,    // a collection counted no samples: the values are not measurements
};

// Runs the whole scan on the lane and puts the lane back into normal operation, whatever happened.
EyeScanOutcome eyeScan(DeviceHandle* handle, uint32_t lane, const EyeScanSettings* settings, EyeScanResult* result);

int32_t eyePhaseStep(DeviceHandle* handle, uint32_t lane, int32_t ringIndex, const EyePhaseStepRecord& record);
int eyeCalibrateCode(DeviceHandle* handle, uint32_t lane, const EyeCalibrationRecord& record);
// 0 when the data and error paths are aligned, else 1 or 2.
int eyePathCheck(DeviceHandle* handle, uint32_t lane);
int maxOfInts(int n, ...);
int minOfInts(int n, ...);

// The whole register 0x4C100 of the lane (the field accessors cover one bit of it).
uint32_t pcieSerdesReg4C100Read(DeviceHandle* handle, uint32_t lane);
void pcieSerdesReg4C100Write(DeviceHandle* handle, uint32_t lane, uint32_t value);
