// The CRC-32 family against zlib, CRC forging, packets that check to 0 and catch any flipped bit, and
// the RSS hash against the published example.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kv/status.h"
#include "varnosk2/crc32.h"
#include "varnosk2/packets.h"

namespace {

using CrcFunction = uint32_t (*)(const uint8_t*, size_t, uint32_t);

// Pairs a CRC function with the name that the generator at INSTANTIATE_TEST_SUITE_P appends to
// each test's name.
struct Member {
    const char* name;
    CrcFunction function;
};

const Member Members[] = {
    {"Nibble", crc32Nibble},   {"Byte", crc32Byte},       {"Slice4", crc32Slice4},
    {"Slice8", crc32Slice8},   {"Slice8x4", crc32Slice8x4}, {"Slice16", crc32Slice16},
    {"Slice16BigEndian", crc32Slice16BigEndian},
};

// Reference through zlib, whose running value is the previous finished CRC: 0 starts afresh, and
// passing an earlier result continues it, the same form as each member.
uint32_t oracle(const uint8_t* data, size_t length, uint32_t previous)
{
    return static_cast<uint32_t>(::crc32(previous, data, static_cast<uInt>(length)));
}

class CrcFamily : public testing::TestWithParam<Member> {};

TEST_P(CrcFamily, CheckValueAndChaining)
{
    // "123456789" is the standard CRC-32 check string, whose CRC is 0xCBF43926.
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(GetParam().function(digits, 9, 0), 0xCBF43926u);
    // Splits 0 through 9 include an empty first piece and an empty second piece; chaining the
    // first piece's CRC into the rest must give the whole string's CRC.
    for (size_t split = 0; split <= 9; ++split) {
        EXPECT_EQ(GetParam().function(digits + split, 9 - split, GetParam().function(digits, split, 0)), 0xCBF43926u)
            << "split at " << split;
    }
    // A zero length must return the previous value unchanged.
    EXPECT_EQ(GetParam().function(digits, 0, 0x12345678u), 0x12345678u);
}

TEST_P(CrcFamily, AgreesWithZlibOnRandomBuffersLengthsAndAlignments)
{
    // A fixed seed keeps failures reproducible; the 16 extra bytes let any offset up to 15 take
    // any length up to 4095.
    std::mt19937 random(20);
    std::vector<uint8_t> buffer(4096 + 16);
    for (uint8_t& b : buffer) {
        b = static_cast<uint8_t>(random());
    }
    for (int round = 0; round < 400; ++round) {
        const size_t offset = random() % 16;
        // The first 130 rounds take lengths 0 to 129 in turn, so every short length and leftover
        // tail is met; later rounds take random lengths.
        const size_t length = round < 130 ? static_cast<size_t>(round) : random() % 4096;
        // Every third round starts from 0; the others continue from a random previous CRC.
        const uint32_t previous = round % 3 == 0 ? 0 : static_cast<uint32_t>(random());
        ASSERT_EQ(GetParam().function(buffer.data() + offset, length, previous),
                  oracle(buffer.data() + offset, length, previous))
            << "offset " << offset << " length " << length;
        // Chained in two pieces, as the packet builder does.
        const size_t cut = length == 0 ? 0 : random() % length;
        const uint32_t first = GetParam().function(buffer.data() + offset, cut, previous);
        ASSERT_EQ(GetParam().function(buffer.data() + offset + cut, length - cut, first),
                  oracle(buffer.data() + offset, length, previous));
    }
}

INSTANTIATE_TEST_SUITE_P(Members, CrcFamily, testing::ValuesIn(Members),
                         [](const testing::TestParamInfo<Member>& p) { return std::string(p.param.name); });

TEST(CrcForge, AppendedBytesGiveTheTarget)
{
    std::mt19937 random(7);
    for (uint32_t target : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu}) {
        for (size_t length : {0u, 1u, 11u, 64u, 1000u}) {
            std::vector<uint8_t> data(length + 4);
            for (size_t i = 0; i < length; ++i) {
                data[i] = static_cast<uint8_t>(random());
            }
            // crcForge gets the data's CRC and the target, and its result is appended low byte
            // first. For length 0 the data's CRC is 0, so the four forged bytes alone must give
            // the target.
            const uint32_t forged = crcForge(crc32(data.data(), length, 0), target);
            for (size_t b = 0; b < 4; ++b) {
                data[length + b] = static_cast<uint8_t>(forged >> (8 * b));
            }
            EXPECT_EQ(crc32(data.data(), data.size(), 0), target) << "length " << length;
        }
    }
}

