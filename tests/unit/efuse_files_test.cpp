// The ".mem" and ".mask" eFuse configuration files and the PHY check value.
#include <gtest/gtest.h>

#include <string>

#include "kv/efuse.h"
#include "kv/status.h"

namespace {

// Test files live in the efuse folder under KV_TEST_DATA.
std::string data(const char* name) { return std::string(KV_TEST_DATA) + "/efuse/" + name; }

struct ParseCase {
    const char* file;
    int status;
    const char* message;   // what the parse prints, with %s for the file's path
};

// Only the first %s is replaced; a message without one is returned unchanged.
std::string expand(const char* message, const std::string& path)
{
    std::string text = message;
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, path);
    }
    return text;
}

// Three files are parsed into one array. trailing_text.mem parses fine on its own, as the parse
// into other at the end shows, but fails here because dword 0 is already set, so overlap is judged
// against what the array already holds.
TEST(EfuseMemFile, GoodFilesFillTheirDwords)
{
    EfuseMemEntry entries[EfuseDwords] = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(efuseMemFileParse(data("start0.mem").c_str(), entries), StatusOk);
    ASSERT_EQ(efuseMemFileParse(data("at12_no_newline.mem").c_str(), entries), StatusOk);
    ASSERT_EQ(efuseMemFileParse(data("trailing_text.mem").c_str(), entries), StatusBadArgument);  // dword 0 again
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              data("trailing_text.mem") + ":2 - dword 0 overlapped with previous configs\n");
    // Dword 0 still holds the first file's value, so the failing parse did not overwrite it.
    EXPECT_EQ(entries[0].value, 0x12345678u);
    EXPECT_EQ(entries[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(entries[1].value, 0x04030201u);
    EXPECT_EQ(entries[12].value, 0xDDCCBBAAu);
    // A mask of 0 marks dwords no file set; the neighbours of dword 12 show that the @12 file
    // fills dword 12 alone.
    EXPECT_EQ(entries[2].mask, 0u);
    EXPECT_EQ(entries[11].mask, 0u);
    EXPECT_EQ(entries[13].mask, 0u);

    EfuseMemEntry fresh[EfuseDwords] = {};
    EXPECT_EQ(efuseMemFileParse(data("at0_trailing_blank.mem").c_str(), fresh), StatusOk);
    EXPECT_EQ(fresh[0].value, 0x80000000u);
    EfuseMemEntry other[EfuseDwords] = {};
    EXPECT_EQ(efuseMemFileParse(data("trailing_text.mem").c_str(), other), StatusOk);
    EXPECT_EQ(other[0].value, 0x04030201u);
}

// Each message gives the path and the 1-based line where parsing stopped. The offset after @ must
// be plain decimal, the first line must start with @, and a data line with three tokens, a signed
// token or nothing at all is refused. A missing file has its own text, with no line number.
TEST(EfuseMemFile, BadFilesSayWhereAndWhy)
{
    const ParseCase cases[] = {
        {"offset_hex.mem", StatusBadArgument, "%s:1 - failed to parse offset - '0x10'\n"},
        {"offset_letters.mem", StatusBadArgument, "%s:1 - failed to parse offset - '1A'\n"},
        {"offset_negative.mem", StatusBadArgument, "%s:1 - failed to parse offset - '-1'\n"},
        {"offset_lone_at.mem", StatusBadArgument, "%s:1 - failed to parse offset - ''\n"},
        {"empty.mem", StatusBadArgument, "%s:1 - first line of .mem file must start with @\n"},
        {"no_at.mem", StatusBadArgument, "%s:1 - first line of .mem file must start with @\n"},
        {"three_bytes.mem", StatusBadArgument, "%s:2 - failed to parse line - '78 56 34'\n"},
        {"past_end.mem", StatusBadArgument, "%s:4 - exceeded maximum number of eFuse dwords\n"},
        // A sign would turn one byte into a word spilling over its neighbours.
        {"signed_byte.mem", StatusBadArgument, "%s:2 - failed to parse line - '-1 00 00 00'\n"},
        {"empty_line.mem", StatusBadArgument, "%s:2 - failed to parse line - ''\n"},
        {"missing.mem", StatusFileOpen, "Error: Failed to open file '%s' for reading\n"},
    };
    for (const ParseCase& c : cases) {
        EfuseMemEntry entries[EfuseDwords] = {};
        const std::string path = data(c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(efuseMemFileParse(path.c_str(), entries), c.status) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expand(c.message, path)) << c.file;
    }
}

TEST(EfuseMemFile, TwoFilesGivingOneDwordOverlap)
{
    EfuseMemEntry entries[EfuseDwords] = {};
    ASSERT_EQ(efuseMemFileParse(data("dword40_a.mem").c_str(), entries), StatusOk);
    testing::internal::CaptureStdout();
    EXPECT_EQ(efuseMemFileParse(data("dword40_b.mem").c_str(), entries), StatusBadArgument);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              data("dword40_b.mem") + ":3 - dword 40 overlapped with previous configs\n");
    EXPECT_EQ(entries[39].value, 0x22222222u);   // filled before the error, kept
    EXPECT_EQ(entries[40].value, 0x11111111u);
}

