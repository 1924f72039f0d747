// The eye scan, stage by stage: save, receiver overrides, phase path, start-up fields, DCC, alignment,
// IQC, pattern check, SLC, the phase and DAC sweep, and the end that puts the lane back.
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "eye_internal.h"
#include "kv/regmap.h"

namespace {

// The value of register 0x4C100 that marks the register as unusable; then the scan neither
// overrides nor restores it, and end reads its base codes from 0x441B4/0x441B8 instead of
// 0x5003C/0x50040.
constexpr uint32_t NotAccessible = 0xDEADC0DE;
// Bounds both the alignment search and its centring walk, counted in phase steps.
constexpr int AlignmentIterations = 321;
// Ten seconds in microseconds, the limit of the re-alignment loop in end.
constexpr uint64_t RealignTimeoutUs = 10000000;

// One lane's scan: the handle and lane that every accessor takes, and the state the stages hand on.
struct Scan {
    DeviceHandle* handle;
    uint32_t lane;
    int verbose;
    int statLength;          // samples per collection
    uint32_t byp;
    uint32_t rate;
    // Handed to eyePhaseStep on every step; phasePath fills its setters, stepPhase its count and
    // step.
    EyePhaseStepRecord phase;
    int32_t k;               // ring index of the phase
    int evenSelector;        // SLC selectors
    int oddSelector;
    int e1, e0, o1, o0;      // SLC codes
    // Patterns found by patternCheck with the even masks, with the odd masks, and their merged
    // ascending union that the sweep measures, each with its count.
    int even[4], odd[4], all[4];
    int evenCount, oddCount, allCount;

    // Every register access goes through the scan's own handle and lane.
    void set(LaneSetter setter, uint32_t value) { setter(handle, lane, value); }
    uint32_t get(uint32_t (*getter)(DeviceHandle*, uint32_t)) { return getter(handle, lane); }
    // Reads the signal flag afresh on each call; the stages test it between collections and phase
    // moves.
    bool stopped() const { return eyeScanStopRequested != 0; }

    // Writes the selector first, then the code, then the load strobe, so the code is loaded for
    // the selector just chosen.
    void selectCode(int selector, int code)
    {
        set(pcieSerdesCalCodeSelectSet, static_cast<uint32_t>(selector));
        set(pcieSerdesCalCodeSet, static_cast<uint32_t>(code));
        set(pcieSerdesCalCodeLoadSet, 1);
    }

    // Steps the phase count times by step (the record keeps both, as the stages rely on).
    void stepPhase(int32_t count, int32_t step)
    {
        // Kept in the record because later stages reuse the last count: after the alignment search
        // has stepped by HalfRing, phase.count is 40 and the centring walk and slcSide step 40 at
        // a time.
        phase.count = count;
        phase.step = step;
        // The returned ring index becomes the scan's current position, which moveColumn and
        // iqcCalibration measure from.
        k = eyePhaseStep(handle, lane, k, phase);
    }

