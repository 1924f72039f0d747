// .clx images, whatever their bytes: the printer, the production check (strict and relaxed, with and
// without a key hash) and the hash update read nothing outside the image (the sanitizers and the replay's
// exact-size copy catch it), and the update writes nothing but the digest fields of present headers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clx/clx.h"
#include "fuzz_quarantine.h"

namespace {

constexpr size_t DigestFields[] = {ClxNcbHash, ClxSecDescHash, ClxCustomBlockHash, ClxMacImageHash,
                                   ClxPhyImageHash, ClxPcieSerdesCodeHash, ClxKrSerdesCodeHash};

// Which bytes the update may change: the digest fields of each header with a non-zero byte in the image.
std::vector<bool> digestBytes(const uint8_t* data, size_t size)
{
    std::vector<bool> allowed(size, false);
    for (size_t base = 0; base < ClxMinimumImage && base < size; base += ClxHeaderSize) {
        bool present = false;
        for (size_t i = base; i < size && i < base + ClxHeaderSize && !present; ++i) {
            present = data[i] != 0;
        }
        for (size_t field : DigestFields) {
            for (size_t i = base + field; present && i < size && i < base + field + ClxDigestSize; ++i) {
                allowed[i] = true;
            }
        }
    }
    return allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    clxPrintImage(data, size);
    const uint8_t keyHash[ClxDigestSize] = {};
    clxVerifyProduction(data, size, nullptr, false);
    clxVerifyProduction(data, size, keyHash, true);

    std::vector<uint8_t> image(data, data + size);
    clxUpdateHashes(image.data(), image.size());
    // Byte by byte only where a block differs: most of an image is left as it was.
    constexpr size_t Block = 64;
    std::vector<bool> allowed;
    for (size_t start = 0; start < size; start += Block) {
        const size_t end = size - start < Block ? size : start + Block;
        if (std::memcmp(image.data() + start, data + start, end - start) == 0) {
            continue;
        }
        if (allowed.empty()) {
            allowed = digestBytes(data, size);
        }
        for (size_t i = start; i < end; ++i) {
            if (image[i] != data[i] && !allowed[i]) {
                std::abort();
            }
        }
    }
    return 0;
}
