// Text, file, clock, hex-dump and MAC-address helpers of the common library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "kv/status.h"
#include "kv/util.h"

namespace {

// ---- clock ----

uint64_t clockUs()
{
    // clockUs reads CLOCK_REALTIME directly. Seconds are scaled by 1,000,000 and nanoseconds are
    // divided by 1000, so 999 ns truncates to 0 µs; the bracket test below relies on timeNowUs
    // counting the same way.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

TEST(TimeNowUs, FollowsTheRealTimeClockInMicroseconds)
{
    // The call is bracketed between two readings of the same clock, so the test passes as long as
    // timeNowUs reads that clock in microseconds. A real-time clock step backwards between the
    // readings could still break the ordering.
    const uint64_t before = clockUs();
    const uint64_t now = timeNowUs();
    const uint64_t after = clockUs();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// ---- text tests and trimming ----

struct TextCase {
    const char* text;
    const char* pattern;
    // 1 for a match and 0 otherwise, compared with the int the helper returns.
    int expected;
};

TEST(StrStartsWith, Table)
{
    // The rows cover these cases: an empty pattern matches any text, even empty text; a pattern
    // longer than the text fails; a pattern found only later in the text fails; and the match is
    // case-sensitive ("Abc" against "abc").
    const TextCase cases[] = {
        {"abcdef", "abc", 1},
        {"abc", "abc", 1},
        {"abc", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"ab", "abc", 0},
        {"xxabc", "abc", 0},  // the pattern only further on
        {"Abc", "abc", 0},
    };
    for (const TextCase& c : cases) {
        // All rows run in one test, so the text and pattern are streamed into the failure message
        // to show which row failed.
        EXPECT_EQ(strStartsWith(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(StrEndsWith, Table)
{
    // An empty pattern matches at the end as well. "board:11" against ":12" differs only in the
    // very last character, so the comparison must reach it.
    const TextCase cases[] = {
        {"0000:01:00.0:I2C", ":I2C", 1},
        {"abc", "abc", 1},
        {"abc", "", 1},
        {"", "", 1},
        {"bc", "abc", 0},  // text shorter than the pattern
        {"", "a", 0},
        {"abcx", "abc", 0},
        {"board:11", ":12", 0},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(strEndsWith(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(StrTrimRight, Table)
{
    // Space, tab, newline, vertical tab, form feed and carriage return are removed from the end.
    // Leading and inner blanks stay, and a trailing 0x01 counts as text, not as whitespace.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"value \t\n\v\f\r", "value"},
        {" \t\r\n ", ""},
        {"", ""},
        {"a b \n", "a b"},
        {"  lead", "  lead"},
        {"key = 0x10\r\n", "key = 0x10"},
        {"tail\x01", "tail\x01"},
    };
    for (const auto& c : cases) {
        // strTrimRight writes in place, so each literal is copied into a std::string and its
        // writable data() is passed. EXPECT_STREQ then reads up to the terminator the trim wrote,
        // not to the string's unchanged size().
        std::string text = c.text;
        strTrimRight(text.data());
        EXPECT_STREQ(text.c_str(), c.expected) << '"' << c.text << '"';
    }
}

// ---- bounded copy ----

TEST(StrCopyBounded, CopiesUpToTwentyFourCharactersWithoutTerminator)
{
    char destination[32];
    // Prefilling with '#' makes any byte written beyond the copied characters visible.
    std::memset(destination, '#', sizeof destination);
    const std::string text24(24, 'S');
    // 24 characters is the longest accepted text. Exactly 24 bytes are filled and byte 24 keeps
    // its '#', so no terminator is written.
    ASSERT_EQ(strCopyBounded(text24.c_str(), destination), StatusOk);
    EXPECT_EQ(std::string(destination, 24), text24);
    EXPECT_EQ(destination[24], '#');

    std::memset(destination, '#', sizeof destination);
    // "SN1" fills bytes 0 to 2 only; byte 3 still shows '#', again with no terminator.
    ASSERT_EQ(strCopyBounded("SN1", destination), StatusOk);
    EXPECT_EQ(std::string(destination, 4), "SN1#");

    std::memset(destination, '#', sizeof destination);
    ASSERT_EQ(strCopyBounded("", destination), StatusOk);
    EXPECT_EQ(destination[0], '#');
}

TEST(StrCopyBounded, RefusesLongTextAndMissingArgumentsCopyingNothing)
{
    char destination[32];
    std::memset(destination, '#', sizeof destination);
    // 25 characters is one over the limit and is refused.
    const std::string text25(25, 'S');
    EXPECT_EQ(strCopyBounded(text25.c_str(), destination), StatusBadArgument);
    EXPECT_EQ(strCopyBounded(nullptr, destination), StatusBadArgument);
    // The whole 32-byte buffer is checked after both refused calls, proving neither call wrote a
    // partial copy.
    EXPECT_EQ(std::string(destination, sizeof destination), std::string(sizeof destination, '#'));
    EXPECT_EQ(strCopyBounded("SN1", nullptr), StatusBadArgument);
}

// ---- hex dump ----

std::string dump(const std::vector<uint8_t>& bytes, const char* prefix, uint32_t base, int showOffsets)
{
    // gtest's internal capture helpers redirect standard output, so the text hexDump prints comes
    // back as a string to compare.
    testing::internal::CaptureStdout();
    hexDump(bytes.data(), bytes.size(), prefix, base, showOffsets);
    return testing::internal::GetCapturedStdout();
}

TEST(HexDump, FullLineAndShortLineLineUp)
{
    std::vector<uint8_t> bytes;
    // 0x30 to 0x3F are the printable characters '0' to '?' and fill one full 16-byte line; the
    // four extra bytes 00, 20, 7E and FF make a short second line.
    for (uint8_t b = 0x30; b < 0x40; ++b) {
        bytes.push_back(b);
    }
    bytes.insert(bytes.end(), {0x00, 0x20, 0x7E, 0xFF});

    // Each line holds the prefix, an 8-digit hex offset, two spaces, two groups of eight "XX "
    // entries with an extra space between the groups and after them, then the characters between
    // bars, with unprintable bytes shown as '.'. The short line is padded by 4 * 3 for the rest of
    // the first group, 1 for the gap, 8 * 3 for the empty second group and 1 before the bar. Its
    // offset is 0x1230 + 16 = 0x1240.
    const std::string expected =
        "> 00001230  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F  |0123456789:;<=>?|\n"
        "> 00001240  00 20 7E FF " + std::string(4 * 3 + 1 + 8 * 3 + 1, ' ') + "|. ~.|\n";
    const std::string out = dump(bytes, "> ", 0x1230, 1);
    EXPECT_EQ(out, expected);
    const size_t secondLine = out.find('\n') + 1;
    // The first '|' of line one must sit at the same index as the first '|' of line two, measured
    // from line two's start.
    EXPECT_EQ(out.find('|'), out.find('|', secondLine) - secondLine);
}

TEST(HexDump, WithoutPrefixOrOffsets)
{
    // 0x1F, 0x7F and above, and 0x00 print as '.'; 0x20 to 0x7E print as themselves.
    const std::vector<uint8_t> bytes = {0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xAB, 0x00,
                                        0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
    // A null prefix with showOffsets 0 drops both the prefix and the offset column, so the base
    // 0x5000 leaves no trace in the output.
    EXPECT_EQ(dump(bytes, nullptr, 0x5000, 0),
              "1F 20 41 7E 7F 80 AB 00  61 62 63 64 65 66 67 68  |. A~....abcdefgh|\n");
    // An empty prefix prints the same as no prefix, while the offsets start from base 0.
    EXPECT_EQ(dump(bytes, "", 0, 1),
              "00000000  1F 20 41 7E 7F 80 AB 00  61 62 63 64 65 66 67 68  |. A~....abcdefgh|\n");
}

TEST(HexDump, CountZeroPrintsNothing)
{
    // Zero bytes print no line at all, not even the prefix or the offset.
    EXPECT_EQ(dump({}, "prefix ", 0x10, 1), "");
}

TEST(HexDump, EveryShortLineLengthKeepsTheColumn)
{
    // The character column of a full line without prefix or offsets starts at 16 * 3 + 2.
    for (size_t count : {1u, 7u, 8u, 9u, 15u, 16u}) {
        const std::vector<uint8_t> bytes(count, 'x');
        const std::string out = dump(bytes, nullptr, 0, 0);
        // 16 * 3 hex characters plus the group gap and the space before the bar puts the bar at
        // index 50. The counts 7, 8 and 9 sit around the group boundary, so the padding must add
        // the gap whether or not the short line reaches the second group.
        EXPECT_EQ(out.find('|'), 50u) << count;
        EXPECT_EQ(out.substr(50), "|" + std::string(count, 'x') + "|\n") << count;
    }
}

TEST(HexDump, OffsetsAdvanceFromTheBaseOffset)
{
    // 40 bytes make lines of 16, 16 and 8. The base 0xFFFF0 plus 16 carries into 0x100000, so the
    // offsets must read 000FFFF0, 00100000 and 00100010.
    const std::vector<uint8_t> bytes(40, 0);
    const std::string out = dump(bytes, nullptr, 0xFFFF0, 1);
    std::vector<std::string> offsets;
    // Each pass takes the first 10 characters of a line (8 digits and two spaces) and jumps past
    // the next newline. Because every line ends in '\n', the last jump lands on out.size() and the
    // loop stops.
    for (size_t pos = 0; pos < out.size(); pos = out.find('\n', pos) + 1) {
        offsets.push_back(out.substr(pos, 10));
    }
    EXPECT_EQ(offsets, (std::vector<std::string>{"000FFFF0  ", "00100000  ", "00100010  "}));
}

// ---- files ----

// A temporary file holding the given bytes, positioned at its start.
class TempFile : public testing::Test {
protected:
    // tmpfile gives an anonymous file that is removed when closed. The content is written and then
    // rewound so that reads start at byte 0. On failure it returns null, which every test asserts
    // against.
    FILE* open(const std::string& content)
    {
        file_ = std::tmpfile();
        if (file_ != nullptr) {
            std::fwrite(content.data(), 1, content.size(), file_);
            std::rewind(file_);
        }
        return file_;
    }
    // TearDown closes the file and frees buffer_, which readLine may have allocated or grown. free
    // of a null pointer does nothing, so tests that never read still tear down correctly.
    void TearDown() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        std::free(buffer_);
    }
    FILE* file_ = nullptr;
    // buffer_ and size_ are passed by address to readLine, which may allocate or replace them
    // across calls on the same fixture.
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

using FileSize = TempFile;

TEST_F(FileSize, ReturnsSizeAndKeepsPosition)
{
    FILE* file = open(std::string(1000, 'z'));
    ASSERT_NE(file, nullptr);
    // The position is moved to 10 before asking, so the test proves fileSize puts the position
    // back after measuring.
    ASSERT_EQ(std::fseek(file, 10, SEEK_SET), 0);
    EXPECT_EQ(fileSize(file), 1000);
    EXPECT_EQ(std::ftell(file), 10);
}

TEST_F(FileSize, EmptyFile)
{
    FILE* file = open("");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fileSize(file), 0);
}

using ReadLine = TempFile;

// Growing 128 -> 160 -> 200 -> 250: the buffer grows when the character about to be stored would
// leave no room for the terminator.
TEST_F(ReadLine, GrowsFreshBufferByAQuarter)
{
    const struct {
        size_t lineLength;  // newline included
        size_t size;
    } cases[] = {
        {1, 128}, {127, 128}, {128, 160}, {159, 160}, {160, 200}, {199, 200}, {200, 250}, {201, 250},
    };
    for (const auto& c : cases) {
        // Each row uses its own file and a fresh null buffer of size 0, rather than the fixture's
        // members, so every row starts from no allocation.
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const std::string line = std::string(c.lineLength - 1, 'a') + "\n";
        std::fputs(line.c_str(), file);
        std::rewind(file);
        char* buffer = nullptr;
        size_t size = 0;
        // The returned length counts the newline, so it equals lineLength.
        EXPECT_EQ(readLine(&buffer, &size, file), static_cast<ssize_t>(c.lineLength)) << c.lineLength;
        EXPECT_EQ(size, c.size) << c.lineLength;
        EXPECT_EQ(std::string(buffer), line);
        std::free(buffer);
        std::fclose(file);
    }
}

TEST_F(ReadLine, LongLineReturns201AndReachesSize250)
{
    // 200 'L' characters plus the newline make 201 characters, which need 202 bytes; that is past
    // 200, so the buffer grows to 250.
    FILE* file = open(std::string(200, 'L') + "\nnext\n");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(readLine(&buffer_, &size_, file), 201);
    EXPECT_EQ(size_, 250u);
    EXPECT_EQ(std::strlen(buffer_), 201u);
    EXPECT_EQ(buffer_[200], '\n');
    // The grown buffer is reused as it is for the next line.
    ASSERT_EQ(readLine(&buffer_, &size_, file), 5);
    EXPECT_STREQ(buffer_, "next\n");
    EXPECT_EQ(size_, 250u);
    EXPECT_EQ(readLine(&buffer_, &size_, file), -1);
}

TEST_F(ReadLine, LinesThenLastLineWithoutNewlineThenEndOfFile)
{
    FILE* file = open("first\n\nlast");
    ASSERT_NE(file, nullptr);
    // The empty middle line returns 1 for its newline alone. The final line has no newline but
    // still returns its 4 characters.
    ASSERT_EQ(readLine(&buffer_, &size_, file), 6);
    EXPECT_STREQ(buffer_, "first\n");
    ASSERT_EQ(readLine(&buffer_, &size_, file), 1);
    EXPECT_STREQ(buffer_, "\n");
    ASSERT_EQ(readLine(&buffer_, &size_, file), 4);
    EXPECT_STREQ(buffer_, "last");
    EXPECT_EQ(readLine(&buffer_, &size_, file), -1);
    EXPECT_STREQ(buffer_, "last");  // untouched at end of file
}

TEST_F(ReadLine, NulBytesAreStoredAndCounted)
{
    // The explicit length 6 keeps the embedded NUL bytes, which a constructor taking only the
    // literal would stop at.
    const std::string content("a\0b\0\n\0", 6);
    FILE* file = open(content);
    ASSERT_NE(file, nullptr);
    // The return value 5 counts the NUL bytes inside the line, while strlen on the buffer would
    // give 1, so callers must use the returned length.
    ASSERT_EQ(readLine(&buffer_, &size_, file), 5);
    // Six bytes are compared: the five line bytes plus the terminator stored after them.
    EXPECT_EQ(std::string(buffer_, 6), std::string("a\0b\0\n\0", 6));
    ASSERT_EQ(readLine(&buffer_, &size_, file), 1);
    // The second line is the lone NUL after the newline, ending at end of file; buffer_[1] is its
    // terminator.
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\0');
    EXPECT_EQ(readLine(&buffer_, &size_, file), -1);
}

TEST_F(ReadLine, EmptyFileAllocatesNothing)
{
    FILE* file = open("");
    ASSERT_NE(file, nullptr);
    // With nothing to read, readLine returns -1 without allocating, leaving buffer_ null and size_
    // 0.
    EXPECT_EQ(readLine(&buffer_, &size_, file), -1);
    EXPECT_EQ(buffer_, nullptr);
    EXPECT_EQ(size_, 0u);
}

TEST_F(ReadLine, CallersSmallBufferGrowsToAtLeast128)
{
    FILE* file = open("abcdef\n");
    ASSERT_NE(file, nullptr);
    // The caller supplies a 4-byte buffer. The result shows that growth jumps to at least 128
    // rather than to 4 + 4 / 4 = 5.
    buffer_ = static_cast<char*>(std::malloc(4));
    size_ = 4;
    ASSERT_EQ(readLine(&buffer_, &size_, file), 7);
    EXPECT_EQ(size_, 128u);
    EXPECT_STREQ(buffer_, "abcdef\n");
}

TEST_F(ReadLine, MissingArguments)
{
    FILE* file = open("line\n");
    ASSERT_NE(file, nullptr);
    // Each missing argument is refused with -1, and buffer_ is never allocated.
    EXPECT_EQ(readLine(nullptr, &size_, file), -1);
    EXPECT_EQ(readLine(&buffer_, nullptr, file), -1);
    EXPECT_EQ(readLine(&buffer_, &size_, nullptr), -1);
    EXPECT_EQ(buffer_, nullptr);
    // Nothing was consumed by the refused calls.
    EXPECT_EQ(readLine(&buffer_, &size_, file), 5);
}

// ---- MAC addresses ----

struct MacCase {
    const char* text;
    int status;
    uint8_t bytes[6];  // text order; meaningful when status is 0
};

// gtest finds this overload by argument lookup and prints only the quoted text, so a failure names
// the input instead of dumping the struct's bytes.
void PrintTo(const MacCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// "3_00_11_22_33_44_55_66": the case's index, then its text with every other character as '_'.
std::string macCaseName(const testing::TestParamInfo<MacCase>& info)
{
    // gtest test names may hold only letters, digits and underscores, so every other character
    // becomes '_'. The leading index keeps names unique, since "00:11…" and "00-11…" map to the
    // same characters.
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.text; *p != '\0'; ++p) {
        const bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
        name += plain ? *p : '_';
    }
    return name;
}

class MacAddr : public testing::TestWithParam<MacCase> {};

TEST_P(MacAddr, ForwardReversedAndCheck)
{
    const MacCase& c = GetParam();
    // The 0xEE sentinel lets a refused text be checked byte for byte: a parser that stored some
    // fields before failing would change the array.
    const uint8_t untouched[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t forward[6];
    uint8_t reversed[6];
    uint8_t checked[6];
    std::memcpy(forward, untouched, 6);
    std::memcpy(reversed, untouched, 6);
    std::memcpy(checked, untouched, 6);

    // All three parsers must return the same status for every text; ASSERT stops the test before
    // any byte comparison if they differ.
    ASSERT_EQ(macAddrParse(c.text, forward), c.status);
    ASSERT_EQ(macAddrParseReversed(c.text, reversed), c.status);
    ASSERT_EQ(macAddrParseReversedCheck(c.text, checked), c.status);
    if (c.status == StatusOk) {
        // The reversed forms store the fields last to first, so "00:11:22:33:44:55" becomes 55 44
        // 33 22 11 00.
        const uint8_t expectedReversed[6] = {c.bytes[5], c.bytes[4], c.bytes[3],
                                             c.bytes[2], c.bytes[1], c.bytes[0]};
        EXPECT_EQ(std::memcmp(forward, c.bytes, 6), 0);
        EXPECT_EQ(std::memcmp(reversed, expectedReversed, 6), 0);
        EXPECT_EQ(std::memcmp(checked, expectedReversed, 6), 0);
    } else {
        EXPECT_EQ(std::memcmp(forward, untouched, 6), 0);
        EXPECT_EQ(std::memcmp(reversed, untouched, 6), 0);
        EXPECT_EQ(std::memcmp(checked, untouched, 6), 0);
    }
}

// Short alias so each table row fits on one line.
constexpr int Bad = StatusBadArgument;

// The accepted texts show these rules: one or two hex digits per field, in any case; anything
// after the sixth field is ignored; fields before the last take at most two characters, so "001"
// is refused; the last field may be longer, with leading zeros, but its value must stay at most
// 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Table, MacAddr,
    testing::Values(
        MacCase{"00:11:22:33:44:55", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"aA:bB:Cc:dD:eE:Ff", 0, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        MacCase{"0:1:2:3:4:5", 0, {0, 1, 2, 3, 4, 5}},
        MacCase{"00:11:22:33:44:55:66", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"00:11:22:33:44:55 trailing", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"00:11:22:33:44:0055", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"00:11:22:33:44:000000000000000000000000ff", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}},
        MacCase{"00:11:22:33:44:100", Bad, {}},
        MacCase{"00:11:22:33:44:100000000ff", Bad, {}},  // must not wrap to 0xFF
        MacCase{"00:11:22:33:44:ffffffffffffffffffffffffffff", Bad, {}},
        MacCase{"00:11:22:33:44", Bad, {}},
        MacCase{"00:11:22:33:44:", Bad, {}},
        MacCase{"", Bad, {}},
        MacCase{":11:22:33:44:55", Bad, {}},
        MacCase{"00::22:33:44:55", Bad, {}},
        MacCase{"001:11:22:33:44:55", Bad, {}},
        MacCase{"00-11-22-33-44-55", Bad, {}},
        MacCase{"0g:11:22:33:44:55", Bad, {}},
        MacCase{"-1:11:22:33:44:55", Bad, {}},
        MacCase{"00:11:22:33:44:-1", Bad, {}},
        MacCase{"00:11:22:-0:44:55", Bad, {}},
        // Blanks before a field and a '+' within its width, as the "%02x" form reads them.
        MacCase{"+1:11:22:33:44:55", 0, {0x01, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{" 1:11:22:33:44:55", 0, {0x01, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"\t 00: 11:22:\n33:44: +55", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"00:11:22:33:44:+0000ff", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}},
        MacCase{"+11:11:22:33:44:55", Bad, {}},   // the sign takes one of the two characters
        MacCase{"+:11:22:33:44:55", Bad, {}},
        MacCase{"+ 1:11:22:33:44:55", Bad, {}},
        MacCase{"00 :11:22:33:44:55", Bad, {}},
        // "0x" only in the last field; in the others it fills the width and would read as 0.
        MacCase{"00:11:22:33:44:0x55", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        MacCase{"00:11:22:33:44:+0XfF", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}},
        MacCase{"00:11:22:33:44:0x100", Bad, {}},
        MacCase{"00:11:22:33:44:0x1000000ff", Bad, {}},   // must not wrap to 0xFF
        MacCase{"0x:11:22:33:44:55", Bad, {}},
        MacCase{"0x1:11:22:33:44:55", Bad, {}},
        MacCase{"00:0x11:22:33:44:55", Bad, {}}),
    macCaseName);

}  // namespace