    int calibrate(float target, int32_t coarse = EyeDefault, int32_t fine = EyeDefault, int32_t start = EyeDefault)
    {
        // Fields left at EyeDefault let eyeCalibrateCode use its defaults; the returned code is
        // what the stages print and keep.
        return eyeCalibrateCode(handle, lane, {coarse, fine, start, target});
    }
};

uint64_t realTimeUs()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds joined as microseconds, e.g. 2 s and 500000 ns give 2000500; end
    // only uses differences of these values.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void setIdleCollection(Scan& s)
{
    // The length register holds the sample count minus one: 2048 samples are written as 2047.
    s.set(pcieSerdesStatLengthSet, static_cast<uint32_t>(s.statLength - 1));
    s.set(pcieSerdesStatDataMaskSet, 1);
    s.set(pcieSerdesStatNibbleMaskSet, 0);
    s.set(pcieSerdesStatPatternSet, 0);
    s.set(pcieSerdesReg44208Bits4_0Set, 0);
    s.set(pcieSerdesReg44210Bits14_14Set, 0);
    s.set(pcieSerdesReg44210Bits13_13Set, 0);
    s.set(pcieSerdesReg44210Bits12_10Set, 0);
    s.set(pcieSerdesReg44210Bits9_6Set, 0);
    s.set(pcieSerdesReg44210Bits5_5Set, 0);
    s.set(pcieSerdesReg44214Bits15_14Set, 0);
    s.set(pcieSerdesReg44214Bits1_1Set, 0);
}

// The collection fields of 0x44210 (bits 14, 13, 12:10, 9:6, 5) and 0x44214 (bits 15:14, 1).
void setCollectionFields(Scan& s, uint32_t b14, uint32_t b13, uint32_t b12_10, uint32_t b9_6, uint32_t b5,
                         uint32_t c15_14, uint32_t c1)
{
    s.set(pcieSerdesReg44210Bits14_14Set, b14);
    s.set(pcieSerdesReg44210Bits13_13Set, b13);
    s.set(pcieSerdesReg44210Bits12_10Set, b12_10);
    s.set(pcieSerdesReg44210Bits9_6Set, b9_6);
    s.set(pcieSerdesReg44210Bits5_5Set, b5);
    s.set(pcieSerdesReg44214Bits15_14Set, c15_14);
    s.set(pcieSerdesReg44214Bits1_1Set, c1);
}

void setMasks(Scan& s, uint32_t dataMask, uint32_t nibbleMask)
{
    s.set(pcieSerdesStatDataMaskSet, dataMask);
    s.set(pcieSerdesStatNibbleMaskSet, nibbleMask);
}

// Puts the lane's bypass mode into 0x44304 and sets the override bits of 0x442C4 that belong to
// that mode; end clears bit 13 and bit 11 of 0x442C4 again.
void receiverOverrides(Scan& s)
{
    s.set(pcieSerdesReg44304Bits2_2Set, s.byp);
    s.set(pcieSerdesReg44304Bits0_0Set, 1);
    s.set(pcieSerdesReg44304Bits1_1Set, 1);
    if (s.byp == 0) {
        s.set(pcieSerdesReg442C4Bits12_12Set, 1);
        s.set(pcieSerdesReg442C4Bits13_13Set, 1);
    } else {
        s.set(pcieSerdesReg442C4Bits10_10Set, 1);
        s.set(pcieSerdesReg442C4Bits11_11Set, 1);
    }
    // The 12-bit value comes from 0x44034 when its bit 12 reads 1, else from 0x44074; with 0x123
    // copied, 0x923 is written.
    const uint32_t copied = s.get(pcieSerdesReg44034Bits12_12Get) == 1 ? s.get(pcieSerdesReg44034Bits11_0Get)
                                                                       : s.get(pcieSerdesReg44074Bits11_0Get);
    s.set(pcieSerdesReg442DCBits11_0Set, copied | 0x800);
    s.set(pcieSerdesReg442DCBits12_12Set, 1);
}

void phasePath(Scan& s)
{
    // The bypass mode picks which register set drives the phase: 0x44310/0x44314 when byp is 0,
    // else 0x44318/0x4431C.
    LaneSetter enable = s.byp == 0 ? pcieSerdesReg44310Bits8_8Set : pcieSerdesReg44318Bits8_8Set;
    s.phase.codeSetter = s.byp == 0 ? pcieSerdesReg44310Bits7_0Set : pcieSerdesReg44318Bits7_0Set;
    s.phase.strobeSetter = s.byp == 0 ? pcieSerdesReg44314Bits0_0Set : pcieSerdesReg4431CBits0_0Set;
    s.phase.ringIndex = EyeDefault;
    s.phase.count = EyeDefault;
    s.phase.step = EyeDefault;
    // The starting phase code depends on the rate: 6 at rate 0, 112 at rate 1, 46 at any higher
    // rate.
    const uint32_t start = s.rate == 0 ? 6 : s.rate == 1 ? 112 : 46;
    s.set(enable, 1);
    s.set(s.phase.codeSetter, start);
    s.set(s.phase.strobeSetter, 1);
    // The scan tracks the phase by ring index, so the written code is turned into its index (0 if
    // the code is not in the table).
    s.k = phaseRingIndexOf(start);
}

void startUpFields(Scan& s)
{
    // Fixed start-up values only; nothing is read, so the order of these writes is the only
    // sequence here.
    s.set(pcieSerdesReg44208Bits15_14Set, 0);
    s.set(pcieSerdesReg4420CBits11_11Set, 0);
    s.set(pcieSerdesReg4420CBits10_6Set, 0);
    s.set(pcieSerdesReg4420CBits5_1Set, 0);
    s.set(pcieSerdesReg4420CBits0_0Set, 0);
    s.set(pcieSerdesReg4423CBits14_0Set, 0);
    s.set(pcieSerdesReg44240Bits14_0Set, 0);
    s.set(pcieSerdesReg44244Bits14_0Set, 0);
    s.set(pcieSerdesReg44248Bits14_0Set, 0);
    s.set(pcieSerdesReg44210Bits15_15Set, 0);
    s.set(pcieSerdesReg44210Bits4_3Set, 0);
    s.set(pcieSerdesReg44210Bits2_2Set, 0);
    s.set(pcieSerdesReg44210Bits1_1Set, 0);
    s.set(pcieSerdesReg44214Bits13_13Set, 1);
    s.set(pcieSerdesReg44214Bits12_11Set, 0);
    s.set(pcieSerdesReg44214Bits10_10Set, 1);
    s.set(pcieSerdesReg44214Bits9_9Set, 0);
    s.set(pcieSerdesReg44214Bits6_6Set, 0);
    s.set(pcieSerdesReg44214Bits5_5Set, 0);
    s.set(pcieSerdesReg44214Bits4_4Set, 0);
    s.set(pcieSerdesReg44214Bits3_3Set, 1);
    s.set(pcieSerdesReg44214Bits2_2Set, 0);
    s.set(pcieSerdesReg44214Bits0_0Set, 0);
    s.set(pcieSerdesReg4424CBits0_0Set, 0);
    s.set(pcieSerdesReg44238Bits5_3Set, 1);
    s.set(pcieSerdesReg44238Bits2_0Set, 0);
}

void dccMode(Scan& s, uint32_t mode, uint32_t value, int selector)
{
    // Sets the mode and value fields of 0x442E4 and selects the code slot that the next calibrate
    // call works on.
    s.set(pcieSerdesReg442E4Bits14_13Set, mode);
    s.set(pcieSerdesReg442E4Bits4_0Set, value);
    s.set(pcieSerdesCalCodeSelectSet, static_cast<uint32_t>(selector));
}

void dccCalibration(Scan& s)
{
    // The bypass mode picks both code selectors and the common-mode value: 11, 10 and 30 when byp
    // is 0, else 15, 14 and 7.
    const int differential = s.byp == 0 ? 11 : 15;
    const int commonMode = s.byp == 0 ? 10 : 14;
    const uint32_t v = s.byp == 0 ? 30 : 7;
    s.set(pcieSerdesReg442E4Bits15_15Set, 1);
    s.set(pcieSerdesReg442E4Bits12_12Set, 0);
    s.set(pcieSerdesReg442E4Bits11_11Set, 0);
    s.set(pcieSerdesReg442E4Bits10_10Set, 0);
    s.set(pcieSerdesReg442E4Bits9_5Set, 16);
    s.set(pcieSerdesReg4430CBits1_1Set, 0);
    s.set(pcieSerdesReg4430CBits0_0Set, 0);
    s.set(pcieSerdesReg44330Bits0_0Set, 0);
    s.set(pcieSerdesReg44328Bits0_0Set, s.byp);
    s.set(pcieSerdesReg4432CBits0_0Set, s.byp == 0 ? 1 : 0);
    // Code writes stay enabled through the remaining stages; end turns them off.
    s.set(pcieSerdesCalCodeWriteEnableSet, 1);
    setIdleCollection(s);
    // Both codes start from 128 before either is calibrated.
    s.selectCode(differential, 128);
    s.selectCode(commonMode, 128);

    // Each code gets a coarse pass (7 coarse, 0 fine), then a fine pass (0 coarse, 4 fine) that
    // starts from its coarse result; dccMode is set again before every pass because the other
    // code's pass changed the mode, value and selector.
    dccMode(s, 1, 16, differential);
    int d = s.calibrate(0.5f, 7, 0);
    dccMode(s, 3, v, commonMode);
    int m = s.calibrate(0.5f, 7, 0);
    dccMode(s, 1, 16, differential);
    d = s.calibrate(0.5f, 0, 4, d);
    dccMode(s, 3, v, commonMode);
    m = s.calibrate(0.5f, 0, 4, m);
    if (s.verbose != 0) {
        std::printf("DCC CALIBRATION: differential code = %i\n", d);
        std::printf("DCC CALIBRATION: common-mode code = %i\n", m);
    }
    // Clears the two bypass-dependent bits set at the start of this stage.
    s.set(pcieSerdesReg44328Bits0_0Set, 0);
    s.set(pcieSerdesReg4432CBits0_0Set, 0);
}

void alignment(Scan& s)
{
    // Both codes start from 128, and the selectors chosen here are reused by slcSide and the
    // sweep.
    s.evenSelector = s.byp == 0 ? 23 : 22;
    s.oddSelector = s.byp == 0 ? 25 : 24;
    s.set(pcieSerdesStatLengthSet, static_cast<uint32_t>(s.statLength - 1));
    setMasks(s, 0xFFFF, 0xF);
    s.set(pcieSerdesStatPatternSet, 0);
    s.set(pcieSerdesReg44208Bits4_0Set, 0);
    setCollectionFields(s, 0, 1, 4, 0, 1, 0, 0);
    s.selectCode(s.evenSelector, 128);
    s.selectCode(s.oddSelector, 128);

    int i = 0;
    float ratio = 0.0f;
    // Collects at the current phase and steps HalfRing (40 of the 80 ring positions) after each
    // failure, until the ratio passes 0.9, the iteration limit is reached or a stop is requested;
    // i counts the failed collections.
    for (; i < AlignmentIterations && !s.stopped(); ++i) {
        ratio = eyeRatio(eyeCollect(s.handle, s.lane));
        if (ratio > 0.9f) {
            break;
        }
        s.stepPhase(HalfRing, 1);
    }
    // At the faster rates the lane is centred between where the alignment starts and where it ends.
    if (s.rate >= 2 && i < AlignmentIterations && !s.stopped()) {
        // Only reached when the search found a passing phase; i0 is the count at that point.
        const int i0 = i;
        int j = i0;
        while (!s.stopped()) {
            if (eyeRatio(eyeCollect(s.handle, s.lane)) < 0.9f) {
                break;
            }
            // Steps forward by the count the search left in the record (40), or by 0 when the
            // first collection already passed and phase.count is still EyeDefault.
            s.stepPhase(s.phase.count == EyeDefault ? 0 : s.phase.count, 1);
            if (++j >= AlignmentIterations) {
                break;
            }
        }
        // The phase is taken back to the midpoint: with i0 = 3 and j = 9, i becomes 6 and three
        // steps are taken backwards; the printed iteration is then that midpoint.
        i = (i0 + j) / 2;
        for (int back = 0; back < j - i; ++back) {
            s.stepPhase(s.phase.count == EyeDefault ? 0 : s.phase.count, -1);
        }
    }
    if (s.verbose != 0) {
        std::printf("ALIGNMENT: iter = %i, corr = %2.2f\n", i, static_cast<double>(ratio));
    }
}

void iqcCalibration(Scan& s, int32_t* startColumn)
{
    // Puts 0x442E4 and 0x4430C into the IQC set-up; the fields are released again at the end of
    // this stage.
    s.set(pcieSerdesReg442E4Bits15_15Set, 1);
    s.set(pcieSerdesReg442E4Bits14_13Set, 0);
    s.set(pcieSerdesReg442E4Bits12_12Set, 0);
    s.set(pcieSerdesReg442E4Bits11_11Set, 0);
    s.set(pcieSerdesReg442E4Bits10_10Set, 1);
    s.set(pcieSerdesReg442E4Bits9_5Set, 17);
    s.set(pcieSerdesReg442E4Bits4_0Set, 17);
    s.set(pcieSerdesReg4430CBits0_0Set, 1);
    setIdleCollection(s);
    // Only rates 0 and 1 search; at higher rates the phase stays where alignment left it.
    if (s.rate <= 1) {
        auto writePhase = [&s](int32_t index) {
            s.set(s.phase.codeSetter, phaseCodeAt(index));
            s.set(s.phase.strobeSetter, 1);
        };
        // The search moves one ring position at a time and wraps round the ring.
        int32_t index = s.k;
        writePhase(index);
        float best = 65535.0f;
        int32_t bestIndex = index;
        for (int i = 0; i < 20 && !s.stopped(); ++i) {
            const EyeCollection c = eyeCollect(s.handle, s.lane);
            // The signed distance from a half-full count: with 2048 samples and a count of 1100, f
            // is 76 and the index moves up by one.
            const float f = static_cast<float>(c.count) - static_cast<float>(c.samples) * 0.5f;
            // Keeps the smallest |f| seen, and on an equal magnitude with the opposite sign takes
            // the newer one; the first collection normally replaces the initial 65535.
            if (std::fabs(f) < std::fabs(best) || f == -best) {
                best = f;
                bestIndex = index;
            }
            // With f exactly 0 the index stays put and the same position is collected again.
            if (f > 0) {
                index = floorMod(int64_t{index} + 1, PhaseRingSize);
            } else if (f < 0) {
                index = floorMod(int64_t{index} - 1, PhaseRingSize);
            }
            writePhase(index);
        }
        // Back to the best position one step at a time, the shorter way round.
        const int32_t forward = floorMod(int64_t{bestIndex} - index, PhaseRingSize);
        const int32_t direction = forward <= PhaseRingSize / 2 ? 1 : -1;
        while (index != bestIndex) {
            index = floorMod(int64_t{index} + direction, PhaseRingSize);
            writePhase(index);
        }
        // The phase hardware is now at bestIndex, so k is made to match for later steps.
        s.k = bestIndex;
    }
    *startColumn = phaseColumnOf(s.k);
    if (s.verbose != 0) {
        std::printf("IQC CALIBRATION: code = %i\n", s.k);
    }
    // Releases the IQC fields set at the start of this stage.
    s.set(pcieSerdesReg4430CBits1_1Set, 0);
    s.set(pcieSerdesReg442E4Bits15_15Set, 0);
    s.set(pcieSerdesReg442E4Bits10_10Set, 0);
    s.set(pcieSerdesReg442E4Bits4_0Set, 0);
    s.set(pcieSerdesReg442E4Bits9_5Set, 0);
}

void patternCheck(Scan& s)
{
    static const int Candidates[] = {6, 4, 2, 0};
    // 2048 samples per test, whatever statLength is.
    s.set(pcieSerdesStatLengthSet, 2047);
    s.set(pcieSerdesReg44208Bits4_0Set, 6);
    setCollectionFields(s, 1, 1, 4, 0, 0, 0, 0);
    auto occurring = [&s](uint32_t dataMask, uint32_t nibbleMask, int* list) {
        setMasks(s, dataMask, nibbleMask);
        int n = 0;
        for (int pattern : Candidates) {
            s.set(pcieSerdesStatPatternSet, static_cast<uint32_t>(pattern));
            // A pattern counts as occurring when its collection saw any samples; after a stop
            // request every count reads 0, so no pattern is found.
            if (eyeCollect(s.handle, s.lane).samples > 0) {
                list[n++] = pattern;
            }
        }
        return n;
    };
    s.evenCount = occurring(0xAAAA, 10, s.even);
    s.oddCount = occurring(0x5555, 5, s.odd);
    s.allCount = 0;
    // Even patterns go in first, then each odd one not already present, with at most four in all:
    // even {6, 2} and odd {4, 2} give {6, 2, 4}, sorted below to {2, 4, 6}.
    for (int i = 0; i < s.evenCount && s.allCount < 4; ++i) {
        s.all[s.allCount++] = s.even[i];
    }
    for (int i = 0; i < s.oddCount && s.allCount < 4; ++i) {
        bool present = false;
        for (int j = 0; j < s.allCount; ++j) {
            present = present || s.all[j] == s.odd[i];
        }
        if (!present) {
            s.all[s.allCount++] = s.odd[i];
        }
    }
    // Insertion sort of at most four entries.
    for (int i = 1; i < s.allCount; ++i) {   // ascending
        for (int j = i; j > 0 && s.all[j - 1] > s.all[j]; --j) {
            const int t = s.all[j];
            s.all[j] = s.all[j - 1];
            s.all[j - 1] = t;
        }
    }
    if (s.verbose != 0) {
        std::printf("PATTERN CHECK: even patterns = %i\n", s.evenCount);
        std::printf("PATTERN CHECK: odd patterns = %i\n", s.oddCount);
        std::printf("PATTERN CHECK: all patterns = %i\n", s.allCount);
    }
}

// One side of the SLC calibration; returns its 1X/full code and sets its 0X code.
int slcSide(Scan& s, bool evenSide, int* zeroX)
{
    const int selector = evenSide ? s.evenSelector : s.oddSelector;
    const int* list = evenSide ? s.even : s.odd;
    const int listCount = evenSide ? s.evenCount : s.oddCount;
    // One pattern on either side switches both sides to the single-pattern path.
    const bool single = s.evenCount == 1 || s.oddCount == 1;
    const char* side = evenSide ? "even" : "odd";

    s.set(pcieSerdesCalCodeSelectSet, static_cast<uint32_t>(selector));
    s.set(pcieSerdesStatLengthSet, static_cast<uint32_t>(s.statLength - 1));
    setMasks(s, evenSide ? 0xAAAA : 0x5555, evenSide ? 10 : 5);
    // 0x44208 bits 4:0 get 2 on the single-pattern path or in bypass, else 6.
    s.set(pcieSerdesReg44208Bits4_0Set, single ? 2 : s.byp == 0 ? 6 : 2);
    setCollectionFields(s, 0, 1, 3, 0, 0, 0, 0);

    int top = 0;
    int bottom = 0;
    if (!single) {
        s.set(pcieSerdesStatPatternSet, 6);
        // Top and bottom are calibrated towards 0.9375 and 0.0625 of the samples with the default
        // iterations.
        top = s.calibrate(0.9375f);
        s.set(pcieSerdesStatPatternSet, 4);
        bottom = s.calibrate(0.0625f);
    } else {
        s.set(pcieSerdesStatPatternSet, 6);
        // The side's first occurring pattern, or 0 when the side found none.
        const int p = listCount > 0 ? list[0] : 0;
        // HalfRing scaled by the rate: 40 ring positions at rate 0, 80 at rate 1, 160 at rate 2.
        const int32_t shift = HalfRing << s.rate;
        // Patterns 0 and 4 (bit 1 clear) move the phase forward by shift for the top and back by
        // the same shift for the bottom, so the phase ends where it started.
        if ((p & 2) == 0) {
            s.stepPhase(shift, 1);
            s.set(pcieSerdesStatPatternSet, static_cast<uint32_t>(p));
            top = s.calibrate(0.9375f);
            s.set(pcieSerdesStatPatternSet, 4);
            s.stepPhase(shift, -1);
            s.set(pcieSerdesStatPatternSet, static_cast<uint32_t>(p));
            bottom = s.calibrate(0.0625f);
        } else {
            top = s.calibrate(0.9375f);
            s.set(pcieSerdesStatPatternSet, 4);
            // Steps back by the last count for the bottom and forward by it afterwards, again
            // leaving the phase unchanged.
            const int32_t held = s.phase.count == EyeDefault ? 0 : s.phase.count;
            s.stepPhase(held, -1);
            s.set(pcieSerdesStatPatternSet, static_cast<uint32_t>(p));
            bottom = s.calibrate(0.0625f);
            s.stepPhase(held, 1);
        }
    }
    // Each half is truncated before adding: top 201 and bottom 99 give 100 + 49 = 149.
    const int oneX = top / 2 + bottom / 2;
    if (s.verbose != 0) {
        std::printf("SLC CALIBRATION: %s 1X/full code = %i, top = %i, bot = %i\n", side, oneX, top, bottom);
    }
    // A separate 0X code is calibrated only with byp 0 and several patterns on both sides, with
    // pattern 2 for the top and 0 for the bottom; otherwise 0X equals 1X.
    if (s.byp == 0 && !single) {
        s.set(pcieSerdesStatPatternSet, 2);
        top = s.calibrate(0.9375f);
        s.set(pcieSerdesStatPatternSet, 0);
        bottom = s.calibrate(0.0625f);
        *zeroX = top / 2 + bottom / 2;
        if (s.verbose != 0) {
            std::printf("SLC CALIBRATION: %s 0X code = %i, top = %i, bot = %i\n", side, *zeroX, top, bottom);
        }
    } else {
        *zeroX = oneX;
    }
    return oneX;
}

// Moves the phase column by shift, stepping the phase to the new column's ring index.
void moveColumn(Scan& s, int32_t* column, int32_t shift)
{
    *column = floorMod(int64_t{*column} + shift, EyePhaseColumns);
    // Columns wrap in 70; the phase then walks the ring distance in the direction of the shift,
    // e.g. from k = 10 to a target of 4 going backwards it takes floorMod(10 - 4, 80) = 6 steps of
    // -1.
    const int32_t target = phaseRingIndexOfColumn(*column);
    if (shift >= 0) {
        s.stepPhase(floorMod(int64_t{target} - s.k, PhaseRingSize), 1);
    } else {
        s.stepPhase(floorMod(int64_t{s.k} - target, PhaseRingSize), -1);
    }
}

void sweep(Scan& s, const EyeScanSettings& settings, int32_t column, EyeScanResult* result)
{
    s.set(pcieSerdesStatLengthSet, static_cast<uint32_t>(s.statLength - 1));
    setMasks(s, 0xFFFF, 0xF);
    s.set(pcieSerdesReg44208Bits4_0Set, 6);
    setCollectionFields(s, 0, 1, 4, 0, 1, 0, 0);
    if (settings.dataMask != nullptr && std::strcmp(settings.dataMask, "even") == 0) {
        setMasks(s, 0xAAAA, 10);
    } else if (settings.dataMask != nullptr && std::strcmp(settings.dataMask, "odd") == 0) {
        setMasks(s, 0x5555, 5);
    }

    // The DAC half-range is the smallest distance of any SLC code from either end of 0 .. 256:
    // codes 100, 120, 90 and 110 give min(256 - 120, 90) = 90.
    const int range = minOfInts(2, 256 - maxOfInts(4, s.e1, s.e0, s.o1, s.o0), minOfInts(4, s.e1, s.e0, s.o1, s.o0));
    // Phase step 2 gives 1.5 / (2 / 35.0) = 26.25, so 26 + 1 = 27 columns.
    int columns = static_cast<int>(1.5 / (settings.phaseStep / 35.0)) + 1;
    // With a range of 90 and DAC step 2 this gives 90 rows; rows and columns are then clamped to
    // the result's array sizes.
    int rows = 2 * range / settings.dacStep;
    columns = columns < 0 ? 0 : columns > EyePhaseColumns ? EyePhaseColumns : columns;
    rows = rows < 0 ? 0 : rows > EyeDacRows ? EyeDacRows : rows;
    const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(settings.phaseStep) << s.rate);
    // With phase step 2, n is 17: each pattern first moves n + 1 columns forward, and each column
    // moves one back before its rows, so the columns run from n ahead downwards.
    const int n = HalfColumnRing / settings.phaseStep;

