// The production check over images from the test image maker, edited and made whole again (sealed:
// hashes and signature renewed) where a case needs a field changed but the image otherwise correct.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clx/clx.h"
#include "clx_maker.h"
#include "kv/status.h"

namespace {

using Image = std::vector<uint8_t>;
constexpr size_t Small = 0x4000;   // MAC firmware at 0x3000, custom block at 0x3500 in the maker's layout

// The key is made on the first call and then kept. Every image built by make() and every renewal
// by seal() therefore uses the same key.
const Image& key()
{
    static const Image made = clxMakerKey();
    return made;
}

ClxMakerOptions small()
{
    ClxMakerOptions options;
    options.size = Small;
    return options;
}

// EXPECT_TRUE is used because gtest allows ASSERT only in void functions. A maker failure is still
// recorded, and the image returned may then be empty.
Image make(ClxMakerOptions options = small())
{
    options.key = key();
    Image image;
    std::string error;
    EXPECT_TRUE(clxMakerImage(options, &image, &error)) << error;
    return image;
}

// Writes a little-endian dword. at + 3 must lie inside the image, since operator[] does no bounds
// check.
void put32(Image& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t get32(const Image& image, size_t at)
{
    // Reads in the same order: bytes 01 02 03 04 give 0x04030201.
    return uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 |
           uint32_t{image[at + 3]} << 24;
}

// An ASSERT in this void helper ends only seal, not the calling case; the failure is still
// recorded.
void seal(Image& image) { ASSERT_TRUE(clxMakerSeal(&image, key())); }

// The public-key hash as the eFuses hold it: the maker's .mask dwords 184-191, little-endian.
std::vector<uint8_t> fuseKeyHash(const Image& image)
{
    const std::string mask = clxMakerMask(image);
    std::vector<uint8_t> hash;
    size_t line = 0;
    // Each step moves to the character after the next newline, so the loop relies on every mask
    // line ending in '\n'; the last step then lands on mask.size(). Every line from index 184 on
    // is taken, not only those up to 191.
    for (size_t at = 0; at < mask.size(); at = mask.find('\n', at) + 1, ++line) {
        if (line >= 184) {
            // The first ten characters of a line are parsed as hex; stoul with base 16 accepts a
            // leading 0x. Each value is pushed low byte first, so eight lines give 32 bytes.
            const uint32_t value = static_cast<uint32_t>(std::stoul(mask.substr(at, 10), nullptr, 16));
            for (int i = 0; i < 4; ++i) {
                hash.push_back(static_cast<uint8_t>(value >> (8 * i)));
            }
        }
    }
    return hash;
}

// NoKeyHash passes a null key hash to the check. The other two pass the hash read from the image's
// mask, and WrongKeyHash changes one bit of it.
enum KeyHash { NoKeyHash, RightKeyHash, WrongKeyHash };

// image is a factory, so each case builds its image only when the loop reaches it. line is the
// whole expected output, without its newline.
struct VerifyCase {
    const char* name;
    std::function<Image()> image;
    // Passed as the allow-relaxed argument of clxVerifyProduction.
    bool relaxed;
    KeyHash keyHash;
    int status;
    const char* line;
};

const char* const Correct = "Production image is correct";

// The edit runs on a fresh image and nothing is renewed afterwards. Each edit chooses whether to
// call seal, clxUpdateHashes or neither, and that decides which check step is reached.
Image edited(std::function<void(Image&)> edit, ClxMakerOptions options = small())
{
    Image image = make(options);
    edit(image);
    return image;
}

ClxMakerOptions sized(size_t size)
{
    ClxMakerOptions options = small();
    options.size = size;
    return options;
}

ClxMakerOptions relaxedSigned()
{
    ClxMakerOptions options = small();
    options.relaxedSigning = true;
    return options;
}

// MAC firmware moved to end exactly at 0x200000 (plus extra bytes) in a 2 MiB image.
Image macAtFlashEnd(uint32_t extra)
{
    Image image = make(sized(0x200000));
    // The MAC length is the sum of the dwords at 0x1100 and 0x1104. The pointer at 0x1000 is set
    // so the firmware ends at 0x200000; for example, a length of 0x300 puts it at 0x1FFD00.
    const uint32_t length = get32(image, 0x1100) + get32(image, 0x1104);
    put32(image, 0x1000, 0x200000 - length);
    // Sealing renews hashes and signature for the moved pointer, so the image with extra 0 passes.
    seal(image);
    // Growing the second dword by extra pushes the end past 0x200000: with extra 1 it ends at
    // 0x200001. The second seal keeps hashes and signature right, so only the flash-area step
    // fails.
    put32(image, 0x1104, get32(image, 0x1104) + extra);
    if (extra != 0) {
        seal(image);
    }
    return image;
}

// The MAC pointer and lengths are added without 32-bit wrap: lengths 0xFFFFFFF0 and 0x20 total
// 0x100000010, not 0x10, so that case is reported past 2 MiB. A custom block of length 16 still
// has 288 bytes hashed. A flip at byte 200 passes when sealed after the flip and fails when made
// after sealing. A 16-byte block placed 16 bytes before the image end fails the image-length step.
std::vector<VerifyCase> cases()
{
    // The expected line shows where the check stops. Resizing to 0x2FFF fails the header bounds,
    // while 0x3000 passes them and fails on the MAC firmware at 0x3000. clxUpdateHashes renews
    // hashes but not the signature, so edits followed by it reach the signature step; edits with
    // no renewal stop at the hash they break. In relaxed images the dword at 0x1018 is outside the
    // signed bytes and byte 0x1600 inside. A firmware error is reported before a key hash
    // mismatch.
    return {
        {"good", [] { return make(); }, false, NoKeyHash, StatusOk, Correct},
        {"good with the key hash", [] { return make(); }, false, RightKeyHash, StatusOk, Correct},
        {"two headers' bytes less one", [] { Image i = make(); i.resize(0x2FFF); return i; }, false, NoKeyHash,
         StatusDataError, "Error: Image is too small (image header out of bounds)"},
        {"two headers' bytes pass the size step", [] { Image i = make(); i.resize(0x3000); return i; }, false,
         NoKeyHash, StatusDataError, "Error: MAC FW exceeds image length"},
        {"bad NCB 0, good NCB 1", [] { return edited([](Image& i) { i[0x80] ^= 1; }); }, false, NoKeyHash,
         StatusDataError, "Error: No valid NCB found in image"},
        {"bad NCB 0, good NCB 1, relaxed",
         // Header 0's descriptor is broken too: passing shows that every later step uses header 1.
         [] { return edited([](Image& i) { i[0x80] ^= 1; i[0x1050] ^= 1; }); }, true, NoKeyHash, StatusOk, Correct},
        {"bad NCB 0, header 1 absent, relaxed",
         [] { ClxMakerOptions o = small(); o.header1 = false; return edited([](Image& i) { i[0x80] ^= 1; }, o); }, true,
         NoKeyHash, StatusDataError, "Error: No valid NCB found in image"},
        {"descriptor hash", [] { return edited([](Image& i) { i[0x1050] ^= 1; }); }, false, NoKeyHash,
         StatusDataError, "Error: Security descriptor hash is not valid"},
        {"relaxed signing not allowed", [] { return make(relaxedSigned()); }, false, NoKeyHash, StatusDataError,
         "Error: Relaxed signing is not allowed"},
        {"relaxed signing allowed", [] { return make(relaxedSigned()); }, true, NoKeyHash, StatusOk, Correct},
        {"relaxed: the pointers lie outside the signed bytes",
         [] { return edited([](Image& i) { put32(i, 0x1018, 0x1234); clxUpdateHashes(i.data(), i.size()); },
                             relaxedSigned()); },
         true, NoKeyHash, StatusOk, Correct},
        {"relaxed: a signed byte changed",
         [] { return edited([](Image& i) { i[0x1600] ^= 1; clxUpdateHashes(i.data(), i.size()); }, relaxedSigned()); },
         true, NoKeyHash, StatusDataError, "Error: Security descriptor signature verification failed"},
        {"relaxed flag set after a full signature",
         [] { return edited([](Image& i) { put32(i, 0x1028, 1); clxUpdateHashes(i.data(), i.size()); }); }, true,
         NoKeyHash, StatusDataError, "Error: Security descriptor signature verification failed"},
        {"signature byte", [] { return edited([](Image& i) { i[0x650] ^= 1; clxUpdateHashes(i.data(), i.size()); }); },
         false, NoKeyHash, StatusDataError, "Error: Security descriptor signature verification failed"},
        {"descriptor changed after signing",
         [] { return edited([](Image& i) { i[0x1600] ^= 1; clxUpdateHashes(i.data(), i.size()); }); }, false,
         NoKeyHash, StatusDataError, "Error: Security descriptor signature verification failed"},
        {"demotion block", [] { ClxMakerOptions o = small(); o.demotion = true; return make(o); }, false, NoKeyHash,
         StatusDataError, "Error: Demotion should not be used in production"},
        {"one byte of the demotion signature",
         [] { return edited([](Image& i) { i[0x780] = 1; clxUpdateHashes(i.data(), i.size()); }); }, false,
         NoKeyHash, StatusDataError, "Error: Demotion should not be used in production"},
        {"one reserved byte", [] { return edited([](Image& i) { i[0xFFF] = 1; }); }, false, NoKeyHash,
         StatusDataError, "Error: Demotion should not be used in production"},
        {"MAC ends at the flash end", [] { return macAtFlashEnd(0); }, false, NoKeyHash, StatusOk, Correct},
        {"MAC one byte past the flash end", [] { return macAtFlashEnd(1); }, false, NoKeyHash, StatusDataError,
         "Error: MAC FW exceeds allowed flash area of 2MB"},
        {"MAC lengths wrap at 32 bits",
         [] { return edited([](Image& i) { put32(i, 0x1100, 0xFFFFFFF0); put32(i, 0x1104, 0x20); seal(i); }); },
         false, NoKeyHash, StatusDataError, "Error: MAC FW exceeds allowed flash area of 2MB"},
        {"MAC past the image end",
         [] { return edited([](Image& i) { put32(i, 0x1000, Small - 0x100); seal(i); }); }, false, NoKeyHash,
         StatusDataError, "Error: MAC FW exceeds image length"},
        {"MAC length 0, pointer past the end",
         [] { return edited([](Image& i) { put32(i, 0x1000, 0x7FFFFFFF); put32(i, 0x1100, 0); put32(i, 0x1104, 0);
                                           // With both lengths zero, the pointer 0x7FFFFFFF, far
                                           // past the 16 KiB image and the 2 MiB area, is still
                                           // accepted.
                                           seal(i); }); },
         false, NoKeyHash, StatusOk, Correct},
        {"MAC hash", [] { return edited([](Image& i) { i[0x3000] ^= 1; }); }, false, NoKeyHash, StatusDataError,
         "Error: MAC FW hash not matched"},
        {"PHY past the flash end",
         [] { return edited([](Image& i) { put32(i, 0x1004, 0x1FFFFF); seal(i); }); }, false, NoKeyHash,
         StatusDataError, "Error: PHY FW exceeds allowed flash area of 2MB"},
        {"PHY lengths wrap at 32 bits",
         [] { return edited([](Image& i) { put32(i, 0x1108, 0xFFFFFFFF); put32(i, 0x110C, 1); seal(i); }); },
         false, NoKeyHash, StatusDataError, "Error: PHY FW exceeds allowed flash area of 2MB"},
        {"PHY past the image end",
         [] { return edited([](Image& i) { put32(i, 0x1004, Small - 1); seal(i); }); }, false, NoKeyHash,
         StatusDataError, "Error: PHY FW exceeds image length"},
        {"PHY hash", [] { return edited([](Image& i) { i[0x3210] ^= 1; }); }, false, NoKeyHash, StatusDataError,
         "Error: PHY FW hash not matched"},
        {"custom block of 16 bytes, 288 hashed",
         [] { return edited([](Image& i) { put32(i, 0x1024, 16); i[0x3500 + 200] ^= 1; seal(i); }); }, false,
         NoKeyHash, StatusOk, Correct},
        {"custom block of 16 bytes, a hashed byte past 16 changed",
         [] { return edited([](Image& i) { put32(i, 0x1024, 16); seal(i); i[0x3500 + 200] ^= 1; }); }, false,
         NoKeyHash, StatusDataError, "Error: Customization block hash not matched"},
        {"custom block ends at the flash end",
         [] { return edited([](Image& i) { put32(i, 0x1020, 0x200000 - 288); put32(i, 0x1024, 288); seal(i); },
                            sized(0x200000)); },
         false, NoKeyHash, StatusOk, Correct},
        {"custom block past the flash end",
         [] { return edited([](Image& i) { put32(i, 0x1020, 0x200000 - 8); put32(i, 0x1024, 16); seal(i); }); },
         false, NoKeyHash, StatusDataError, "Error: Customization block exceeds allowed flash area of 2MB"},
        {"custom block of 16 bytes whose 288 pass the image end",
         [] { return edited([](Image& i) { put32(i, 0x1020, Small - 16); put32(i, 0x1024, 16); seal(i); }); },
         false, NoKeyHash, StatusDataError, "Error: Customization block exceeds image length"},
        {"custom block hash", [] { return edited([](Image& i) { i[0x3500] ^= 1; }); }, false, NoKeyHash,
         StatusDataError, "Error: Customization block hash not matched"},
        {"no custom block", [] { ClxMakerOptions o = small(); o.customBlockLength = 0; return make(o); }, false, NoKeyHash,
         StatusOk, Correct},
        {"wrong key hash", [] { return make(); }, false, WrongKeyHash, StatusDataError,
         "Error: Public key hash not matched"},
        {"wrong key hash after a firmware failure", [] { return edited([](Image& i) { i[0x3000] ^= 1; }); }, false,
         WrongKeyHash, StatusDataError, "Error: MAC FW hash not matched"},
    };
}

// Each case runs against its own freshly built image.
TEST(ClxVerifyProduction, StatusAndLineOfEachCase)
{
    for (const VerifyCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Image image = c.image();
        // The fuse hash comes from the image's own mask, so RightKeyHash matches the key the image
        // was signed with.
        std::vector<uint8_t> keyHash = fuseKeyHash(image);
        if (c.keyHash == WrongKeyHash) {
            // Flips the lowest bit of the last of the 32 bytes.
            keyHash[31] ^= 1;
        }
        testing::internal::CaptureStdout();
        const int status = clxVerifyProduction(image.data(), image.size(),
                                               c.keyHash == NoKeyHash ? nullptr : keyHash.data(), c.relaxed);
        // The output must be exactly the one expected line, so any extra printed line fails the
        // case.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "\n");
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
