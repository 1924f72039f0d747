// harpent2's merge, check-value slot and burn from arbitrary current fuses, wanted entries, flags and
// chip faults, against a recording fake of the chip. Whatever comes in: nothing is burned outside
// current | wanted | the check value in one free slot, nothing at all when a wanted 0 meets a burned 1
// or with -s, nothing without the programming power, and the power is off at the end.
#include <cstdlib>

#include "fuzz_args.h"
#include "fuzz_input.h"
#include "harpent2.h"
#include "kv/status.h"

namespace {

constexpr uint32_t Interesting[] = {0, 0xFFFFFFFF, 1, 0x80000000, 0xFFFF, 0xFFFF0000, 0x00010000, 0x5A5A5A5A};

struct FakeChip {
    uint32_t fuses[EfuseDwords];
    uint32_t burned[EfuseDwords];   // every bit a burn was asked for
    bool power;
    bool everOn;
    int reads;
    int failRead;                   // the read that times out (1 or 2), 0 for none
    uint32_t failBurnAt;            // the burn request that times out (1 on), 0 for none
    uint32_t burns;
    uint32_t stuckDword;
    uint32_t stuckBit;
};

void fakePower(void* context, uint32_t on)
{
    auto* chip = static_cast<FakeChip*>(context);
    chip->power = on != 0;
    chip->everOn = chip->everOn || chip->power;
}

int fakeRead(void* context, uint32_t fuses[EfuseDwords])
{
    auto* chip = static_cast<FakeChip*>(context);
    if (++chip->reads == chip->failRead) {
        return StatusEfuseTimeout;
    }
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        fuses[i] = chip->fuses[i];
    }
    return StatusOk;
}

// As the library burns: every 1 bit, lowest dword and bit first.
int fakeBurn(void* context, const uint32_t image[EfuseDwords])
{
    auto* chip = static_cast<FakeChip*>(context);
    if (!chip->power) {
        std::abort();
    }
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if ((image[i] >> bit & 1u) == 0) {
                continue;
            }
            if (++chip->burns == chip->failBurnAt) {
                return StatusEfuseTimeout;
            }
            chip->burned[i] |= 1u << bit;
            if (i != chip->stuckDword || bit != chip->stuckBit) {
                chip->fuses[i] |= 1u << bit;
            }
        }
    }
    return StatusOk;
}

bool isEccDword(uint32_t i) { return i == 28 || i == 29; }

// What may be burned, worked out apart from the tool: the current fuses, the wanted bits outside the
// slots, and the check value of that image in the slot the rules pick. False when the request is
// refused (a wanted 0 over a burned 1).
bool allowedBits(const uint32_t current[EfuseDwords], const HarpentOptions& options, uint32_t allowed[EfuseDwords])
{
    bool phy = false;
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        const EfuseMaskEntry& e = options.wanted[i];
        allowed[i] = current[i];
        if (isEccDword(i) || e.mask == 0) {
            continue;
        }
        if ((current[i] & ~e.value & e.mask) != 0) {
            return false;
        }
        allowed[i] |= e.value & e.mask;
        phy = phy || (i < 32 && (e.value & e.mask) != 0);
    }
    if (!phy || (options.flags & HarpentNoEcc) != 0) {
        return true;
    }
    auto slotValue = [&](int s) { return (allowed[28 + s / 2] >> (16 * (s % 2))) & 0xFFFFu; };
    int slot = options.eccSlot;
    if (slot == HarpentEccAuto) {
        slot = 0;
        for (int s = 0; s < 4; ++s) {
            if (slotValue(s) != 0) {
                slot = s + 1;
            }
        }
    }
    if (slot < 4 && slotValue(slot) == 0) {
        allowed[28 + slot / 2] |= uint32_t{efuseCrc16(allowed, 112)} << (16 * (slot % 2));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzInput in(data, size, Interesting, sizeof Interesting / sizeof Interesting[0]);
    static HarpentOptions options;
    harpentDefaultOptions(&options);
    static FakeChip chip;
    chip = {};
    chip.stuckDword = EfuseDwords;

    const uint8_t flags = in.byte();
    options.flags = flags & (HarpentNoEcc | HarpentSkipBurn);
    options.eccSlot = static_cast<int32_t>(in.byte() % 5) - 1;
    for (int n = in.byte() % 24; n > 0; --n) {
        const uint32_t i = in.byte() % EfuseDwords;
        chip.fuses[i] = in.number();
    }
    for (int n = in.byte() % 24; n > 0; --n) {
        const uint32_t i = in.byte() % EfuseDwords;
        options.wanted[i].value = in.number();
        options.wanted[i].mask = in.number();
    }
    chip.failRead = in.byte() % 4;
    chip.failBurnAt = in.byte() % 2 == 1 ? in.number() % 4096 : 0;
    if (in.byte() % 2 == 1) {
        chip.stuckDword = in.byte() % EfuseDwords;
        chip.stuckBit = in.byte() % 32;
    }

    uint32_t current[EfuseDwords];
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        current[i] = chip.fuses[i];
    }
    const EfuseAccess access = {&chip, fakePower, fakeRead, fakeBurn};
    const int status = harpentRun(options, access);

    if (chip.power || !chip.everOn) {
        std::abort();   // switched on first, off at the end
    }
    uint32_t allowed[EfuseDwords];
    const bool accepted = allowedBits(current, options, allowed);
    bool anyBurned = false;
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        if ((chip.burned[i] & ~allowed[i]) != 0) {
            std::abort();
        }
        anyBurned = anyBurned || chip.burned[i] != 0;
    }
    if (anyBurned && (!accepted || (options.flags & HarpentSkipBurn) != 0 || chip.failRead == 1)) {
        std::abort();
    }
    if (!accepted && chip.failRead != 1 && status != StatusDataError) {
        std::abort();
    }
    if (status == StatusOk) {
        for (uint32_t i = 0; i < EfuseDwords; ++i) {
            if (chip.fuses[i] != allowed[i]) {
                std::abort();   // verified: the fuses are exactly what was allowed
            }
        }
    }
    return 0;
}