    for (int p = 0; p < s.allCount && !s.stopped(); ++p) {
        s.set(pcieSerdesStatPatternSet, static_cast<uint32_t>(s.all[p]));
        for (int i = 0; i < n + 1; ++i) {
            moveColumn(s, &column, shift);
        }
        for (int c = 0; c < columns && !s.stopped(); ++c) {
            moveColumn(s, &column, -shift);
            for (int r = 0; r < rows && !s.stopped(); ++r) {
                // The odd code runs upwards from o1 - range in DAC steps: o1 110, range 90 and
                // step 2 give 20 at row 0 and 198 at row 89.
                const int offset = s.o1 - range + r * settings.dacStep;
                int oddCode;
                // Patterns with bit 2 set (4 and 6) use the 1X codes, the others the 0X codes; the
                // even code keeps its calibrated distance from the odd one.
                if ((s.all[p] & 4) != 0) {
                    s.selectCode(s.evenSelector, s.e1 - s.o1 + offset);
                    oddCode = offset;
                } else {
                    s.selectCode(s.evenSelector, s.e0 - s.o1 + offset);
                    oddCode = s.o0 - s.o1 + offset;
                }
                s.selectCode(s.oddSelector, oddCode);
                // Stored by the pattern's position in the sorted list, the DAC row and the column
                // in sweep order.
                result->values[p][r][c] = eyeRatio(eyeCollect(s.handle, s.lane));
            }
        }
        // Moves forward columns - n - 1 to undo the net backward walk: 27 columns with n 17 end 9
        // behind the start and take 9 moves back.
        if (columns - n > 1) {
            for (int i = 0; i < columns - n - 1; ++i) {
                moveColumn(s, &column, shift);
            }
        }
    }
    // Written only when the sweep ran, including one cut short by a stop.
    result->dacRows = static_cast<uint32_t>(rows);
    result->phaseColumns = static_cast<uint32_t>(columns);
}

