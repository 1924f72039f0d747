// The fuse array as a table of 8 dwords a row.
#include "kv/efuse_table.h"

#include <cstdio>

void efusePrintTable(const uint32_t image[EfuseDwords], uint32_t first, uint32_t count)
{
    std::printf("    |        0        1        2        3        4        5        6        7\n"
                "----+------------------------------------------------------------------------\n");
    // In 64 bits: first + count may pass 32 bits.
    const uint64_t end = uint64_t{first} + count;
    for (uint32_t row = 0; row < EfuseDwords; row += 8) {
        std::printf("%3u |", row);
        for (uint32_t i = row; i < row + 8; ++i) {
            if (i >= first && i < end) {
                std::printf(" %08X", image[i]);
            } else {
                std::printf(" --------");
            }
        }
        std::printf("\n");
    }
}