TEST(PayloadFill, ModesWriteExactlyTheRegion)
{
    // One 0xA5 guard byte on each side of the 598 filled bytes. Incrementing wraps, so the
    // region's byte 256 holds 0 again.
    std::vector<uint8_t> buffer(600, 0xA5);
    payloadFill(buffer.data() + 1, 598, PayloadIncrement);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[599], 0xA5);
    for (size_t i = 0; i < 598; ++i) {
        ASSERT_EQ(buffer[1 + i], static_cast<uint8_t>(i % 256));
    }
    // Random: successive rand32 values little-endian, the last one cut.
    std::srand(5);
    std::vector<uint8_t> region(7, 0xA5);
    region.push_back(0xEE);
    payloadFill(region.data(), 7, PayloadRandom);
    std::srand(5);
    const uint32_t first = rand32();
    const uint32_t second = rand32();
    const uint8_t expected[8] = {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                                 static_cast<uint8_t>(first >> 16), static_cast<uint8_t>(first >> 24),
                                 static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8),
                                 static_cast<uint8_t>(second >> 16), 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(expected, expected + 8), region);
    std::vector<uint8_t> untouched(16, 0x5A);
    // A mode of 3 leaves the buffer as it was.
    payloadFill(untouched.data(), 16, 3);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5A));
}

TEST(CrcFramesFill, SeveralFramesEachCheckToZero)
{
    // 100 bytes split as 30, then frames at 30, 50, 70 and 90; the one at 90 has only 10 bytes,
    // which min(20, 100 - at) matches.
    std::srand(1);
    std::vector<uint8_t> region(100);
    // A first frame of 30, then frames of 20, the last one 10 bytes.
    EXPECT_EQ(crcFramesFill(region.data(), region.size(), PayloadRandom, 0, 30, 20), 0u);
    EXPECT_EQ(crc32(region.data(), 30, 0), 0u);
    for (size_t at = 30; at < 100; at += 20) {
        EXPECT_EQ(crc32(region.data() + at, std::min<size_t>(20, 100 - at), 0), 0u) << at;
    }
}

TEST(PacketBuild, EveryLengthChecksToZeroWithItsLayout)
{
    std::srand(42);
    // The same 0xCC-filled buffer is reused for every length, so each build starts over the
    // previous packet's bytes.
    std::vector<uint8_t> buffer(PacketSizeMax, 0xCC);
    for (uint32_t length = PacketSizeMin; length <= PacketSizeMax; ++length) {
        ASSERT_EQ(packetBuild(buffer.data(), length), 0u);
        ASSERT_EQ(crc32(buffer.data(), length, 0), 0u) << length;
        // The first 11 bytes check to 0 on their own, byte 11 is 0, and bytes 12 and 13 hold
        // length minus 14 high byte first. For example, 64 gives 50, which is 0x0032.
        ASSERT_EQ(crc32(buffer.data(), 11, 0), 0u) << length;
        ASSERT_EQ(buffer[11], 0);
        ASSERT_EQ(buffer[12] << 8 | buffer[13], static_cast<int>(length - 14));
        ASSERT_EQ(packetCorrupted(buffer.data(), length), 0);
    }
    EXPECT_EQ(buffer[12], 0x3F);   // the last, 16352 bytes: 0x3FD2
    ASSERT_EQ(packetBuild(buffer.data(), 64), 0u);
    EXPECT_EQ(buffer[12] << 8 | buffer[13], 0x0032);
    // 63 and one past PacketSizeMax are refused, while 64 builds.
    for (uint32_t bad : {0u, 17u, 63u, PacketSizeMax + 1}) {
        EXPECT_NE(packetBuild(buffer.data(), bad), 0u) << bad;
    }
}