// 13-bit two's complement, bits 12:5 as the signed offset.
int finalOffset(uint32_t raw)
{
    // Bit 12 is the sign: raw 0x1FE0 gives 0x1FE0 - 0x2000 = -32, then -1 after the shift; raw
    // 0x0040 gives 2.
    const int32_t value = (raw & 0x1000u) != 0 ? static_cast<int32_t>(raw) - 0x2000 : static_cast<int32_t>(raw);
    return value >> 5;
}

void end(Scan& s, bool accessible, uint32_t saved)
{
    LaneSetter enable = s.byp == 0 ? pcieSerdesReg44310Bits8_8Set : pcieSerdesReg44318Bits8_8Set;
    // Drops the write enable and the overrides that earlier stages set before the base codes are
    // written back.
    s.set(pcieSerdesCalCodeWriteEnableSet, 0);
    s.set(pcieSerdesReg442DCBits12_12Set, 0);
    s.set(pcieSerdesReg442C4Bits13_13Set, 0);
    s.set(pcieSerdesReg442C4Bits11_11Set, 0);
    s.set(enable, 0);
    s.set(pcieSerdesReg44304Bits1_1Set, 0);

    const int offset = finalOffset(s.get(pcieSerdesReg44188Bits12_0Get));
    // Base codes come from 0x5003C/0x50040 when register 0x4C100 was usable, else from
    // 0x441B4/0x441B8.
    const int b22 = static_cast<int>(accessible ? s.get(pcieSerdesReg5003CBits7_0Get) : s.get(pcieSerdesReg441B4Bits7_0Get));
    const int b24 = static_cast<int>(accessible ? s.get(pcieSerdesReg50040Bits7_0Get) : s.get(pcieSerdesReg441B8Bits7_0Get));
    // Selectors 22 and 24 are written in either bypass mode, each as its base code minus the
    // offset: base 100 with offset -1 gives 101, with write enable on only around each load.
    for (auto [selector, base] : {std::pair{22, b22}, std::pair{24, b24}}) {
        s.set(pcieSerdesCalCodeWriteEnableSet, 1);
        s.selectCode(selector, base - offset);
        s.set(pcieSerdesCalCodeWriteEnableSet, 0);
    }

    // A 256-sample collection with pattern 2 and full masks, which eyePathCheck then uses.
    s.set(pcieSerdesStatLengthSet, 255);
    setMasks(s, 0xFFFF, 0xF);
    s.set(pcieSerdesStatPatternSet, 2);
    s.set(pcieSerdesReg44208Bits4_0Set, 6);
    setCollectionFields(s, 1, 1, 3, 1, 0, 1, 1);

    // Re-align the data and error paths until they agree, for at most 10 s (not after a stop).
    const uint64_t first = realTimeUs();
    // After a stop the re-alignment is skipped entirely; otherwise bit 1 of 0x44304 and bit 13 of
    // 0x442C4 are pulsed with 100 µs pauses until the paths agree or 10 s have passed.
    while (!s.stopped() && eyePathCheck(s.handle, s.lane) != 0) {
        if (realTimeUs() - first > RealignTimeoutUs) {
            if (s.verbose != 0) {
                std::printf("WARNING: data / error paths re-alignment timeout\n");
            }
            break;
        }
        s.set(pcieSerdesReg44304Bits1_1Set, 1);
        usleep(100);
        s.set(pcieSerdesReg442C4Bits13_13Set, 1);
        usleep(100);
        s.set(pcieSerdesReg442C4Bits13_13Set, 0);
        usleep(100);
        s.set(pcieSerdesReg44304Bits1_1Set, 0);
        usleep(100);
    }
    // Register 0x4C100 is restored last, and only when it was usable at the start.
    if (accessible) {
        pcieSerdesReg4C100Write(s.handle, s.lane, saved);
    }
}

}  // namespace

