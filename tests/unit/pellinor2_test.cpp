// pellinor2's check code, its built-in commands and its command-file checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pellinor2.h"

namespace {

// The column code of each data bit, written out here so that the expected values do not come from
// the code under test: the check is the XOR of the columns of the data bits that are set, with check
// bits 2 and 3 inverted.
constexpr uint8_t Columns[57] = {
    0x4F, 0x4A, 0x52, 0x54, 0x57, 0x58, 0x5B, 0x5D,   // data bits 0-7
    0x23, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x31, 0x34,   // 8-15
    0x0E, 0x0B, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C,   // 16-23
    0x62, 0x64, 0x67, 0x68, 0x6B, 0x6D, 0x70, 0x75,   // 24-31
    0x5E, 0x51, 0x4C, 0x49, 0x46, 0x45, 0x43, 0x3E,   // 32-39
    0x3D, 0x3B, 0x38, 0x37, 0x32, 0x2F, 0x1F, 0x0D,   // 40-47
    0x07, 0x7F, 0x7C, 0x7A, 0x79, 0x76, 0x73, 0x6E,   // 48-55
    0x61};                                            // 56

// Computes the check without the code under test: the XOR of the columns of the set bits among the
// low 57 bits, then 0x0C inverts check bits 2 and 3, so data 1 gives 0x4F ^ 0x0C = 0x43. Bits
// above 56 are ignored.
uint8_t expectedCheck(uint64_t data)
{
    uint8_t check = 0;
    for (int i = 0; i < 57; ++i) {
        if ((data >> i & 1u) != 0) {
            check ^= Columns[i];
        }
    }
    return check ^ 0x0C;
}

TEST(EccOverride7, AgainstTheColumns)
{
    EXPECT_EQ(eccOverride7(0), 0x0C);   // bits 2 and 3 inverted
    EXPECT_EQ(eccOverride7(0x060504030201), 0x15);
    EXPECT_EQ(eccOverride7(0x1FFFFFFFFFFFFFF), 0x73);
    // Each single data bit must give exactly its own column with the inversion, which pins every
    // entry of the table separately.
    for (int i = 0; i < 57; ++i) {
        EXPECT_EQ(eccOverride7(uint64_t{1} << i), Columns[i] ^ 0x0C) << "data bit " << i;
    }
    // The fixed seed makes the 2000 samples the same on every run, and the mask keeps them to the
    // 57 data bits. ASSERT stops at the first mismatch instead of printing up to 2000 failures.
    std::mt19937_64 random(19);
    for (int n = 0; n < 2000; ++n) {
        const uint64_t data = random() & ((uint64_t{1} << 57) - 1);
        ASSERT_EQ(eccOverride7(data), expectedCheck(data)) << std::hex << data;
    }
}

TEST(EccOverride7, Words)
{
    // The words are taken low word first, so n words stand for the packed value of their first 16n
    // bits: two words give 0x04030201.
    const uint16_t words[3] = {0x0201, 0x0403, 0x0605};
    EXPECT_EQ(eccOverride7Words(words, 1), expectedCheck(0x0201));
    EXPECT_EQ(eccOverride7Words(words, 2), expectedCheck(0x04030201));
    EXPECT_EQ(eccOverride7Words(words, 3), expectedCheck(0x060504030201));
}

TEST(Builders, MacSerialAndOverride)
{
    const uint8_t mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The first dword is the command's word count, 5 here. The MAC bytes 01 02 sit in the upper
    // half of the fourth word and 03 to 06 fill the fifth, low byte first.
    EXPECT_EQ(rblMacCommand(mac).words, (std::vector<uint32_t>{5, 2, 1, 0x02010000, 0x06050403}));

    char serial[24] = {'S', 'N', '1', '2', '3', '4', '5'};
    // The 24 serial bytes become six dwords, low byte first ('S','N','1','2' give 0x32314E53),
    // after a word holding 24.
    EXPECT_EQ(rblSerialCommand(serial).words,
              (std::vector<uint32_t>{10, 5, 0, 24, 0x32314E53, 0x00353433, 0, 0, 0, 0}));

    // 01:02:03:04:05:06 as parsed for --maco1 (last field first): bytes 16-21 in the order written.
    const uint8_t reversed[6] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(rblOverrideMacCommand(reversed, 1).words, (std::vector<uint32_t>{6, 5, 0, 3, 0x04030201, 0x00150605}));
    EXPECT_EQ(rblOverrideMacCommand(reversed, 2).words[3], 5u);
}

// Builds an expected VDDQ command: the header {count, 4, 0}, a pair (level << 16 | 1, 100) for
// each level, and a closing pair (0x01000000, 100) when down is set. The count goes in last, so
// {0} going down gives seven words with words[0] = 7.
std::vector<uint32_t> ramp(const std::vector<uint32_t>& levels, bool down)
{
    std::vector<uint32_t> words = {0, 4, 0};
    for (uint32_t level : levels) {
        words.insert(words.end(), {level << 16 | 1, 100});
    }
    if (down) {
        words.insert(words.end(), {0x01000000, 100});
    }
    words[0] = static_cast<uint32_t>(words.size());
    return words;
}

TEST(Builders, VddqRamps)
{
    // Going up, the start level appears twice and the ramp ends at 18. Going down from 18, the
    // start appears once and the ramp ends at 0.
    EXPECT_EQ(rblVddqCommand(0, true).words, ramp({0, 0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18}, false));
    EXPECT_EQ(rblVddqCommand(26, true).words, ramp({26, 26, 30, 22, 18}, false));
    EXPECT_EQ(rblVddqCommand(18, true).words, ramp({18, 18}, false));
    EXPECT_EQ(rblVddqCommand(5, true).words, rblVddqCommand(0, true).words);   // not on the ramp: from the foot
    EXPECT_EQ(rblVddqCommand(18, false).words, ramp({18, 22, 30, 26, 10, 14, 6, 2, 3, 1, 0}, true));
    EXPECT_EQ(rblVddqCommand(3, false).words, ramp({3, 1, 0}, true));
    EXPECT_EQ(rblVddqCommand(0, false).words, ramp({0}, true));
    EXPECT_EQ(rblVddqCommand(31, false).words, rblVddqCommand(18, false).words);   // not on the ramp: from the top
}

// firstByte is a byte offset into the fuses (128 is dword 32). A command that burns nothing gives
// no bytes, and its firstByte is not checked.
TEST(FuseCheck, WhereEachBuiltInCommandBurns)
{
    const uint8_t mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const uint8_t reversed[6] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    char serial[24] = {'S', 'N'};
    struct Case {
        RblCommand command;
        uint64_t firstByte;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> serialBytes(24, 0);
    serialBytes[0] = 'S';
    serialBytes[1] = 'N';
    const Case cases[] = {
        {rblMacCommand(mac), 128, {1, 2, 3, 4, 5, 6}},
        {rblSerialCommand(serial), 58 * 4, serialBytes},
        // an override row: the address and its check byte, not the row's last byte
        {rblOverrideMacCommand(reversed, 1), 37 * 4, {1, 2, 3, 4, 5, 6, 0x15}},
        {rblOverrideMacCommand(reversed, 2), 39 * 4, {1, 2, 3, 4, 5, 6, 0x15}},
        {{{6, 5, 0, 4, 0x04030201, 0xFF000000}}, 38 * 4, {1, 2, 3, 4, 0, 0, 0, 0xFF}},   // row 4 is no override
        {{{4, 1, 0, 0}}, 0, {}},
        {rblVddqCommand(0, true), 0, {}},
    };
    for (const Case& c : cases) {
        const RblFuseBytes burn = rblCommandFuseBytes(c.command);
        EXPECT_EQ(burn.bytes, c.bytes) << c.command.words[1];
        if (!c.bytes.empty()) {
            EXPECT_EQ(burn.firstByte, c.firstByte) << c.command.words[1];
        }
    }
}

// Fuses already set count as nothing when they lie outside the field or match bits the command
// sets. Only a set bit inside the field where the command writes 0 makes the result nonzero.
TEST(FuseCheck, OnlyBitsTheCommandLeavesZeroCount)
{
    const uint8_t mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    uint32_t fuses[EfuseDwords] = {};
    EXPECT_EQ(rblCommandBurnable(rblMacCommand(mac), fuses), 0);
    fuses[33] = 0xFFFF0000;   // beside the field
    fuses[32] = 0x04030201;   // the same bits
    EXPECT_EQ(rblCommandBurnable(rblMacCommand(mac), fuses), 0);
    fuses[33] |= 0x0002;      // a bit the command leaves 0 (m4 is 0x05)
    EXPECT_EQ(rblCommandBurnable(rblMacCommand(mac), fuses), 69);
}

TEST(CommandFile, Checks)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    // Lays each dword out as four bytes, low byte first, the way the file is read.
    auto dwords = [](std::vector<uint32_t> words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words) {
            bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
        }
        return bytes;
    };
    const Case cases[] = {
        {dwords({4, 1, 0, 0}), nullptr},
        {dwords({5, 6, 0, 0, 0}), nullptr},
        {{4, 0, 0, 0, 1, 0, 0, 0, 0}, "File size should be a multiple of 4"},
        {{}, "Command should be at least 4 dwords"},
        {dwords({3, 1, 0}), "Command should be at least 4 dwords"},
        {dwords({4, 1, 0, 0, 0}), "File length and command length (first dword) are inconsistent"},
        {dwords({8, 1, 0, 0}), "File length and command length (first dword) are inconsistent"},
        {dwords({4, 0, 0, 0}), "Incorrect (unknown) command code"},
        {dwords({4, 7, 0, 0}), "Incorrect (unknown) command code"},
        {dwords({4, 0x10001, 0, 0}), "Incorrect (unknown) command code"},
    };
    // The nine-byte case starts with a length of 4, yet the size check answers first. ASSERT_NE
    // keeps EXPECT_STREQ from being given a null pointer.
    for (const Case& c : cases) {
        const char* problem = rblCommandFileCheck(c.bytes.data(), c.bytes.size());
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << c.bytes.size();
        } else {
            ASSERT_NE(problem, nullptr) << c.problem;
            EXPECT_STREQ(problem, c.problem);
        }
    }
}

}  // namespace
