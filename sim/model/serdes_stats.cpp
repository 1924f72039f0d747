// The statistics engine of each PCIe SerDes lane, as the eye scan drives it, and 0x4C100.
//
// Writing 0x44200 with bit 15 (start) runs a collection of (bits 14:0) + 1 samples at once; the
// done flag (0x44218 bit 15) then reads 0 for `serdes.stat.busy` reads (default 1) and 1 after
// that. The sample count (0x44218 bits 14:0) and the counts (0x44228, second count 0x44220) are
// 15-bit fields: a collection of 32768 samples shows 0. What is counted follows from the set-up
// registers, in this order:
//   IQC (0x442E4 bit 10): a ratio falling through 0.5 at phase ring index `serdes.iqc` (39);
//   path check (0x44214 bits 15:14 = 1): aligned (count all, second count 0) once 0x442C4 bit 13
//     has been pulsed `serdes.realign` times (0; `never`), else count 0 and second count all;
//   pattern check (0x44210 bit 14): all samples when the pattern occurs on that side (data mask
//     0xAAAA even, 0x5555 odd; `serdes.patterns.even` / `.odd`, default "6,4,2,0"), else none;
//   SLC (0x44210 bits 12:10 = 3): a ratio falling with the loaded code of the selected SLC target
//     (22-25), through 0.9375 at pattern 6's (top) and 2's (0X top) code and 0.0625 at pattern 4's
//     (bottom) and 0's (0X bottom) code: `serdes.slc.even` / `.odd` = "TOP,BOTTOM,TOP0X,BOTTOM0X"
//     (even 150,106,150,106; odd 152,104,152,104);
//   DCC (data mask 1): a ratio falling through 0.5 at the loaded code of selector 11 or 15
//     (`serdes.dcc.differential`, 131) or 10 or 14 (`serdes.dcc.common`, 119);
//   eye (0x44208 bits 4:0 = 6): the synthetic eye below at the phase and the odd selector's code;
//   alignment (otherwise): 0.95 while the data and error paths are aligned, else 0.2: aligned once
//     the phase has been stepped (strobes since the phase enable was set, in half-ring steps of 40)
//     `serdes.align` times (0; `never`) and for `serdes.align.width` (2) half-ring steps after that.
// The eye: centre column `serdes.eye.column` (the column of `serdes.iqc`), centre code
// `serdes.eye.code` (128), half width `serdes.eye.width` (12 columns), half height `serdes.eye.height`
// (40 codes); at column distance d < width it is open for |code - centre| <= h = height * (1 -
// (d / width)^2); outside it counts min(1, (|code - centre| - h) / 16) of the samples.
// 0x4C100 + 0x400 * lane reads 0xDEADC0DE (not accessible; a write is a violation) while
// `serdes.reg4c100` is `absent`.
//
// Events: "ev serdes lane L collection N samples: count C, second S" (one per start),
// "ev serdes lane L code selector S = C" (a code loaded).
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr const char* EngineSpace = "serdesstat";   // per lane: 16 words from lane * 16
constexpr const char* CodeSpace = "serdescode";     // loaded codes, lane * 64 + selector

enum Slot : uint32_t { BusyReads = 0, Samples = 1, Count = 2, AltCount = 3, Strobes = 4, Pulses = 5 };

constexpr uint8_t PhaseRing[80] = {
    78,  76,  74,  72,  70,  68,  66,  64,  48,  50,  52,  54,  56,  58,  60,  62,  46,  44,  42,  40,
    38,  36,  34,  32,  16,  18,  20,  22,  24,  26,  28,  30,  14,  12,  10,  8,   6,   4,   2,   0,
    144, 146, 148, 150, 152, 154, 156, 158, 142, 140, 138, 136, 134, 132, 130, 128, 112, 114, 116, 118,
    120, 122, 124, 126, 110, 108, 106, 104, 102, 100, 98,  96,  80,  82,  84,  86,  88,  90,  92,  94,
};

uint32_t laneOf(uint32_t address) { return ((address - 0x44000) >> 10) & 3u; }
uint32_t laneBase(uint32_t lane) { return 0x44000 + 0x400 * lane; }

uint32_t slot(const Chip& chip, uint32_t lane, Slot s) { return chip.spaceRead(EngineSpace, lane * 16 + s); }
void setSlot(Chip& chip, uint32_t lane, Slot s, uint32_t value) { chip.spaceWrite(EngineSpace, lane * 16 + s, value); }

int ringIndexOf(uint32_t code)
{
    for (int i = 0; i < 80; ++i) {
        if (PhaseRing[i] == code) {
            return i;
        }
    }
    return 0;
}

int columnOf(int ringIndex) { return (ringIndex - ringIndex / 8) % 70; }

// The knob as a number; -1 for "never"; fallback when unset or unreadable.
int64_t knobCount(const Chip& chip, const char* name, int64_t fallback)
{
    if (chip.knob(name) == "never") {
        return -1;
    }
    return static_cast<int64_t>(chip.knobNumber(name, static_cast<uint64_t>(fallback)));
}

