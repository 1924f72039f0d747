// The TPO and RPF counter latches: writing bit 31 of 0x8E00 (TPO) or 0x5518 (RPF) holds that unit's
// counters still so that they can be read as one snapshot. The counter registers themselves are
// plain storage (set them with kvsim); what the unit adds is the event, so that a test sees the
// latch come before the reads it holds.
//
// Events: "ev tpo counters latched", "ev rpf counters latched".
#include <memory>

#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr uint32_t LatchBit = 0x80000000;

class LatchUnit : public Unit {
public:
    explicit LatchUnit(const char* name) : name_(name) {}

    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        chip.poke(address, value);
        if ((value & LatchBit) != 0) {
            chip.event(name_, "counters latched");
        }
    }

private:
    const char* name_;
};

}  // namespace

void attachCounterLatches(Chip& chip)
{
    chip.attach(0x8E00, 0x8E00, std::make_shared<LatchUnit>("tpo"));
    chip.attach(0x5518, 0x5518, std::make_shared<LatchUnit>("rpf"));
}

}  // namespace kvsim
