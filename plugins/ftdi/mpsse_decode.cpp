// Decoding of the J3 board's replies: pure functions over any bytes and sizes.
#include "mpsse_sequences.h"

namespace FTDI::J3 {

namespace {

uint64_t i2cCount(uint32_t size)
{
    // The two markers stand for 2 bytes; any other size is its own byte count.
    return size == SmbusLowHalf || size == SmbusHighHalf ? 2 : size;
}

}  // namespace

uint64_t mdioReplyBytes(const Sizes& sizes)
{
    uint64_t total = 0;
    for (uint32_t size : sizes) {
        // Sums in 64 bits; for example, {3, 6, 3} gives 12 bytes.
        total += size;
    }
    return total;
}

uint64_t i2cReplyBytes(const Sizes& sizes)
{
    uint64_t total = 0;
    for (uint32_t size : sizes) {
        // For example, {3, 102, 3, 202} gives 3 + 2 + 3 + 2 = 10 bytes.
        total += i2cCount(size);
    }
    return total;
}

std::vector<uint32_t> decodeMdioReplies(const uint8_t* bytes, uint64_t length, const Sizes& sizes)
{
    std::vector<uint32_t> values;
    uint64_t i = 0;
    for (uint32_t size : sizes) {
        // Stops at the first reply that does not fit and keeps the values decoded before it.
        if (length - i < size || i > length) {
            break;
        }
        const uint8_t* b = bytes + i;
        if (size == 3) {
            // For example, {turnaround, 0x12, 0x34} gives 0x1234.
            values.push_back(uint32_t{b[1]} << 8 | b[2]);
        } else if (size == 6) {
            values.push_back(uint32_t{b[1]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[4]} << 8 | b[5]);
        }
        // Sizes that are not decoded still advance i, so later replies stay aligned.
        i += size;
    }
    return values;
}

std::vector<uint8_t> decodeI2cReplies(const uint8_t* bytes, uint64_t length, const Sizes& sizes)
{
    std::vector<uint8_t> data;
    uint64_t i = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const uint64_t count = i2cCount(sizes[k]);
        if (count > length - i) {
            break;
        }
        // Odd positions hold data counts and are copied; even positions hold acknowledge counts
        // and are skipped.
        if (k % 2 == 1) {
            data.insert(data.end(), bytes + i, bytes + i + count);
        }
        i += count;
    }
    return data;
}

std::vector<uint32_t> decodeSmbusValues(const std::vector<uint8_t>& data, const Sizes& sizes)
{
    std::vector<uint32_t> values;
    uint64_t i = 0;
    uint32_t lowHalf = 0;
    // Only the odd entries are visited, since data holds just their bytes in order. Write entries
    // with count 0 are skipped.
    for (size_t k = 1; k < sizes.size(); k += 2) {
        const uint32_t size = sizes[k];
        const uint64_t count = i2cCount(size);
        if (count == 0) {
            continue;
        }
        if (count > data.size() - i) {
            break;
        }
        uint32_t value = 0;
        for (uint64_t b = 0; b < count && b < 4; ++b) {
            // The first byte is least significant; for example, {0x34, 0x12} gives 0x1234.
            value |= uint32_t{data[i + b]} << (8 * b);
        }
        i += count;
        if (size == SmbusLowHalf) {
            lowHalf = value;
        } else if (size == SmbusHighHalf) {
            // A high half of 0x5678 with a held 0x1234 gives 0x56781234. A high half with no
            // earlier low half joins 0.
            values.push_back(value << 16 | lowHalf);
        } else {
            values.push_back(value);
        }
    }
    return values;
}

}  // namespace FTDI::J3