// Comma-separated numbers of a knob; fallback where a position is missing.
int listItem(const Chip& chip, const char* name, int index, int fallback)
{
    const std::string text = chip.knob(name);
    size_t at = 0;
    for (int i = 0; i < index && at != std::string::npos; ++i) {
        at = text.find(',', at);
        at = at == std::string::npos ? at : at + 1;
    }
    if (text.empty() || at == std::string::npos || at >= text.size()) {
        return fallback;
    }
    return std::atoi(text.c_str() + at);
}

bool listHas(const Chip& chip, const char* name, uint32_t value)
{
    const std::string text = chip.hasKnob(name) ? chip.knob(name) : "6,4,2,0";
    for (size_t at = 0; at < text.size();) {
        if (static_cast<uint32_t>(std::atoi(text.c_str() + at)) == value && text[at] >= '0' && text[at] <= '9') {
            return true;
        }
        const size_t comma = text.find(',', at);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return false;
}

// A ratio that falls as the code rises and is exactly target at the crossing.
double falling(int code, int crossing, double target) { return target - (code - crossing) / 256.0; }

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

uint32_t field(const Chip& chip, uint32_t address, int high, int low)
{
    return (chip.peek(address) >> low) & ((1u << (high - low + 1)) - 1);
}

int loadedCode(const Chip& chip, uint32_t lane, uint32_t selector)
{
    return static_cast<int>(chip.spaceRead(CodeSpace, lane * 64 + selector));
}

int phaseRingIndex(const Chip& chip, uint32_t lane)
{
    const uint32_t base = laneBase(lane);
    const uint32_t path = field(chip, base + 0x310, 8, 8) != 0 ? base + 0x310 : base + 0x318;
    return ringIndexOf(field(chip, path, 7, 0));
}

double eyeRatio(const Chip& chip, uint32_t lane, int code)
{
    const int iqc = static_cast<int>(knobCount(chip, "serdes.iqc", 39));
    const int centreColumn = static_cast<int>(knobCount(chip, "serdes.eye.column", columnOf(((iqc % 80) + 80) % 80)));
    const double width = static_cast<double>(knobCount(chip, "serdes.eye.width", 12));
    const double height = static_cast<double>(knobCount(chip, "serdes.eye.height", 40));
    const int centreCode = static_cast<int>(knobCount(chip, "serdes.eye.code", 128));
    int d = std::abs(columnOf(phaseRingIndex(chip, lane)) - centreColumn) % 70;
    d = d > 35 ? 70 - d : d;
    const double h = d < width ? height * (1.0 - (d / width) * (d / width)) : 0.0;
    const double distance = std::abs(code - centreCode);
    return distance <= h ? 0.0 : clamp01((distance - h) / 16.0);
}

// What one collection counts, as a ratio of its samples (the path and pattern checks set the counts
// themselves and give a negative ratio).
double collect(Chip& chip, uint32_t lane, uint32_t samples, uint32_t* count, uint32_t* alt, uint32_t* shown)
{
    const uint32_t base = laneBase(lane);
    const uint32_t selector = field(chip, base + 0x2F8, 5, 0);
    const uint32_t pattern = field(chip, base + 0x208, 9, 5);
    const uint32_t dataMask = field(chip, base + 0x204, 15, 0);
    const int code = loadedCode(chip, lane, selector);
    *alt = 0;
    *shown = samples;
    if (field(chip, base + 0x2E4, 10, 10) != 0) {
        return clamp01(0.5 - (phaseRingIndex(chip, lane) - knobCount(chip, "serdes.iqc", 39)) * 0.05);
    }
    if (field(chip, base + 0x214, 15, 14) == 1) {
        const int64_t needed = knobCount(chip, "serdes.realign", 0);
        const bool aligned = needed >= 0 && slot(chip, lane, Pulses) >= static_cast<uint64_t>(needed);
        *count = aligned ? samples : 0;
        *alt = aligned ? 0 : samples;
        return -1;
    }
    if (field(chip, base + 0x210, 14, 14) != 0) {
        const bool even = dataMask == 0xAAAA;
        const bool occurs = (even || dataMask == 0x5555) &&
                            listHas(chip, even ? "serdes.patterns.even" : "serdes.patterns.odd", pattern);
        *shown = occurs ? samples : 0;
        *count = *shown;
        return -1;
    }
    if (field(chip, base + 0x210, 12, 10) == 3) {
        const bool even = selector == 22 || selector == 23;
        const char* knob = even ? "serdes.slc.even" : "serdes.slc.odd";
        const int defaults[4] = {even ? 150 : 152, even ? 106 : 104, even ? 150 : 152, even ? 106 : 104};
        const int which = pattern == 6 ? 0 : pattern == 4 ? 1 : pattern == 2 ? 2 : 3;
        const double target = which % 2 == 0 ? 0.9375 : 0.0625;
        return clamp01(falling(code, listItem(chip, knob, which, defaults[which]), target));
    }
    if (dataMask == 1) {
        const bool differential = selector == 11 || selector == 15;
        const int crossing = static_cast<int>(
            knobCount(chip, differential ? "serdes.dcc.differential" : "serdes.dcc.common", differential ? 131 : 119));
        return clamp01(falling(code, crossing, 0.5));
    }
    if (field(chip, base + 0x208, 4, 0) == 6) {
        return eyeRatio(chip, lane, code);
    }
    const int64_t after = knobCount(chip, "serdes.align", 0);
    const int64_t width = knobCount(chip, "serdes.align.width", 2);
    const uint32_t strobes = slot(chip, lane, Strobes);
    const int64_t steps = strobes == 0 ? 0 : (strobes - 1) / 40;
    const bool aligned = after >= 0 && steps >= after && steps < after + width;
    return aligned ? 0.95 : 0.2;
}

class StatUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        serdesCheckGate(chip, address, "read");
        const uint32_t lane = laneOf(address);
        switch ((address - 0x44000) & 0x3FF) {
        case 0x218: {
            uint32_t busy = slot(chip, lane, BusyReads);
            const uint32_t samples = slot(chip, lane, Samples) & 0x7FFF;
            if (busy > 0) {
                setSlot(chip, lane, BusyReads, busy - 1);
                return samples;
            }
            return 0x8000 | samples;
        }
        case 0x220:
            return slot(chip, lane, AltCount) & 0x7FFF;
        case 0x228:
            return slot(chip, lane, Count) & 0x7FFF;
        default:
            return chip.peek(address);
        }
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        serdesCheckGate(chip, address, "written");
        const uint32_t lane = laneOf(address);
        const uint32_t base = laneBase(lane);
        const uint32_t offset = (address - 0x44000) & 0x3FF;
        const uint32_t before = chip.peek(address);
        if (offset == 0x218 || offset == 0x220 || offset == 0x228) {
            return;   // read-only
        }
        chip.poke(address, offset == 0x200 ? value & 0x7FFF : value);
        if (offset == 0x200 && (value & 0x8000) != 0) {
            const uint32_t samples = (value & 0x7FFF) + 1;
            uint32_t count = 0;
            uint32_t alt = 0;
            uint32_t shown = 0;
            const double ratio = collect(chip, lane, samples, &count, &alt, &shown);
            if (ratio >= 0) {
                count = static_cast<uint32_t>(std::lround(ratio * samples));
            }
            setSlot(chip, lane, Samples, shown);
            setSlot(chip, lane, Count, count);
            setSlot(chip, lane, AltCount, alt);
            setSlot(chip, lane, BusyReads, static_cast<uint32_t>(chip.knobNumber("serdes.stat.busy", 1)));
            chip.event("serdes", "lane %u collection %u samples: count %u, second %u", lane, samples, count, alt);
        } else if (offset == 0x320 && (value & 1) != 0) {
            const uint32_t selector = field(chip, base + 0x2F8, 5, 0);
            const uint32_t code = field(chip, base + 0x2EC, 7, 0);
            chip.spaceWrite(CodeSpace, lane * 64 + selector, code);
            chip.event("serdes", "lane %u code selector %u = %u", lane, selector, code);
        } else if ((offset == 0x314 || offset == 0x31C) && (value & 1) != 0) {
            setSlot(chip, lane, Strobes, slot(chip, lane, Strobes) + 1);
        } else if ((offset == 0x310 || offset == 0x318) && (value & 0x100) != 0 && (before & 0x100) == 0) {
            setSlot(chip, lane, Strobes, 0);
        } else if (offset == 0x2C4 && (value & 0x2000) != 0 && (before & 0x2000) == 0) {
            setSlot(chip, lane, Pulses, slot(chip, lane, Pulses) + 1);
        }
    }
};

class SaveRegisterUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        serdesCheckGate(chip, address, "read");
        return chip.knob("serdes.reg4c100") == "absent" ? 0xDEADC0DE : chip.peek(address);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        serdesCheckGate(chip, address, "written");
        if (chip.knob("serdes.reg4c100") == "absent") {
            chip.violation("serdes", "0x%05X written while it is not accessible (it reads 0xDEADC0DE)", address);
            return;
        }
        chip.poke(address, value);
    }
};

}  // namespace

void attachSerdesStatistics(Chip& chip)
{
    auto engine = std::make_shared<StatUnit>();
    auto save = std::make_shared<SaveRegisterUnit>();
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t base = laneBase(lane);
        for (uint32_t offset : {0x200u, 0x218u, 0x220u, 0x228u, 0x2C4u, 0x310u, 0x314u, 0x318u, 0x31Cu, 0x320u}) {
            chip.attach(base + offset, base + offset, engine);
        }
        chip.attach(0x4C100 + 0x400 * lane, 0x4C100 + 0x400 * lane, save);
    }
}

}  // namespace kvsim