// A mask file gives a value and a mask on each line for all 192 dwords; a file without a final
// newline parses the same.
TEST(EfuseMaskFile, GoodFiles)
{
    for (const char* file : {"good.mask", "good_no_newline.mask"}) {
        EfuseMaskEntry entries[EfuseDwords] = {};
        EXPECT_EQ(efuseMaskFileParse(data(file).c_str(), entries), StatusOk) << file;
        // 191 * 0x01010101 is 0xBFBFBFBF, each byte being 191.
        EXPECT_EQ(entries[191].value, 191u * 0x01010101u);
        EXPECT_EQ(entries[191].mask, 0xFFFFFFFFu);
    }
    EfuseMaskEntry entries[EfuseDwords] = {};
    EXPECT_EQ(efuseMaskFileParse(data("octal.mask").c_str(), entries), StatusOk);
    EXPECT_EQ(entries[0].value, 8u);
    EXPECT_EQ(entries[0].mask, 8u);
    // Parsing a second file into the already filled array still succeeds; unlike .mem files, no
    // overlap error is raised here.
    EXPECT_EQ(efuseMaskFileParse(data("decimal_trailing.mask").c_str(), entries), StatusOk);
    EXPECT_EQ(entries[2].value, 12u);
    EXPECT_EQ(entries[2].mask, 34u);
}

// The line count must be exactly 192, and one fewer or one more gives the same text. Other errors
// echo the token that failed and carry no line number.
TEST(EfuseMaskFile, BadFiles)
{
    const ParseCase cases[] = {
        {"lines191.mask", StatusBadArgument, "Error: .mask file must contain 192 lines\n"},
        {"lines193.mask", StatusBadArgument, "Error: .mask file must contain 192 lines\n"},
        {"value_only.mask", StatusBadArgument, "Error: Failed to parse mask - \n"},
        {"bad_mask.mask", StatusBadArgument, "Error: Failed to parse mask - 0xZ\n"},
        {"negative_value.mask", StatusBadArgument, "Error: Failed to parse value - -1\n"},
        // More than 32 bits would be cut to other bits than the ones written.
        {"too_wide.mask", StatusBadArgument, "Error: Failed to parse value - 0x1FFFFFFFF\n"},
        {"missing.mask", StatusFileOpen, "Error: Failed to open file '%s' for reading\n"},
    };
    for (const ParseCase& c : cases) {
        EfuseMaskEntry entries[EfuseDwords] = {};
        const std::string path = data(c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(efuseMaskFileParse(path.c_str(), entries), c.status) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expand(c.message, path)) << c.file;
    }
}

// efuseCrc16 runs over the fuse dwords with 112 as its length argument; the cases show which
// dwords it counts.
TEST(EfuseCrc16, CheckValues)
{
    uint32_t fuses[32] = {};
    EXPECT_EQ(efuseCrc16(fuses, 112), 0u);
    fuses[0] = 0x00636261;   // "abc"
    EXPECT_EQ(efuseCrc16(fuses, 112), 0x83E3u);
    fuses[0] = 1;
    EXPECT_EQ(efuseCrc16(fuses, 112), 0xF8F9u);
    // Dwords 28 and 29 hold the check value itself and do not count.
    fuses[28] = 0xDEADBEEF;
    fuses[29] = 0x12345678;
    // Changing dwords 28 and 29 left the value at 0xF8F9, while changing dword 30 moves it, so the
    // exclusion ends at dword 29.
    EXPECT_EQ(efuseCrc16(fuses, 112), 0xF8F9u);
    fuses[30] = 1;
    EXPECT_NE(efuseCrc16(fuses, 112), 0xF8F9u);
}

}  // namespace
