// The production check: a flash image that may boot a chip in the field. It stops at the first failing
// step with that step's one line and 69; a library failure inside a step counts as that step failing.
#include <cstdio>

#include "clx/clx.h"
#include "clx_internal.h"
#include "kv/status.h"

namespace {

int fail(const char* line)
{
    std::puts(line);
    return StatusDataError;
}

// A firmware payload: its bounds against the flash area and the image, then its hash.
int checkFirmware(const uint8_t* image, size_t imageLength, const uint8_t* header, size_t pointerAt,
                  size_t iramAt, size_t dramAt, size_t hashAt, const char* name)
{
    const uint64_t length = clxSumLength(header, iramAt, dramAt);
    if (length == 0) {
        return StatusOk;
    }
    const uint64_t pointer = clxWord(header + pointerAt);
    char line[96];
    if (pointer + length > ClxFlashArea) {
        std::snprintf(line, sizeof line, "Error: %s exceeds allowed flash area of 2MB", name);
        return fail(line);
    }
    if (!clxHolds(imageLength, pointer, length)) {
        std::snprintf(line, sizeof line, "Error: %s exceeds image length", name);
        return fail(line);
    }
    if (clxCheckHash(image + pointer, length, header + hashAt) != StatusOk) {
        std::snprintf(line, sizeof line, "Error: %s hash not matched", name);
        return fail(line);
    }
    return StatusOk;
}

int checkCustomBlock(const uint8_t* image, size_t imageLength, const uint8_t* header)
{
    const uint64_t length = clxWord(header + ClxCustomBlockLength);
    if (length == 0) {
        return StatusOk;
    }
    const uint64_t pointer = clxWord(header + ClxCustomBlockPointer);
    if (pointer + length > ClxFlashArea) {
        return fail("Error: Customization block exceeds allowed flash area of 2MB");
    }
    // The bounds follow the block's own length, but its hash always covers 288 bytes: those must be in
    // the image too before they are read.
    if (!clxHolds(imageLength, pointer, length) || !clxHolds(imageLength, pointer, ClxCustomBlockHashed)) {
        return fail("Error: Customization block exceeds image length");
    }
    if (clxCheckHash(image + pointer, ClxCustomBlockHashed, header + ClxCustomBlockHash) != StatusOk) {
        return fail("Error: Customization block hash not matched");
    }
    return StatusOk;
}

}  // namespace

int clxVerifyProduction(const uint8_t* image, size_t imageLength, const uint8_t* expectedKeyHash, bool relaxed)
{
    if (imageLength < ClxMinimumImage) {
        return fail("Error: Image is too small (image header out of bounds)");
    }
    const uint8_t* header = nullptr;
    if (clxCheckHash(image + ClxNcbHashed, ClxNcbSize - ClxNcbHashed, image + ClxNcbHash) == StatusOk) {
        header = image;
    } else if (relaxed) {
        const uint8_t* second = image + ClxHeaderSize;
        if (clxCheckHash(second + ClxNcbHashed, ClxNcbSize - ClxNcbHashed, second + ClxNcbHash) == StatusOk) {
            header = second;
        }
    }
    if (header == nullptr) {
        return fail("Error: No valid NCB found in image");
    }
    if (clxCheckHash(header + ClxSecDesc, ClxSecDescSize, header + ClxSecDescHash) != StatusOk) {
        return fail("Error: Security descriptor hash is not valid");
    }
    const bool relaxedSigning = clxWord(header + ClxRelaxedSigningFlag) != 0;
    if (relaxedSigning && !relaxed) {
        return fail("Error: Relaxed signing is not allowed");
    }
    const size_t signedStart = relaxedSigning ? ClxRelaxedSigned : ClxSecDesc;
    if (clxRsaPssVerify(header + signedStart, ClxSecDesc + ClxSecDescSize - signedStart, header + ClxSecDescSign,
                        header + ClxPublicKey) != StatusOk) {
        return fail("Error: Security descriptor signature verification failed");
    }
    // Demotion signature, demotion block and the reserved bytes after it.
    if (!clxAllZero(header + ClxDemotionSign, ClxSecDesc - ClxDemotionSign)) {
        return fail("Error: Demotion should not be used in production");
    }
    if (int status = checkFirmware(image, imageLength, header, ClxMacImagePointer, ClxMacIramLength,
                                   ClxMacDramLength, ClxMacImageHash, "MAC FW");
        status != StatusOk) {
        return status;
    }
    if (int status = checkFirmware(image, imageLength, header, ClxPhyImagePointer, ClxPhyIramLength,
                                   ClxPhyDramLength, ClxPhyImageHash, "PHY FW");
        status != StatusOk) {
        return status;
    }
    if (int status = checkCustomBlock(image, imageLength, header); status != StatusOk) {
        return status;
    }
    if (expectedKeyHash != nullptr &&
        clxCheckHash(header + ClxPublicKey, ClxPublicKeyHashed, expectedKeyHash) != StatusOk) {
        return fail("Error: Public key hash not matched");
    }
    std::puts("Production image is correct");
    return StatusOk;
}
