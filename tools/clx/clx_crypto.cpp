// SHA-256 and RSASSA-PSS verification on LibTomCrypt, with LibTomMath as its math provider.
#include <tomcrypt.h>

#include <utility>
#include <vector>

#include "clx/clx.h"
#include "clx_internal.h"
#include "kv/status.h"

namespace {

constexpr unsigned long PssSaltLength = 32;
constexpr unsigned char PublicExponent[] = {0x01, 0x00, 0x01};

}  // namespace

int clxSha256(const uint8_t* data, size_t length, uint8_t digest[ClxDigestSize])
{
    static const uint8_t nothing = 0;
    if (data == nullptr) {
        data = &nothing;   // the library refuses a null pointer even for no bytes
        length = 0;
    }
    hash_state state;
    if (sha256_init(&state) != CRYPT_OK || sha256_process(&state, data, length) != CRYPT_OK ||
        sha256_done(&state, digest) != CRYPT_OK) {
        return StatusCrypto;
    }
    return StatusOk;
}

namespace {

int verifyWithLibrary(const uint8_t* message, size_t length, const uint8_t signature[ClxKeySize],
                      const uint8_t modulus[ClxKeySize])
{
    const int hashIndex = register_hash(&sha256_desc);
    if (hashIndex < 0) {
        return StatusCrypto;   // the registry is full
    }
    ltc_mp = ltm_desc;
    rsa_key key;
    if (rsa_set_key(modulus, ClxKeySize, PublicExponent, sizeof PublicExponent, nullptr, 0, &key) != CRYPT_OK) {
        return StatusCrypto;
    }
    uint8_t digest[ClxDigestSize];
    int status = clxSha256(message, length, digest);
    if (status == StatusOk) {
        int valid = 0;
        // Any failure of the library, a malformed encoding (CRYPT_INVALID_PACKET) among them, is an
        // error of its own; only a completed check that finds a mismatch says "not valid".
        if (rsa_verify_hash_ex(signature, ClxKeySize, digest, sizeof digest, LTC_PKCS_1_PSS, hashIndex,
                               PssSaltLength, &valid, &key) != CRYPT_OK) {
            status = StatusCrypto;
        } else {
            status = valid != 0 ? StatusOk : StatusDataError;
        }
    }
    rsa_free(&key);
    return status;
}

#ifdef KV_FUZZ_BUILD
// The fuzz build remembers its last verifications, by the bytes they were given: the same signature
// over the same message under the same key always has the same outcome. One image asks for the same
// check several times (the printer and both production checks), and a mutation outside the signed
// bytes asks for the last input's checks again; the library's big-number work under the sanitizer
// would otherwise be much of an input's time.
struct Verification {
    std::vector<uint8_t> given;   // modulus, signature, message
    int status;
};

int rememberedVerify(const uint8_t* message, size_t length, const uint8_t signature[ClxKeySize],
                     const uint8_t modulus[ClxKeySize])
{
    static Verification remembered[8];
    static size_t next = 0;
    std::vector<uint8_t> given(modulus, modulus + ClxKeySize);
    given.insert(given.end(), signature, signature + ClxKeySize);
    if (length != 0) {
        given.insert(given.end(), message, message + length);
    }
    for (const Verification& v : remembered) {
        if (v.given == given) {
            return v.status;
        }
    }
    const int status = verifyWithLibrary(message, length, signature, modulus);
    remembered[next] = {std::move(given), status};
    next = (next + 1) % (sizeof remembered / sizeof remembered[0]);
    return status;
}
#endif

}  // namespace

int clxRsaPssVerify(const uint8_t* message, size_t length, const uint8_t signature[ClxKeySize],
                    const uint8_t modulus[ClxKeySize])
{
#ifdef KV_FUZZ_BUILD
    return rememberedVerify(message, length, signature, modulus);
#else
    return verifyWithLibrary(message, length, signature, modulus);
#endif
}

int clxCheckHash(const uint8_t* data, size_t length, const uint8_t expected[ClxDigestSize])
{
    uint8_t digest[ClxDigestSize];
    if (clxSha256(data, length, digest) != StatusOk) {
        return StatusCrypto;
    }
    for (size_t i = 0; i < ClxDigestSize; ++i) {
        if (digest[i] != expected[i]) {
            return StatusDataError;
        }
    }
    return StatusOk;
}

void clxHashRange(const uint8_t* image, size_t imageLength, uint64_t offset, uint64_t size,
                  uint8_t destination[ClxDigestSize])
{
    if (!clxHolds(imageLength, offset, size)) {
        return;
    }
    uint8_t digest[ClxDigestSize];
    if (clxSha256(image + offset, size, digest) != StatusOk) {
        return;
    }
    for (size_t i = 0; i < ClxDigestSize; ++i) {
        destination[i] = digest[i];
    }
}
