// bektoril2: checks that the controller's flash holds a correct production .clx image, optionally
// against the public-key hash burned into the eFuses (from a .mask file).
#include <cstdint>
#include <cstdio>
#include <new>

#include "bektoril2.h"
#include "clx/clx.h"
#include "flash/flash.h"
#include "kv/device.h"
#include "kv/efuse.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

constexpr uint32_t FlashKind = 6;
constexpr uint32_t ImageBytes = 0x200000;
constexpr uint32_t KeyHashDword = 184;

// The hash burned into dwords 184-191: each dword a little-endian word of four hash bytes.
void keyHashFromMask(const EfuseMaskEntry* entries, uint8_t hash[ClxDigestSize])
{
    for (uint32_t k = 0; k < ClxDigestSize / 4; ++k) {
        const uint32_t value = entries[KeyHashDword + k].value;
        for (uint32_t b = 0; b < 4; ++b) {
            hash[4 * k + b] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
}

int verifyFlash(DeviceHandle* handle, const uint8_t* keyHash, bool relaxed)
{
    // What was printed goes out before each wait for the flash, so a user behind a pipe sees it then:
    // the identification may wait for the interface (2 s, and 2 s more after its reset).
    std::fflush(stdout);
    if (int status = devFlashOpen(handle, FlashKind); status != 0) {
        return status;
    }
    auto* image = new (std::nothrow) uint8_t[ImageBytes];
    if (image == nullptr) {
        std::printf("Error: Failed to allocate %u bytes for the flash image\n", ImageBytes);
        return StatusDmaAlloc;
    }
    std::puts("Reading image from FLASH...");
    std::fflush(stdout);   // the read may wait for a busy chip: twice its type's time-out
    int status = devFlashRead(handle, 0, image, ImageBytes);
    if (status != 0) {
        std::printf("Error reading flash image: %d\n", status);
    } else {
        std::puts("Verifying FLASH image...");
        status = clxVerifyProduction(image, ImageBytes, keyHash, relaxed);
    }
    delete[] image;
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("bektoril2");
    BektorilOptions options = bektorilDefaultOptions();
    const int parsed = bektorilParseOptions(argc, argv, &options);
    if (parsed == ToolHelpShown) {
        return StatusOk;
    }
    if (parsed != StatusOk) {
        return parsed;
    }
    uint8_t keyHash[ClxDigestSize];
    const uint8_t* expected = nullptr;
    if (options.maskPath != nullptr) {
        static EfuseMaskEntry entries[EfuseDwords];
        if (int status = efuseMaskFileParse(options.maskPath, entries); status != StatusOk) {
            return status;
        }
        keyHashFromMask(entries, keyHash);
        expected = keyHash;
    }
    DeviceHandle handle{};
    int status = devOpen(options.device, options.family, &handle);
    if (status == StatusOk) {
        status = verifyFlash(&handle, expected, options.relaxed);
    }
    devFlashClose(&handle);
    devClose(&handle);
    return status;
}
