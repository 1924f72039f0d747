// The image module's building blocks: SHA-256, the signature statuses, bounded hashing and the lines of
// the printer that every section repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clx/clx.h"
#include "clx_maker.h"
#include "kv/status.h"

namespace {

// Turns bytes into lowercase hex, two characters per byte. Digests are then compared as strings,
// so a failed expectation prints both values readably.
std::string hex(const uint8_t* bytes, size_t size)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        // The three-byte buffer holds two digits and the terminator. %02x keeps a leading zero, so
        // byte 0x0A gives "0a" and the text is always twice the input length.
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(bytes[i]));
        out += two;
    }
    return out;
}

TEST(ClxSha256, KnownDigests)
{
    uint8_t digest[ClxDigestSize];
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(clxSha256(abc, sizeof abc, digest), StatusOk);
    EXPECT_EQ(hex(digest, sizeof digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A null pointer with size zero is accepted as empty input.
    ASSERT_EQ(clxSha256(nullptr, 0, digest), StatusOk);
    EXPECT_EQ(hex(digest, sizeof digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // digest now holds the hash of empty input, so the three bytes do not match it. That is
    // reported as a data error, not a crypto failure.
    EXPECT_EQ(clxCheckHash(abc, sizeof abc, digest), StatusDataError);
    // With size zero none of the three bytes is read, so the empty-input digest matches.
    EXPECT_EQ(clxCheckHash(abc, 0, digest), StatusOk);
}

TEST(ClxRsaPssVerify, ValidInvalidAndError)
{
    ClxMakerOptions options;
    options.size = 0x4000;
    options.key = clxMakerKey();
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(clxMakerImage(options, &image, &error)) << error;
    // In the maker's image the modulus sits at 0x100 and the signature at 0x600. The signed bytes
    // start at 0x1000 and run for 0x800 bytes.
    const uint8_t* message = image.data() + 0x1000;
    const uint8_t* signature = image.data() + 0x600;
    const uint8_t* modulus = image.data() + 0x100;
    // A plain digest mismatch gives StatusDataError. Bad keys, signatures or encodings below give
    // StatusCrypto, so a caller can tell the two apart.
    EXPECT_EQ(clxRsaPssVerify(message, 0x800, signature, modulus), StatusOk);
    EXPECT_EQ(clxRsaPssVerify(message, 0x7FF, signature, modulus), StatusDataError);   // another digest

    std::vector<uint8_t> changed(signature, signature + ClxKeySize);
    changed[100] ^= 1;   // decodes to a malformed encoding: the library's failure, not a mismatch
    EXPECT_EQ(clxRsaPssVerify(message, 0x800, changed.data(), modulus), StatusCrypto);
    const std::vector<uint8_t> zero(ClxKeySize, 0);
    // An all-zero modulus is refused by the library as well.
    EXPECT_EQ(clxRsaPssVerify(message, 0x800, signature, zero.data()), StatusCrypto);
    const std::vector<uint8_t> ones(ClxKeySize, 0xFF);   // a signature not below the modulus
    EXPECT_EQ(clxRsaPssVerify(message, 0x800, ones.data(), modulus), StatusCrypto);
}

// clxHashRange may write only when offset plus size stays within the 64 bytes. An empty range at
// offset 64 still counts as inside; one at 65 does not. The last two cases reach far beyond the
// image with values near or past the 32-bit limit.
TEST(ClxHashRange, WritesOnlyRangesWithinTheImage)
{
    const std::vector<uint8_t> image(64, 0x5A);
    struct {
        uint64_t offset, size;
        bool written;
    } cases[] = {{0, 64, true}, {63, 1, true}, {64, 0, true}, {63, 2, false}, {65, 0, false},
                 {0xFFFFFFFFull, 0xFFFFFFFFull, false}, {1, 0xFFFFFFFFFFFFull, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        uint8_t destination[ClxDigestSize];
        // The 0xEE fill marks an untouched destination: a refused range must leave every byte as
        // it was.
        std::fill(std::begin(destination), std::end(destination), 0xEE);
        clxHashRange(image.data(), image.size(), c.offset, c.size, destination);
        uint8_t expected[ClxDigestSize];
        std::fill(std::begin(expected), std::end(expected), 0xEE);
        // For refused ranges expected stays all 0xEE, so the comparison proves nothing was
        // written.
        if (c.written) {
            ASSERT_EQ(clxSha256(image.data() + c.offset, c.size, expected), StatusOk);
        }
        EXPECT_EQ(hex(destination, sizeof destination), hex(expected, sizeof expected));
    }
}

TEST(ClxPrintHashLine, StatusWords)
{
    std::vector<uint8_t> image(64, 0x5A);
    uint8_t good[ClxDigestSize];
    ASSERT_EQ(clxSha256(image.data() + 16, 32, good), StatusOk);
    // The second line is the expected hash in uppercase after eight spaces. It is printed after
    // every status word, including MISSING and OUT OF BOUNDS.
    const std::string digest = "        " + [&] {
        std::string h = hex(good, sizeof good);
        for (char& c : h) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return h;
    }() + "\n";
    // {33, 32} ends at 65, one past the 64 bytes. 0xFFFFFFF0 plus 0x20 is 0x100000010; in 32 bits
    // it would wrap to 0x10 and look in range, yet it is reported out of bounds. Size 0 at a valid
    // offset prints MISSING rather than comparing the empty hash.
    struct {
        uint64_t offset, size;
        const char* status;
    } cases[] = {{16, 32, "[OK]"}, {16, 31, "[INVALID]"}, {16, 0, "[MISSING]"}, {33, 32, "[OUT OF BOUNDS]"},
                 {0xFFFFFFF0ull, 0x20, "[OUT OF BOUNDS]"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // The label is followed by one space and then the status word.
        clxPrintHashLine(image.data(), image.size(), c.offset, c.size, good, "    label:");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("    label: ") + c.status + "\n" + digest);
    }
}

TEST(ClxPrintKeyBytes, TwelveLinesAndTheExtensionTail)
{
    std::vector<uint8_t> bytes(ClxKeyExSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    testing::internal::CaptureStdout();
    clxPrintPublicKeyEx(bytes.data());
    const std::string out = testing::internal::GetCapturedStdout();
    // Each key line is eight spaces, 32 bytes as 64 uppercase hex digits, and a newline: 73
    // characters.
    EXPECT_EQ(out.substr(0, 73), "        000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n");
    EXPECT_EQ(out.size(), 24 * 73 + 2 + 17);   // 24 key lines, two empty lines, the tail
    EXPECT_EQ(out.substr(12 * 73, 1 + 73), "\n        808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F\n");
    // The tail starts at byte 768, which wraps to 0x00. It holds four bytes on its own line after
    // the second empty line.
    EXPECT_EQ(out.substr(out.size() - 18), "\n        00010203\n");
}

}  // namespace
