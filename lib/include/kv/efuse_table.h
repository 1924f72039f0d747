// The fuse array as a table of 24 rows of 8 dwords, as the eFuse tools print it.
#pragma once

#include <cstdint>

#include "kv/efuse.h"

// A header of column numbers and a rule, then rows "%3d |" of dwords 0, 8, ..., 184: " %08X" for a
// dword from first to first + count - 1, " --------" for any other.
void efusePrintTable(const uint32_t image[EfuseDwords], uint32_t first, uint32_t count);
