// harpent2's burn: the prepared image burned under the programming power, read back and compared.
#include <cstdio>

#include "harpent2.h"
#include "kv/efuse_table.h"
#include "kv/status.h"

namespace {

// Everything between power on and power off; the caller switches the power off whatever this returns.
int prepareBurnAndCompare(const HarpentOptions& options, const EfuseAccess& access)
{
    // The image is built on these fuses, so nothing is burned when they cannot be read.
    uint32_t current[EfuseDwords] = {};
    if (int status = access.readAll(access.context, current); status != StatusOk) {
        std::printf("Error: Failed to read current eFuse data\n");
        return status;
    }
    uint32_t image[EfuseDwords] = {};
    // A refusal (a wanted 0 over a burned 1, or no free check slot) returns before any burn.
    if (int status = harpentPrepare(current, options, image); status != StatusOk) {
        return status;
    }
    std::printf("Prepared next eFuse array to burn:\n");
    efusePrintTable(image, 0, EfuseDwords);

    // With -s the burn is skipped, but the read-back and compare below still run against the
    // prepared image.
    if ((options.flags & HarpentSkipBurn) == 0) {
        std::printf("Burning eFuse...\n");
        if (int status = access.burnAll(access.context, image); status != StatusOk) {
            std::printf("Error: Failed to burn eFuse (hardware error)\n");
            return status;
        }
    }
    uint32_t actual[EfuseDwords] = {};
    if (int status = access.readAll(access.context, actual); status != StatusOk) {
        std::printf("Error: Failed to read eFuse after burning\n");
        return status;
    }
    // The error header is printed once, then every dword that differs, as requested != actual.
    bool differs = false;
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        if (actual[i] == image[i]) {
            continue;
        }
        if (!differs) {
            std::printf("Error: Failed to burn eFuse (requested != actual)\n");
            differs = true;
        }
        std::printf("eFuse[%03u]: 0x%08x != 0x%08x\n", i, image[i], actual[i]);
    }
    if (differs) {
        // A mismatch reports StatusEfuseRead, even though every read succeeded.
        return StatusEfuseRead;
    }
    std::printf("eFuse burned and verified\n");
    return StatusOk;
}

}  // namespace

int harpentRun(const HarpentOptions& options, const EfuseAccess& access)
{
    // Every return of prepareBurnAndCompare comes back here, so the power-off below runs on each
    // path.
    access.powerSet(access.context, 1);
    const int status = prepareBurnAndCompare(options, access);
    access.powerSet(access.context, 0);
    return status;
}
