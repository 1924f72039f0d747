// harpent2's image: the current fuses merged with the wanted bits, and the PHY check value.
#include <cstdio>

#include "harpent2.h"
#include "kv/status.h"

namespace {

// The PHY area, whose check value lives in four 16-bit slots: dword 28 LSW, 28 MSW, 29 LSW, 29 MSW.
constexpr uint32_t PhyDwords = 32;
constexpr uint32_t EccFirstDword = 28;
constexpr uint32_t EccSlots = 4;
constexpr uint32_t EccFirstByte = 4 * EccFirstDword;   // skipped by the check value

bool isEccDword(uint32_t i) { return i == EccFirstDword || i == EccFirstDword + 1; }

uint32_t slotDword(uint32_t slot) { return EccFirstDword + slot / 2; }
uint32_t slotShift(uint32_t slot) { return 16 * (slot % 2); }
uint32_t slotValue(const uint32_t* image, uint32_t slot) { return (image[slotDword(slot)] >> slotShift(slot)) & 0xFFFFu; }

// The wanted bits over the current fuses; phyChanged tells whether dwords 0-31 are asked for any
// bit, burned already or not. The check value slots are never taken from the files.
int merge(const uint32_t current[EfuseDwords], const EfuseMaskEntry wanted[EfuseDwords], uint32_t image[EfuseDwords],
          bool* phyChanged)
{
    *phyChanged = false;
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        image[i] = current[i];
        const uint32_t m = wanted[i].mask;
        const uint32_t v = wanted[i].value;
        if (isEccDword(i) || m == 0) {
            continue;
        }
        if (int status = efuseBurnableCheck(i, current[i], v, m); status != StatusOk) {
            return status;
        }
        image[i] = current[i] | (v & m);
        if (i < PhyDwords && (v & m) != 0) {
            *phyChanged = true;
        }
    }
    return StatusOk;
}

// The slot asked for, which must be empty, or the one after the last slot in use.
int chooseSlot(const uint32_t image[EfuseDwords], int32_t requested, uint32_t* slot)
{
    if (requested != HarpentEccAuto) {
        *slot = static_cast<uint32_t>(requested);
        if (slotValue(image, *slot) != 0) {
            std::printf("Error: Requested ECC word is not empty\n");
            return StatusEfuseRead;
        }
        return StatusOk;
    }
    uint32_t next = 0;
    for (uint32_t s = 0; s < EccSlots; ++s) {
        if (slotValue(image, s) != 0) {
            next = s + 1;
        }
    }
    if (next == EccSlots) {
        std::printf("Error: No free PHY ECC words are left\n");
        return StatusEfuseRead;
    }
    *slot = next;
    return StatusOk;
}

}  // namespace

int harpentPrepare(const uint32_t current[EfuseDwords], const HarpentOptions& options, uint32_t image[EfuseDwords])
{
    bool phyChanged = false;
    if (int status = merge(current, options.wanted, image, &phyChanged); status != StatusOk) {
        return status;
    }
    if (!phyChanged || (options.flags & HarpentNoEcc) != 0) {
        return StatusOk;
    }
    uint32_t slot = 0;
    if (int status = chooseSlot(image, options.eccSlot, &slot); status != StatusOk) {
        return status;
    }
    std::printf("PHY ECC will be placed to dword %u (%cSW)\n", slotDword(slot), slot % 2 == 0 ? 'L' : 'M');
    // The slot is empty, so its bits are only ever set here.
    image[slotDword(slot)] |= uint32_t{efuseCrc16(image, EccFirstByte)} << slotShift(slot);
    return StatusOk;
}
