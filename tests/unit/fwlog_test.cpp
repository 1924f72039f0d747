// fostrel2's record walk (what a poll emits for a given last number), the heartbeat's restart rule
// and the check of catalogue formats against their argument types.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "fwlog.h"

namespace {

std::vector<uint8_t> record(uint16_t tr, uint8_t payload)
{
    // index 0 of the short list, one u8 argument: 7 bytes
    return {0x00, 0x07, static_cast<uint8_t>(tr), static_cast<uint8_t>(tr >> 8), 0x00, 0x10, payload};
}

// The binary bytes emitted for a buffer of records with these TR numbers, and the result.
std::pair<std::vector<uint8_t>, int32_t> emitted(const std::vector<uint16_t>& trs, int32_t last, size_t pad = 0)
{
    std::vector<uint8_t> buffer;
    for (uint16_t tr : trs) {
        std::vector<uint8_t> r = record(tr, static_cast<uint8_t>(tr));
        buffer.insert(buffer.end(), r.begin(), r.end());
    }
    buffer.insert(buffer.end(), pad, 0xFF);
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    const int32_t result = fwLogDecodeBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), last, nullptr, out, nullptr);
    std::fclose(out);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < size; i += 7) {
        bytes.push_back(static_cast<uint8_t>(data[i + 6]));   // the payload names the record
    }
    std::free(data);
    return {bytes, result};
}

TEST(FwLogWalk, EmitsOldestFirstAndOnlyNewerRecords)
{
    struct Case {
        std::vector<uint16_t> trs;
        int32_t last;
        std::vector<uint8_t> expected;
        int32_t result;
    } cases[] = {
        {{10, 11, 12, 3, 4}, -1, {3, 4, 10, 11, 12}, 12},
        {{10, 11, 12, 3, 4}, 11, {12}, 12},
        {{10, 11, 12, 3, 4}, 12, {}, 12},
        {{1, 2, 3, 4}, -1, {1, 2, 3, 4}, 4},
        {{1, 2, 3, 4}, 2, {3, 4}, 4},
        {{}, 7, {}, 7},
    };
    for (const Case& c : cases) {
        const auto [bytes, result] = emitted(c.trs, c.last, 11);
        EXPECT_EQ(bytes, c.expected) << c.last;
        EXPECT_EQ(result, c.result) << c.last;
    }
    // After 0xFFFF nothing lower is newer until a restart resets last.
    EXPECT_EQ(emitted({0xFFFE, 0xFFFF, 0, 1}, 0xFFFF).first, std::vector<uint8_t>{});
    EXPECT_EQ(emitted({0xFFFE, 0xFFFF, 0, 1}, -1).first, (std::vector<uint8_t>{0, 1, 0xFE, 0xFF}));
}

TEST(FwLogRestart, HeartbeatWrapIsNoRestart)
{
    EXPECT_TRUE(fwLogRestarted(0x0123, 0x0001));
    EXPECT_TRUE(fwLogRestarted(3627, 1));
    EXPECT_FALSE(fwLogRestarted(0xFFFF, 0x0000));
    EXPECT_FALSE(fwLogRestarted(0xFFF8, 0x0008));
    EXPECT_TRUE(fwLogRestarted(0xFFF8, 0x0009));
    EXPECT_FALSE(fwLogRestarted(5, 6));
    EXPECT_FALSE(fwLogRestarted(0, 0));
}

TEST(FwLogFormat, ConversionsMatchTypes)
{
    struct Case {
        const char* fmt;
        std::vector<long> args;
        bool fits;
    } cases[] = {
        {"plain", {}, true},
        {"plain", {0, 3}, true},
        {"%d %i %u %x %X %o %c", {0, 1, 2, 0, 1, 2, 0}, true},
        {"%hhu %hd %lu %llx %-08.3d %+ #x", {0, 1, 2, 2, 0, 1}, true},
        {"%s %s %s %s", {3, 4, 5, 6}, true},
        {"100%%", {}, true},
        {"%f %g", {7, 8}, true},
        {"%n", {0}, false},
        {"%hn", {0}, false},
        {"%n", {9}, false},
        {"%*d", {0, 0}, false},
        {"%.*d", {0, 0}, false},
        {"%1$d", {0}, false},
        {"%d %d", {0}, false},
        {"%s", {0}, false},
        {"%d", {3}, false},
        {"%ls", {3}, false},
        {"%p", {2}, false},
        {"%f", {2}, false},
        {"trailing %", {0}, false},
        {"%lll", {0}, false},
        // Widths and precisions up to 255 only: a larger one prints that many bytes for every record.
        {"%255d %.255u %-255.255x %0255o", {0, 1, 2, 0}, true},
        {"%255s %.255s", {3, 4}, true},
        {"%256d", {0}, false},
        {"%.256u", {2}, false},
        {"%1.256x", {1}, false},
        {"%000256d", {0}, false},
        {"%.300s", {3}, false},
        {"%999999999d", {0}, false},
        {"%99999999999999999999999d", {0}, false},
        {"%256f", {7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fwLogFormatFits(c.fmt, c.args), c.fits) << c.fmt;
    }
}

}  // namespace