TEST(PacketBuild, AnySingleFlippedBitIsCaught)
{
    std::srand(3);
    std::vector<uint8_t> packet(PacketSizeMax);
    // The lengths include both sides of 1518, where the bit stride changes from 1 to 97.
    for (uint32_t length : {64u, 65u, 127u, 128u, 1518u, 4096u, 9000u, 16352u}) {
        ASSERT_EQ(packetBuild(packet.data(), length), 0u);
        // Every bit of the short packets; at the larger ones the header, both forged ends and a stride.
        std::vector<uint32_t> bits;
        for (uint32_t bit = 0; bit < 8 * length; bit += length <= 1518 ? 1 : 97) {
            bits.push_back(bit);
        }
        for (uint32_t bit = 0; bit < 14 * 8; ++bit) {
            bits.push_back(bit);
        }
        for (uint32_t bit = 8 * (length - 4); bit < 8 * length; ++bit) {
            bits.push_back(bit);
        }
        for (uint32_t bit : bits) {
            // Each bit is flipped back after its check, so every check sees exactly one flipped
            // bit.
            packet[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_EQ(packetCorrupted(packet.data(), length), 1) << "length " << length << " bit " << bit;
            packet[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
}

TEST(PacketBuild, SameSeedSamePacketsWhateverTheBufferHeld)
{
    // Twenty packets of random lengths from PacketSizeMin to 1999, all from seed 1234. Equal
    // output over buffers prefilled with 0x00 and 0xFF means every byte of each packet comes from
    // packetBuild and the seed.
    auto run = [](uint8_t fill) {
        std::srand(1234);
        std::vector<uint8_t> all;
        std::vector<uint8_t> buffer(2000, fill);
        for (int i = 0; i < 20; ++i) {
            const uint32_t length = PacketSizeMin + static_cast<uint32_t>(std::rand()) % (2000 - PacketSizeMin);
            EXPECT_EQ(packetBuild(buffer.data(), length), 0u);
            all.insert(all.end(), buffer.begin(), buffer.begin() + length);
        }
        return all;
    };
    const std::vector<uint8_t> first = run(0x00);
    EXPECT_EQ(first, run(0xFF));
    EXPECT_EQ(first, run(0x00));
}

TEST(TxPacketDump, OneLineOfHexPerBuffer)
{
    // mkdtemp replaces the XXXXXX and creates the directory; remove_all deletes it at the end.
    char dir[] = "/tmp/kvdump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tx.txt";
    uint8_t a[] = {0x00, 0x0F, 0xA0, 0xFF};
    uint8_t b[] = {0x12};
    const TxSlot slots[] = {{a, 4}, {b, 1}};
    PacketParameters packets;
    packets.txPacketDumpPath = path.c_str();
    TxRingContext tx;
    tx.slots = slots;
    tx.count = 2;
    ASSERT_EQ(txPacketDumpWrite(&packets, &tx), StatusOk);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "0fa0ff\n12\n");
    // With no slots the file is rewritten empty, not appended to.
    tx.count = 0;
    ASSERT_EQ(txPacketDumpWrite(&packets, &tx), StatusOk);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    const std::string missing = std::string(dir) + "/no/such/dir.txt";
    packets.txPacketDumpPath = missing.c_str();
    // An unopenable path gives StatusFileOpen.
    EXPECT_EQ(txPacketDumpWrite(&packets, &tx), StatusFileOpen);
    std::filesystem::remove_all(dir);
}

TEST(Rss, PublishedVerificationExample)
{
    // Source 66.9.149.187:2794, destination 161.142.100.80:1766.
    const uint8_t input[] = {66, 9, 149, 187, 161, 142, 100, 80, 0x0A, 0xEA, 0x06, 0xE6};
    // Eight bytes hash the two addresses only; twelve bytes add the two ports, big-endian: 0x0AEA
    // is 2794 and 0x06E6 is 1766.
    EXPECT_EQ(rssHash(input, 8), 0x323E8FC2u);
    EXPECT_EQ(rssHash(input, 12), 0x51CCC178u);
    uint8_t ones[40];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    // With an all-ones key every 32-bit key window is all ones, so the hash is all ones for an
    // input with an odd number of set bits and 0 for an even number; a single 0x80 byte gives
    // 0xFFFFFFFF.
    rssKeySet(ones);
    EXPECT_EQ(rssHash(input, 1), 0u);   // 66 has an even number of bits set
    const uint8_t one[] = {0x80};
    EXPECT_EQ(rssHash(one, 1), 0xFFFFFFFFu);
}

}  // namespace
