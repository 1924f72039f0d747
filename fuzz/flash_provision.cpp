// The provisioning reader over arbitrary image and table files: the header, IRAM, DRAM and table
// offsets they hold never lead outside the image. The input is split into a kind, a table and an
// image; both CRCs are made right so that most inputs reach the offsets.
#include <cstdio>
#include <cstring>
#include <vector>

#include "flash/flash.h"
#include "fuzz_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    if (size < 3) {
        return 0;
    }
    const uint32_t kind = data[0] % 8;
    const size_t tableLength = data[1] | size_t{data[2]} << 8;
    data += 3;
    size -= 3;
    const size_t takenTable = tableLength < size ? tableLength : size;
    // Exact-size copies, so that a read past either end is caught.
    std::vector<uint8_t> table(data, data + takenTable);
    std::vector<uint8_t> image(data + takenTable, data + size);
    table.resize(table.size() + 2);
    image.resize(image.size() + 2);
    const uint16_t tableCrc = flashCrc16(table.data(), 0, table.size() - 2);
    table[table.size() - 2] = static_cast<uint8_t>(tableCrc);
    table[table.size() - 1] = static_cast<uint8_t>(tableCrc >> 8);
    const uint16_t imageCrc = flashCrc16(image.data(), 0, image.size() - 2);
    image[image.size() - 2] = static_cast<uint8_t>(imageCrc >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(imageCrc);
    flashProvisionInsert(kind, static_cast<uint32_t>(image.size()), image.data(),
                         static_cast<uint32_t>(table.size()), table.data());
    return 0;
}
