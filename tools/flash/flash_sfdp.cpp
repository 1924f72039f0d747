// The parameters of a chip that describes itself in JEDEC SFDP tables: the basic flash parameter
// table (BFPT) of the last parameter header that names it. Whatever the tables say, nothing here
// divides by zero or shifts past 31 bits, and the number of words read is bounded.
#include "flash/flash.h"

namespace {

struct Bfpt {
    uint32_t pointer = 0;
    uint32_t words = 0;
    bool newRevision = false;
};

Bfpt findBfpt(FlashSfdpReader readWord, void* user)
{
    Bfpt bfpt;
    const uint32_t headers = (readWord(user, 4) >> 16 & 0xFF) + 1;
    for (uint32_t i = 0; i < headers; ++i) {
        const uint32_t first = readWord(user, 8 + 8 * i);
        const uint32_t second = readWord(user, 12 + 8 * i);
        if ((first & 0xFF) == 0x00 && (second >> 24) == 0xFF) {
            const uint32_t minor = first >> 8 & 0xFF;
            const uint32_t major = first >> 16 & 0xFF;
            bfpt.words = first >> 24;
            bfpt.newRevision = minor > 4 || major > 1;
            bfpt.pointer = second & 0xFFFFFF;
        }
    }
    return bfpt;
}

uint16_t pagesOf(uint32_t unitBytes, uint32_t pageSize)
{
    const uint32_t pages = unitBytes / pageSize;
    return pages <= 0xFFFF ? static_cast<uint16_t>(pages) : 0;
}

}  // namespace

void flashSfdpParameters(FlashSfdpReader readWord, void* user, FlashParameters* p)
{
    const Bfpt bfpt = findBfpt(readWord, user);
    // BFPT word n (1-based) lies at pointer + 4 (n - 1).
    const auto word = [&](uint32_t n) { return readWord(user, bfpt.pointer + 4 * (n - 1)); };
    const uint32_t w1 = word(1);
    const uint32_t w2 = word(2);
    const uint32_t w8 = word(8);
    const uint32_t w9 = word(9);

    if (bfpt.newRevision && bfpt.words >= 16) {
        p->writeEnableOpcode = (word(16) & 0x4) != 0 ? 0x50 : 0x06;
    } else {
        p->writeEnableOpcode = (w1 >> 3 & 3) == 1 ? 0x50 : 0x06;
    }
    if (bfpt.newRevision && bfpt.words >= 14 && (word(14) & 0x8) != 0) {
        p->readStatusOpcode = 0x70;
        p->busyMask = 0x80;
        p->readyWhenSet = 1;
    } else {
        p->readStatusOpcode = 0x05;
        p->busyMask = 0x01;
        p->readyWhenSet = 0;
    }
    uint32_t w10 = 0;
    uint32_t w11 = 0;
    const bool timing = bfpt.newRevision && bfpt.words >= 11;
    if (timing) {
        w10 = word(10);
        w11 = word(11);
    }
    p->pageSize = timing ? static_cast<uint16_t>(1u << (w11 >> 4 & 0xF)) : 256;

    p->sectorEraseOpcode = 0xFF;
    p->block64EraseOpcode = 0xFF;
    p->pagesPerSector = 0;
    p->pagesPerBlock64 = 0;
    if ((w1 & 3) == 1) {
        p->sectorEraseOpcode = static_cast<uint16_t>(w1 >> 8 & 0xFF);
        p->pagesPerSector = pagesOf(4096, p->pageSize);
    }
    const uint32_t types[4] = {w8 & 0xFFFF, w8 >> 16, w9 & 0xFFFF, w9 >> 16};
    for (uint32_t eraseType : types) {
        const uint32_t exponent = eraseType & 0xFF;
        if (exponent == 0 || exponent == 12 || exponent != 16) {
            continue;   // absent, the 4 KB unit (taken from word 1), or a size the driver does not use
        }
        p->block64EraseOpcode = static_cast<uint16_t>(eraseType >> 8);
        p->pagesPerBlock64 = pagesOf(65536, p->pageSize);
    }

    p->pollTimeoutSeconds = 60;
    if (timing) {
        static constexpr uint32_t UnitMs[4] = {16, 256, 4000, 64000};
        const uint32_t count = (w11 >> 24 & 0x1F) + 1;
        const uint32_t ms = count * UnitMs[w11 >> 29 & 3];
        p->pollTimeoutSeconds = (2 * (w10 & 0xF) + 2) * ((ms + 500) / 1000);
    }

    if ((w2 & 0x80000000u) == 0) {
        p->chipSize = (w2 + 1) / 8;
    } else {
        p->chipSize = (1u << (w2 & 0x1F)) / 8;
    }
}
