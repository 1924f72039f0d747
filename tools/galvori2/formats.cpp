// galvori2's list, table, mem and mask formats.
#include <cstdio>

#include "galvori2.h"
#include "kv/efuse_table.h"

namespace {

void printList(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count)
{
    for (uint32_t i = start; i < start + count; ++i) {
        std::printf("efuse[%03u] = 0x%08x\n", i, image[i]);
    }
}

// The ".mem" file format: the start dword, then one line of four bytes per dword, low byte first.
void printMem(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count)
{
    std::printf("@%08u\n", start);
    for (uint32_t i = start; i < start + count; ++i) {
        const uint32_t v = image[i];
        std::printf("%02X %02X %02X %02X\n", v & 0xFFu, (v >> 8) & 0xFFu, (v >> 16) & 0xFFu, v >> 24);
    }
}

// The ".mask" file format: every dword, the ones read with a full mask, the others with none.
void printMask(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count)
{
    for (uint32_t i = 0; i < EfuseDwords; ++i) {
        if (i >= start && i < start + count) {
            std::printf("0x%08X 0xFFFFFFFF\n", image[i]);
        } else {
            std::printf("0x00000000 0x00000000\n");
        }
    }
}

}  // namespace

void galvoriPrint(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count, EfuseOutputFormat format)
{
    switch (format) {
    case FormatList:
        printList(image, start, count);
        break;
    case FormatTable:
        efusePrintTable(image, start, count);
        break;
    case FormatMem:
        printMem(image, start, count);
        break;
    case FormatMask:
        printMask(image, start, count);
        break;
    case FormatStructured:
        galvoriPrintStructured(image, start, count);
        break;
    }
}
