// The hardware semaphores: bit 0 of MAC registers 0x3A0 + 4n, n = 0..15. A read of a free
// semaphore takes it and returns 1; a read of a held one returns 0; writing bit 0 = 1 frees it.
// Whether semaphore n is taken is word n of space "sem" (1 taken), so it outlives the process as a
// real one does.
//
// Knob "sem.N.held" gives semaphore N to another owner (the firmware, another host): "forever", or
// K, for the next K reads, after which that owner lets it go. Writing 1 frees it from that owner
// too, as "wr 0x3A0 0x1" by hand does.
//
// Events: "ev sem 0 taken", "ev sem 0 released", "ev sem 0 released by its other owner" (its
// reads ran out), "ev sem 0 released (it was held by its other owner)" (written free).
// Violation: a release of a semaphore that nobody holds.
#include <memory>
#include <string>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t FirstSemaphore = 0x3A0;
constexpr uint32_t Semaphores = 16;
constexpr const char* TakenSpace = "sem";

std::string heldKnob(uint32_t n)
{
    return "sem." + std::to_string(n) + ".held";
}

// The other owner's hold: "forever", or the reads it still lasts (0: none).
bool heldForever(const Chip& chip, uint32_t n)
{
    return chip.knob(heldKnob(n)) == "forever";
}

uint64_t heldReads(const Chip& chip, uint32_t n)
{
    return chip.knobNumber(heldKnob(n), 0);
}

class SemaphoreUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        const uint32_t n = (address - FirstSemaphore) / 4;
        if (address % 4 != 0) {
            return 0;
        }
        if (heldForever(chip, n)) {
            return 0;
        }
        if (uint64_t left = heldReads(chip, n); left > 0) {
            if (left == 1) {
                chip.setKnob(heldKnob(n), "");
                chip.event("sem", "%u released by its other owner", n);
            } else {
                chip.setKnob(heldKnob(n), std::to_string(left - 1));
            }
            return 0;
        }
        if (chip.spaceRead(TakenSpace, n) != 0) {
            return 0;
        }
        chip.spaceWrite(TakenSpace, n, 1);
        chip.event("sem", "%u taken", n);
        return 1;
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        const uint32_t n = (address - FirstSemaphore) / 4;
        if (address % 4 != 0 || (value & 1u) == 0) {
            return;
        }
        if (chip.spaceRead(TakenSpace, n) != 0) {
            chip.spaceWrite(TakenSpace, n, 0);
            chip.event("sem", "%u released", n);
        } else if (heldForever(chip, n) || heldReads(chip, n) > 0) {
            chip.setKnob(heldKnob(n), "");
            chip.event("sem", "%u released (it was held by its other owner)", n);
        } else {
            chip.violation("sem", "%u released while not held", n);
        }
    }
};

}  // namespace

bool semaphoreHeld(const Chip& chip, uint32_t n)
{
    return chip.spaceRead(TakenSpace, n) != 0 || heldForever(chip, n) || heldReads(chip, n) > 0;
}

void attachSemaphores(Chip& chip)
{
    chip.attach(FirstSemaphore, FirstSemaphore + 4 * Semaphores - 1, std::make_shared<SemaphoreUnit>());
}

}  // namespace kvsim
