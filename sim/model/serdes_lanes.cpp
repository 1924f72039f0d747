// The PCIe SerDes lane registers and their access gate. Each lane has a 0x400-byte window of every
// lane register (lanes 0 to 3 at bases 0x44000, 0x4C000 and 0x50000 + 0x400 * lane); the registers
// are plain storage (set them with kvsim). They answer only while bit 0 of 0x1594 is set, and only
// from 1 ms after it was set: an access while the gate is closed, or sooner, is a violation. When
// the gate opened is kept in space "serdesgate" (microseconds of the monotonic clock, low word at
// 0, high word at 4), so that it outlives the process like the gate itself.
//
// Events: "ev serdes access enabled", "ev serdes access disabled".
// Violations: "serdes lane register 0x44058 read while the access gate (0x1594 bit 0) is closed",
// "serdes lane register 0x44058 read 0.120 ms after the access gate opened (it needs 1 ms)"
// (written: the same with "written").
#include <memory>

#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr uint32_t Gate = 0x1594;
constexpr uint32_t GateBit = 1;
constexpr uint64_t SettleUs = 1000;
constexpr const char* GateSpace = "serdesgate";

struct LaneWindow {
    uint32_t first;
    uint32_t last;
};

// Four lanes of 0x400 bytes from each base.
constexpr LaneWindow LaneWindows[] = {
    {0x44000, 0x44FFF},
    {0x4C000, 0x4CFFF},
    {0x50000, 0x50FFF},
};

class GateUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        const bool wasOpen = (chip.peek(address) & GateBit) != 0;
        const bool open = (value & GateBit) != 0;
        chip.poke(address, value);
        if (open && !wasOpen) {
            setStamp(chip, GateSpace, 0, monotonicUs());
            chip.event("serdes", "access enabled");
        } else if (wasOpen && !open) {
            setStamp(chip, GateSpace, 0, 0);
            chip.event("serdes", "access disabled");
        }
    }
};

class LaneUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        serdesCheckGate(chip, address, "read");
        return chip.peek(address);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        serdesCheckGate(chip, address, "written");
        chip.poke(address, value);
    }
};

}  // namespace

void serdesCheckGate(Chip& chip, uint32_t address, const char* access)
{
    if ((chip.peek(Gate) & GateBit) == 0) {
        chip.violation("serdes", "lane register 0x%05X %s while the access gate (0x1594 bit 0) is closed",
                       address, access);
        return;
    }
    const uint64_t opened = stampAt(chip, GateSpace, 0);
    const uint64_t now = monotonicUs();
    if (sooner(opened, now, SettleUs)) {
        const uint64_t elapsed = now - opened;
        chip.violation("serdes", "lane register 0x%05X %s %u.%03u ms after the access gate opened (it needs 1 ms)",
                       address, access, static_cast<unsigned>(elapsed / 1000),
                       static_cast<unsigned>(elapsed % 1000));
    }
}

void attachSerdesLanes(Chip& chip)
{
    chip.attach(Gate, Gate, std::make_shared<GateUnit>());
    auto lanes = std::make_shared<LaneUnit>();
    for (const LaneWindow& window : LaneWindows) {
        chip.attach(window.first, window.last, lanes);
    }
}

}  // namespace kvsim
