// The hash update: every stored digest of both present headers recomputed in place, the NCB hash last
// because it covers the new security-descriptor hash. Only digest fields are written; a range outside
// the image keeps its old digest, and so does a digest field that the image itself does not hold.
#include "clx/clx.h"
#include "clx_internal.h"

namespace {

// The digest at header offset hashAt over [offset, offset + size), when the image holds the field.
void updateDigest(uint8_t* image, size_t imageLength, size_t base, size_t hashAt, uint64_t offset, uint64_t size)
{
    if (clxHolds(imageLength, base + hashAt, ClxDigestSize)) {
        clxHashRange(image, imageLength, offset, size, image + base + hashAt);
    }
}

// A header word, or 0 when the image ends before it (the range it names is then left alone).
uint32_t wordAt(const uint8_t* image, size_t imageLength, size_t at)
{
    return clxHolds(imageLength, at, 4) ? clxWord(image + at) : 0;
}

void updateHeader(uint8_t* image, size_t imageLength, size_t base)
{
    auto word = [&](size_t at) { return wordAt(image, imageLength, base + at); };
    if (word(ClxCustomBlockLength) != 0) {
        updateDigest(image, imageLength, base, ClxCustomBlockHash, word(ClxCustomBlockPointer), ClxCustomBlockHashed);
    }
    const uint64_t macLength = uint64_t{word(ClxMacIramLength)} + word(ClxMacDramLength);
    if (macLength != 0) {
        updateDigest(image, imageLength, base, ClxMacImageHash, word(ClxMacImagePointer), macLength);
    }
    const uint64_t phyLength = uint64_t{word(ClxPhyIramLength)} + word(ClxPhyDramLength);
    if (phyLength != 0) {
        updateDigest(image, imageLength, base, ClxPhyImageHash, word(ClxPhyImagePointer), phyLength);
    }
    if (word(ClxPcieSerdesCodeLength) != 0) {
        updateDigest(image, imageLength, base, ClxPcieSerdesCodeHash, word(ClxPcieSerdesCodePointer),
                     word(ClxPcieSerdesCodeLength));
    }
    if (word(ClxKrSerdesCodeLength) != 0) {
        updateDigest(image, imageLength, base, ClxKrSerdesCodeHash, word(ClxKrSerdesCodePointer),
                     word(ClxKrSerdesCodeLength));
    }
    updateDigest(image, imageLength, base, ClxSecDescHash, base + ClxSecDesc, ClxSecDescSize);
    updateDigest(image, imageLength, base, ClxNcbHash, base + ClxNcbHashed, ClxNcbSize - ClxNcbHashed);
}

}  // namespace

void clxUpdateHashes(uint8_t* image, size_t imageLength)
{
    for (size_t index = 0; index < ClxHeaderCount; ++index) {
        const size_t base = index * ClxHeaderSize;
        if (!clxHeaderAbsent(image, imageLength, base)) {
            updateHeader(image, imageLength, base);
        }
    }
}
