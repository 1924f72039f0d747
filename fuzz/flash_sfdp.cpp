// SFDP tables, whatever their bytes: the parameters of a discoverable chip are derived without a
// division by zero, a shift past 31 bits or an endless loop, and every erase unit they name is whole.
#include <cstdint>
#include <cstdlib>

#include "flash/flash.h"

namespace {

struct Table {
    const uint8_t* data;
    size_t size;
    uint32_t reads;
};

uint32_t readWord(void* user, uint32_t address)
{
    auto* t = static_cast<Table*>(user);
    ++t->reads;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t at = uint64_t{address} + i;
        value |= uint32_t{at < t->size ? t->data[at] : uint8_t{0xFF}} << (8 * i);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Table table{data, size, 0};
    FlashParameters p{};
    flashSfdpParameters(readWord, &table, &p);
    // 256 headers of two words, then at most 16 table words.
    if (table.reads > 2 * 256 + 1 + 16) {
        std::abort();
    }
    if (flashHasSectorErase(&p) && uint64_t{p.pagesPerSector} * p.pageSize != 4096) {
        std::abort();
    }
    if (flashHasBlockErase(&p) && uint64_t{p.pagesPerBlock64} * p.pageSize != 65536) {
        std::abort();
    }
    return 0;
}
