// galvori2's verification of the fuses read against a ".mask" file.
#include <cstdio>

#include "galvori2.h"
#include "kv/status.h"

int galvoriVerify(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count, const char* maskPath)
{
    // Zeroed first, so any entry the parser leaves unset has mask 0 and always matches.
    EfuseMaskEntry entries[EfuseDwords] = {};
    if (int status = efuseMaskFileParse(maskPath, entries); status != StatusOk) {
        return status;
    }
    bool differs = false;
    // Only the range that was read is compared; masks outside it are ignored.
    for (uint32_t i = start; i < start + count; ++i) {
        const uint32_t mask = entries[i].mask;
        // Only masked bits count: with mask 0x0000FFFF, fuse 0x12345678 and value 0xAAAA5678 both
        // give 0x5678, a match.
        const uint32_t fuse = image[i] & mask;
        const uint32_t expected = entries[i].value & mask;
        if (fuse == expected) {
            continue;
        }
        // The header is printed once, before the first difference.
        if (!differs) {
            std::printf("Verification errors:\n");
            differs = true;
        }
        std::printf("eFuse[%03u] & 0x%08x: 0x%08x != 0x%08x\n", i, mask, fuse, expected);
    }
    if (differs) {
        return StatusEfuseRead;
    }
    std::printf("Verification successful\n");
    return StatusOk;
}