EyeScanOutcome eyeScan(DeviceHandle* handle, uint32_t lane, const EyeScanSettings* given, EyeScanResult* result)
{
    // Defaults: phase and DAC step 2, all data, 2048 samples, quiet; given settings are copied and
    // each out-of-range field falls back on its own.
    EyeScanSettings settings = {2, 2, nullptr, 2048, 0};
    if (given != nullptr) {
        settings = *given;
        settings.phaseStep = settings.phaseStep <= 0 ? 2 : settings.phaseStep;
        settings.dacStep = settings.dacStep <= 0 ? 2 : settings.dacStep;
        settings.statLength = settings.statLength <= 0 ? 2048 : settings.statLength;
        settings.verbose = settings.verbose < 0 ? 0 : settings.verbose;
    }
    // Clears the no-samples flag so an earlier scan cannot change this scan's outcome.
    eyeResetSampleCheck();
    // Zeroed, so the pattern count stays 0 when a stop comes before patternCheck.
    Scan s = {};
    s.handle = handle;
    s.lane = lane;
    s.verbose = settings.verbose;
    s.statLength = settings.statLength;

    // Read before the write of 0x4000 so that end can put the value back.
    const uint32_t saved = pcieSerdesReg4C100Read(handle, lane);
    const bool accessible = saved != NotAccessible;
    if (accessible) {
        pcieSerdesReg4C100Write(handle, lane, 0x4000);
    }
    // Bypass and rate come from their override fields when the matching enable reads 1, else from
    // the lane's own fields.
    s.byp = s.get(pcieSerdesRxBypassOverrideEnableGet) == 1 ? s.get(pcieSerdesRxBypassOverrideGet)
                                                            : s.get(pcieSerdesRxBypassGet);
    s.rate = s.get(pcieSerdesRxRateOverrideEnableGet) == 1 ? s.get(pcieSerdesRxRateOverrideGet)
                                                           : s.get(pcieSerdesRxRateGet);
    // These three always run, before any stop check, so the lane is in a known state for end to
    // undo.
    receiverOverrides(s);
    phasePath(s);
    startUpFields(s);

    int32_t column = 0;
    // Each later stage is skipped once a stop is requested, but end still runs.
    if (!s.stopped()) {
        dccCalibration(s);
    }
    if (!s.stopped()) {
        alignment(s);
    }
    if (!s.stopped()) {
        iqcCalibration(s, &column);
    }
    if (!s.stopped()) {
        patternCheck(s);
    }
    if (!s.stopped()) {
        // Even side first, then odd; the sweep needs all four codes.
        s.e1 = slcSide(s, true, &s.e0);
        s.o1 = slcSide(s, false, &s.o0);
    }
    if (!s.stopped()) {
        sweep(s, settings, column, result);
    }
    end(s, accessible, saved);

    // List entries past the pattern count are written as 0.
    for (int i = 0; i < EyePatterns; ++i) {
        result->patterns[i] = i < s.allCount ? static_cast<uint32_t>(s.all[i]) : 0;
    }
    result->patternCount = static_cast<uint32_t>(s.allCount);
    result->rateRx = s.rate;
    result->bypRx = s.byp;
    // A stop takes precedence over the no-samples outcome.
    if (s.stopped()) {
        return EyeScanStopped;
    }
    return eyeSawNoSamples() ? EyeScanNoSamples : EyeScanComplete;
}
