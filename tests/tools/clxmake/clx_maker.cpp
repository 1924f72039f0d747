// The image maker's work: a layout scaled to the image length, contents from seeded generators, the
// signature made with LibTomCrypt (PSS salt from a seeded generator too), hashes in dependency order.
#include "clx_maker.h"

#include <tomcrypt.h>

#include <cstdio>
#include <cstring>

namespace {

// Size of one header slot. The image opens with two such slots, payloads start at twice this
// offset, and the signed descriptor region in signAndHash ends at this same offset.
constexpr size_t HeaderSize = 0x1800;
// Length in bytes of the RSA modulus and of every signature. rsa_make_key takes it in bytes, so
// keys are 3072-bit, and modulusOf rejects any other modulus length.
constexpr size_t KeySize = 384;
constexpr unsigned long SaltLength = 32;
// The custom block is always hashed over this many bytes, whatever customBlockLength says.
// layoutFor reserves it rounded up to 16, which for 288 is exactly 288.
constexpr size_t CustomHashed = 288;

// Little-endian store; for example 0x0000C601 becomes the bytes 01 C6 00 00. get32 reads it back.
void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A chacha20 generator seeded with a label: one stream per purpose, the same on every run.
struct SeededPrng {
    prng_state state;
    int index;
    explicit SeededPrng(const char* label)
    {
        // register_prng returns the existing index when the descriptor is already registered, so
        // building several generators is fine.
        index = register_prng(&chacha20_prng_desc);
        uint8_t seed[32] = {};
        // The label is formatted into a zeroed 32-byte seed and truncated there. Equal labels
        // therefore give equal streams, and distinct labels must differ within the first 32 bytes.
        std::snprintf(reinterpret_cast<char*>(seed), sizeof seed, "kvc601 clx %s", label);
        chacha20_prng_start(&state);
        chacha20_prng_add_entropy(seed, sizeof seed, &state);
        chacha20_prng_ready(&state);
    }
    ~SeededPrng() { chacha20_prng_done(&state); }
    SeededPrng(const SeededPrng&) = delete;
    SeededPrng& operator=(const SeededPrng&) = delete;
    void fill(uint8_t* out, size_t size)
    {
        // chacha20_prng_read may return fewer bytes than asked, so reads repeat until the buffer
        // is full.
        while (size > 0) {
            const unsigned long n = chacha20_prng_read(out, static_cast<unsigned long>(size), &state);
            out += n;
            size -= n;
        }
    }
};

void setUp()
{
    // Installs LibTomMath as the big-number backend that the RSA calls need. Each public entry
    // point calls this before its first RSA use.
    ltc_mp = ltm_desc;
    register_hash(&sha256_desc);
}

void sha256(const uint8_t* data, size_t size, uint8_t* digest)
{
    unsigned long length = 32;
    hash_memory(find_hash("sha256"), data, size, digest, &length);
}

// Where each payload goes: offsets and lengths, all 16-byte aligned, in the order the image holds them.
struct Layout {
    uint32_t macPointer, macIram, macDram;
    uint32_t phyPointer, phyIram, phyDram;
    uint32_t pciePointer, pcieLength;
    uint32_t krPointer, krLength;
    uint32_t customPointer;
    uint32_t romPointer, romLength;
    uint32_t vpdPointer, vpdLength;
    uint32_t end;
};

Layout layoutFor(size_t size)
{
    // The region after both header slots is split by fixed fractions. For a 0x100000 image: region
    // 0xFD000, firmware 0x1FA00, serdes 0x7E80, small 0x3F40, MAC IRAM 0x17B80 and DRAM 0x7E80.
    // The last byte used is 0x5A0A0, and everything beyond it is left for the erased tail.
    const uint32_t region = static_cast<uint32_t>(size - 2 * HeaderSize);
    const uint32_t firmware = region / 8 & ~0xFu;
    const uint32_t serdes = region / 32 & ~0xFu;
    const uint32_t small = region / 64 & ~0xFu;
    Layout l{};
    l.macPointer = 2 * HeaderSize;
    l.macIram = firmware / 4 * 3 & ~0xFu;
    l.macDram = firmware - l.macIram;
    l.phyPointer = l.macPointer + firmware;
    l.phyIram = firmware / 8 * 7 & ~0xFu;
    l.phyDram = firmware - l.phyIram;
    l.pciePointer = l.phyPointer + firmware;
    l.pcieLength = serdes;
    l.krPointer = l.pciePointer + serdes;
    l.krLength = serdes;
    l.customPointer = l.krPointer + serdes;
    // Space is reserved after the KR block for the custom block, whether or not the options ask
    // for one.
    l.romPointer = l.customPointer + ((CustomHashed + 0xF) & ~0xFu);
    l.romLength = small;
    l.vpdPointer = l.romPointer + small;
    l.vpdLength = small;
    l.end = l.vpdPointer + small;
    return l;
}

bool loadKey(const std::vector<uint8_t>& der, rsa_key* key)
{
    std::vector<uint8_t> made;
    // With no key given, the deterministic key from clxMakerKey is generated. `made` keeps that
    // vector alive for the reference `use`.
    const std::vector<uint8_t>& use = der.empty() ? (made = clxMakerKey()) : der;
    return !use.empty() && rsa_import(use.data(), static_cast<unsigned long>(use.size()), key) == CRYPT_OK;
}

bool sign(const uint8_t* message, size_t size, rsa_key* key, uint8_t* signature)
{
    uint8_t digest[32];
    sha256(message, size, digest);
    // PSS salt comes from the fixed "salt" stream, so the same key and message give the same
    // signature on every run. The call only succeeds when exactly KeySize bytes are produced.
    SeededPrng salt("salt");
    unsigned long length = KeySize;
    return rsa_sign_hash_ex(digest, sizeof digest, signature, &length, LTC_PKCS_1_PSS, &salt.state, salt.index,
                            find_hash("sha256"), SaltLength, key) == CRYPT_OK && length == KeySize;
}

bool modulusOf(rsa_key* key, uint8_t* out)
{
    const unsigned long size = ltc_mp.unsigned_size(key->N);
    if (size != KeySize) {
        return false;
    }
    // Writes the modulus big-endian into exactly KeySize bytes; the size check above keeps it from
    // writing fewer bytes.
    return ltc_mp.unsigned_write(key->N, out) == CRYPT_OK;
}

// The fields of one header that do not depend on the key: diagnostic text, key extension, descriptor.
void fillHeader(uint8_t* h, const Layout& l, const ClxMakerOptions& options, int index)
{
    std::snprintf(reinterpret_cast<char*>(h + 0x080), 96, "KVC601 test image, header %d", index);
    for (size_t i = 0; i < 772; ++i) {
        h[0x280 + i] = static_cast<uint8_t>(i * 7 + 1);
    }
    uint8_t* d = h + 0x1000;
    put32(d + 0x00, l.macPointer);
    put32(d + 0x04, l.phyPointer);
    put32(d + 0x08, l.pciePointer);
    put32(d + 0x0C, l.krPointer);
    put32(d + 0x10, l.romPointer);
    put32(d + 0x14, l.romLength);
    put32(d + 0x18, l.vpdPointer);
    put32(d + 0x1C, l.vpdLength);
    // The words at descriptor offsets 0x20, 0x24 and 0x28 (header 0x1020, 0x1024, 0x1028) are read
    // back by clxMakerSeal and signAndHash. A zero custom length also zeroes the pointer.
    put32(d + 0x20, options.customBlockLength != 0 ? l.customPointer : 0);
    put32(d + 0x24, options.customBlockLength);
    put32(d + 0x28, options.relaxedSigning ? 1 : 0);
    put32(d + 0x100, l.macIram);
    put32(d + 0x104, l.macDram);
    put32(d + 0x108, l.phyIram);
    put32(d + 0x10C, l.phyDram);
    put32(d + 0x110, l.pcieLength);
    put32(d + 0x114, l.krLength);
    put32(d + 0x1A0, 2);   // PCIe TLVs
    put32(d + 0x1A4, 0x00000001);
    put32(d + 0x1A8, 0x000000B0);
    put32(d + 0x1AC, 0x00001D6A);
    put32(d + 0x1B0, 0x00000001);
    put32(d + 0x1B4, 0x000000B4);
    put32(d + 0x1B8, 0x0000C601);
    put32(d + 0x4A0, 3);   // configuration TLVs
    for (uint32_t i = 0; i < 3; ++i) {
        put32(d + 0x4A4 + 12 * i, 0x00000002);
        put32(d + 0x4A8 + 12 * i, 0x10 + 4 * i);
        put32(d + 0x4AC + 12 * i, 0xA5000000 | i);
    }
}

void fillDemotion(uint8_t* h, const uint8_t* modulus)
{
    // The block at 0x900..0xF00 is signed as a whole into 0x780. It includes a second modulus copy
    // at 0xA00 and a copy of the 772-byte block from 0x280 at 0xB80.
    put32(h + 0x900, 0x11111111);
    put32(h + 0x904, 0x22222222);
    put32(h + 0x908, 0x33333333);
    put32(h + 0x90C, 0x0000C601);
    put32(h + 0x910, 1);
    put32(h + 0x914, 0x00000003);
    put32(h + 0x918, 0x00000020);
    put32(h + 0x91C, 0x00000001);
    std::memcpy(h + 0xA00, modulus, KeySize);
    std::memcpy(h + 0xB80, h + 0x280, 772);
}

void hashPayloads(const std::vector<uint8_t>& image, uint8_t* h, const Layout& l, const ClxMakerOptions& options)
{
    const uint8_t* data = image.data();
    // Digests land inside the descriptor, so this must run before signing. The ROM and VPD ranges
    // are not hashed.
    if (options.customBlockLength != 0) {
        sha256(data + l.customPointer, CustomHashed, h + 0x102C);
    }
    sha256(data + l.macPointer, size_t{l.macIram} + l.macDram, h + 0x1120);
    sha256(data + l.phyPointer, size_t{l.phyIram} + l.phyDram, h + 0x1140);
    sha256(data + l.pciePointer, l.pcieLength, h + 0x1160);
    sha256(data + l.krPointer, l.krLength, h + 0x1180);
}

uint32_t get32(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The digest at hashAt over (pointer word, length), when the range lies within the image.
void rehashRange(std::vector<uint8_t>& img, uint8_t* h, size_t hashAt, size_t pointerAt, uint64_t length)
{
    // The end is computed in 64 bits, so large header words cannot wrap. A zero length or a range
    // past the image leaves the old digest in place.
    const uint64_t pointer = get32(h + pointerAt);
    if (length != 0 && pointer + length <= img.size()) {
        sha256(img.data() + pointer, length, h + hashAt);
    }
}

// Signature of the descriptor under the header's relaxed-signing flag, then its hash and the NCB hash.
bool signAndHash(uint8_t* h, rsa_key* key)
{
    // With the relaxed flag set, the signature skips the first 0x100 descriptor bytes, which hold
    // the pointers, lengths and custom-block digest.
    const size_t signedStart = get32(h + 0x1028) != 0 ? 0x1100 : 0x1000;
    if (!sign(h + signedStart, 0x1800 - signedStart, key, h + 0x600)) {
        return false;
    }
    // The descriptor digest at 0x0E0, the signatures at 0x600 and 0x780 and the modulus all lie in
    // 0x020..0x900. That span is therefore hashed last into 0x000, and the demotion signature must
    // already be in place.
    sha256(h + 0x1000, 0x800, h + 0x0E0);
    sha256(h + 0x020, 0x8E0, h + 0x000);
    return true;
}

}  // namespace

std::vector<uint8_t> clxMakerKey()
{
    setUp();
    SeededPrng prng("key");
    rsa_key key;
    // The key comes from the "key" stream, so every call yields the same key; failure gives an
    // empty vector.
    if (rsa_make_key(&prng.state, prng.index, static_cast<int>(KeySize), 65537, &key) != CRYPT_OK) {
        return {};
    }
    std::vector<uint8_t> der(4096);
    unsigned long length = static_cast<unsigned long>(der.size());
    const bool ok = rsa_export(der.data(), &length, PK_PRIVATE, &key) == CRYPT_OK;
    rsa_free(&key);
    der.resize(ok ? length : 0);
    return der;
}

bool clxMakerImage(const ClxMakerOptions& options, std::vector<uint8_t>* image, std::string* error)
{
    setUp();
    // The bounds run from 0x4000 to 256 MiB. The lower bound leaves layoutFor a nonzero region,
    // and the upper keeps every offset within uint32.
    const size_t minimum = 2 * HeaderSize + 0x1000;
    if (options.size < minimum || options.size > 0x10000000) {
        *error = "image size out of range";
        return false;
    }
    const Layout l = layoutFor(options.size);
    std::vector<uint8_t>& img = *image;
    img.assign(options.size, 0);
    SeededPrng payload("payload");
    // One stream fills everything from the MAC block to the layout end, including the custom-block
    // gap, ROM and VPD.
    payload.fill(img.data() + l.macPointer, l.end - l.macPointer);
    std::memset(img.data() + l.end, 0xFF, options.size - l.end);   // erased flash
    if (options.agent) {
        // The marker overwrites the first MAC bytes before hashPayloads, so the MAC digest covers
        // it.
        std::memcpy(img.data() + l.macPointer, "UPDAGENT", 8);
    }

    uint8_t modulus[KeySize];
    rsa_key key;
    // With an external modulus there is no key: the given signature is copied as is, and demotion
    // is skipped.
    const bool external = !options.modulus.empty();
    if (external) {
        if (options.modulus.size() != KeySize || options.signature.size() != KeySize) {
            *error = "modulus and signature must be 384 bytes each";
            return false;
        }
        std::memcpy(modulus, options.modulus.data(), KeySize);
    } else if (!loadKey(options.key, &key) || !modulusOf(&key, modulus)) {
        *error = "no usable 3072-bit key";
        return false;
    }

    bool ok = true;
    for (int index = 0; index < (options.header1 ? 2 : 1); ++index) {
        uint8_t* h = img.data() + index * HeaderSize;
        fillHeader(h, l, options, index);
        std::memcpy(h + 0x100, modulus, KeySize);
        hashPayloads(img, h, l, options);
        if (options.demotion && !external) {
            fillDemotion(h, modulus);
            // Once ok is false, short-circuiting stops further signing, but the headers are still
            // filled and hashed.
            ok = ok && sign(h + 0x900, 0x600, &key, h + 0x780);
        }
        if (external) {
            std::memcpy(h + 0x600, options.signature.data(), KeySize);
            sha256(h + 0x1000, 0x800, h + 0x0E0);
            sha256(h + 0x020, 0x8E0, h + 0x000);
        } else {
            ok = ok && signAndHash(h, &key);
        }
    }
    if (!external) {
        rsa_free(&key);
    }
    if (!ok) {
        *error = "signing failed";
    }
    return ok;
}

bool clxMakerSeal(std::vector<uint8_t>* image, const std::vector<uint8_t>& keyDer)
{
    setUp();
    std::vector<uint8_t>& img = *image;
    rsa_key key;
    if (img.size() < 2 * HeaderSize || !loadKey(keyDer, &key)) {
        return false;
    }
    bool ok = true;
    // Only the two header slots are examined. A slot of all zero bytes counts as absent and is
    // left untouched.
    for (size_t base = 0; base < 2 * HeaderSize; base += HeaderSize) {
        uint8_t* h = img.data() + base;
        bool present = false;
        for (size_t i = 0; i < HeaderSize && !present; ++i) {
            present = h[i] != 0;
        }
        if (!present) {
            continue;
        }
        if (get32(h + 0x1024) != 0) {
            rehashRange(img, h, 0x102C, 0x1020, CustomHashed);
        }
        // Ranges come from the header's own pointer and length words rather than layoutFor, so the
        // digests follow any edits to them. The demotion signature at 0x780 is not renewed.
        rehashRange(img, h, 0x1120, 0x1000, uint64_t{get32(h + 0x1100)} + get32(h + 0x1104));
        rehashRange(img, h, 0x1140, 0x1004, uint64_t{get32(h + 0x1108)} + get32(h + 0x110C));
        rehashRange(img, h, 0x1160, 0x1008, get32(h + 0x1110));
        rehashRange(img, h, 0x1180, 0x100C, get32(h + 0x1114));
        ok = ok && signAndHash(h, &key);
    }
    rsa_free(&key);
    return ok;
}

std::string clxMakerMask(const std::vector<uint8_t>& image)
{
    setUp();
    uint8_t digest[32] = {};
    // The digest covers 0x100..0x584: the modulus and the 772-byte block after it. A shorter image
    // keeps an all-zero digest.
    if (image.size() >= 0x584) {
        sha256(image.data() + 0x100, 0x484, digest);
    }
    std::string text;
    char line[32];
    for (int dword = 0; dword < 192; ++dword) {
        uint32_t value = 0;
        // Of 192 words, the first 184 are written as value 0 with mask 0. The last 8 carry the
        // digest read little-endian, each with mask 0xFFFFFFFF.
        if (dword >= 184) {
            const uint8_t* b = digest + 4 * (dword - 184);
            value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        }
        std::snprintf(line, sizeof line, "0x%08X 0x%08X\n", value, dword >= 184 ? 0xFFFFFFFFu : 0u);
        text += line;
    }
    return text;
}
