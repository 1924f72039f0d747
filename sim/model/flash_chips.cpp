// The flash chips the model can carry ("flash.chip"): the named parts by their JEDEC identity, sizes
// and erase layouts, two chips that describe themselves in SFDP tables (JESD216B and JESD216), one with
// an unknown identity and no tables, and an empty socket. Chip knowledge is data.
#include "flash_unit.h"

namespace kvsim {

namespace {

// JESD216B (BFPT 1.6, 16 words), identity EF 40 18: 16 MiB, 4 KB (0x20), 32 KB (0x52) and 64 KB (0xD8)
// erase, 256-byte pages, busy by the flag status register (0x70), erase time 10 x 4 s, multiplier 2.
// A second parameter header (a 4-byte address table) precedes nothing the driver uses.
constexpr uint32_t SfdpJesd216b[] = {
    0x50444653,   // "SFDP"
    0xFF010106,   // revision 1.6, two parameter headers
    0x10010600,   // BFPT 1.6, 16 words
    0xFF000030,   // at 0x30
    0x02010084,   // 4-byte address table 1.0, 2 words
    0xFF000070,   // at 0x70
    0, 0, 0, 0, 0, 0,
    // BFPT (0x30)
    0xFFF120E5,   // 1: 4 KB erase 0x20, nonvolatile status bits (write enable 0x06)
    0x07FFFFFF,   // 2: 128 Mbit
    0x6B08EB44,   // 3-7: fast reads
    0xBB423B08,
    0xFFFFFFFE,
    0xFF00FFFF,
    0xEB44FFFF,
    0x520F200C,   // 8: 4 KB 0x20, 32 KB 0x52
    0x0000D810,   // 9: 64 KB 0xD8
    0x00A3C212,   // 10: program multiplier 2
    0x490F8D81,   // 11: chip erase 10 x 4 s, 256-byte pages
    0xECB2E8CC,   // 12-13: suspend and resume
    0x7A757A75,
    0xF7A2D508,   // 14: busy by flag status (bit 3)
    0x00E6B3F0,   // 15
    0xA8F8F0F0,   // 16: write enable for status bits 0x06 (bit 2 clear)
    // 4-byte address table (0x70)
    0xFFFFFFFF, 0xFFFFFFFF,
};

// JESD216 (BFPT 1.0, 9 words), identity C2 20 18: 8 MiB; the status bits take the volatile write
// enable 0x50 (word 1 bits 4:3 = 01), which sets no write-enable latch.
constexpr uint32_t SfdpJesd216[] = {
    0x50444653, 0xFF000100, 0x09010000, 0xFF000010,
    0xFFF120ED,   // 1: 4 KB erase 0x20, status bits volatile (0x50)
    0x03FFFFFF,   // 2: 64 Mbit
    0x6B08EB44, 0xBB043B08, 0xFFFFFFFE, 0xFF00FFFF, 0xEB44FFFF,
    0x520F200C,   // 8
    0x0000D810,   // 9
};

constexpr FlashEraseUnit StandardErase[5] = {{0x20, 0x1000}, {0x52, 0x8000}, {0xD8, 0x10000}, {0xC7, 0}, {0x60, 0}};
constexpr FlashEraseUnit IssiErase[5] = {{0xD7, 0x1000}, {0x20, 0x1000}, {0xD8, 0x10000}, {0xC7, 0}, {0x60, 0}};
constexpr FlashEraseUnit M25pErase[5] = {{0xD8, 0x10000}, {0xC7, 0}};
constexpr FlashEraseUnit M25p05Erase[5] = {{0xD8, 0x8000}, {0xC7, 0}};
constexpr FlashEraseUnit At25f512aErase[5] = {{0x52, 0x8000}, {0x62, 0}};
constexpr FlashEraseUnit Mt25quErase[5] = {{0x20, 0x1000}, {0xD8, 0x10000}, {0xC4, 0}, {0xC7, 0}};
constexpr FlashEraseUnit NoErase[5] = {};
// AT45: 0x50 erases 8 pages, 0x7C a sector (sector 0 is two: pages 0-7 and the rest), 0xC7 the chip
// after the bytes 94 80 9A.
constexpr FlashEraseUnit At45Erase64K[5] = {{0x50, 0x800}, {0x7C, 0x10000}, {0xC7, 0}};
constexpr FlashEraseUnit At45Erase64K512[5] = {{0x50, 0x1000}, {0x7C, 0x10000}, {0xC7, 0}};
constexpr FlashEraseUnit At45Erase256K[5] = {{0x50, 0x800}, {0x7C, 0x40000}, {0xC7, 0}};
constexpr FlashEraseUnit At45Erase128K[5] = {{0x50, 0x1000}, {0x7C, 0x20000}, {0xC7, 0}};

#define ERASE(layout) {layout[0], layout[1], layout[2], layout[3], layout[4]}

constexpr FlashChip Chips[] = {
    {"AT25F512A", {0x1F, 0x65, 0x00, 0x00}, 0x10000, 128, FlashStyle::At25f512a, ERASE(At25f512aErase), nullptr, 0},
    {"AT45DB041D", {0x1F, 0x24, 0x00, 0x00}, 0x80000, 256, FlashStyle::At45, ERASE(At45Erase64K), nullptr, 0},
    {"AT45DB041E", {0x1F, 0x24, 0x00, 0x01}, 0x80000, 256, FlashStyle::At45, ERASE(At45Erase64K), nullptr, 0},
    {"M25P05-A", {0x20, 0x20, 0x10, 0x00}, 0x10000, 256, FlashStyle::Standard, ERASE(M25p05Erase), nullptr, 0},
    {"AT25DF021A", {0x1F, 0x43, 0x00, 0x00}, 0x40000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"AT25DF041A", {0x1F, 0x44, 0x01, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"M25P40", {0x20, 0x20, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(M25pErase), nullptr, 0},
    {"MX25V400XX", {0xC2, 0x20, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"MX25V4035F", {0xC2, 0x23, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"AT45DB321E", {0x1F, 0x27, 0x01, 0x01}, 0x400000, 512, FlashStyle::At45, ERASE(At45Erase64K512), nullptr, 0},
    {"MX25L32", {0xC2, 0x20, 0x16, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"W25Q32", {0xEF, 0x40, 0x16, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"W25Q16DW", {0xEF, 0x60, 0x15, 0x00}, 0x200000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"W25X40", {0xEF, 0x30, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"S25FL132K", {0x01, 0x40, 0x16, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"IS25LP032D", {0x9D, 0x60, 0x16, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(IssiErase), nullptr, 0},
    {"GD25Q64C", {0xC8, 0x40, 0x17, 0x00}, 0x800000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"W25Q32JV", {0xEF, 0x70, 0x16, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"MT25QL", {0x20, 0xBA, 0x18, 0x10}, 0x1000000, 256, FlashStyle::FlagStatus, ERASE(StandardErase), nullptr, 0},
    // 128 MiB, of which the 24-bit address reaches the first 16.
    {"MT25QU", {0x20, 0xBB, 0x21, 0x10}, 0x1000000, 256, FlashStyle::FlagStatus, ERASE(Mt25quErase), nullptr, 0},
    {"AT45DB641E", {0x1F, 0x28, 0x00, 0x01}, 0x800000, 256, FlashStyle::At45, ERASE(At45Erase256K), nullptr, 0},
    {"AT25DF321A", {0x1F, 0x47, 0x01, 0x00}, 0x400000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"AT25PE16", {0x1F, 0x26, 0x00, 0x00}, 0x800000, 512, FlashStyle::At45, ERASE(At45Erase128K), nullptr, 0},
    {"IS25LQ040B", {0x9D, 0x40, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(IssiErase), nullptr, 0},
    {"S25FL064L", {0x01, 0x60, 0x17, 0x00}, 0x800000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"GD25Q40C", {0xC8, 0x40, 0x13, 0x00}, 0x80000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"SFDP", {0xEF, 0x40, 0x18, 0x00}, 0x1000000, 256, FlashStyle::FlagStatus, ERASE(StandardErase), SfdpJesd216b,
     sizeof SfdpJesd216b / 4},
    {"SFDP-V1", {0xC2, 0x20, 0x18, 0x00}, 0x800000, 256, FlashStyle::Standard, ERASE(StandardErase), SfdpJesd216,
     sizeof SfdpJesd216 / 4},
    {"NOSFDP", {0xEF, 0x40, 0x18, 0x00}, 0x1000000, 256, FlashStyle::Standard, ERASE(StandardErase), nullptr, 0},
    {"ABSENT", {0xFF, 0xFF, 0xFF, 0xFF}, 0x1000000, 256, FlashStyle::Absent, ERASE(NoErase), nullptr, 0},
};

}  // namespace

const FlashChip* flashChipNamed(std::string_view name)
{
    for (const FlashChip& chip : Chips) {
        if (name == chip.name) {
            return &chip;
        }
    }
    return nullptr;
}

const FlashChip* flashChipOf(const Chip& chip)
{
    return flashChipNamed(chip.knob("flash.chip", "W25Q32"));
}

uint32_t flashChipSize(const Chip& chip)
{
    const FlashChip* part = flashChipOf(chip);
    return part != nullptr ? part->size : 0;
}

}  // namespace kvsim
