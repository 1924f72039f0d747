// The test image maker: whole .clx images (headers, security descriptor, payloads and their hashes, a
// custom block, a signature over the descriptor, the NCB hash last) made from a fixed-seed generator,
// so that the same options give the same bytes on every run. Only tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ClxMakerOptions {
    size_t size = 0x200000;            // image length; the payloads share what follows the two headers
    bool header1 = true;               // header 1: a copy of header 0 over the same payloads, else absent
    bool relaxedSigning = false;       // sets relaxedSigningFlag and signs the descriptor from 0x100 on
    uint32_t customBlockLength = 288;  // 0: no custom block
    bool demotion = false;             // a demotion block signed by the same key
    bool agent = false;                // the MAC firmware begins with "UPDAGENT": the model's update agent
    std::vector<uint8_t> key;          // DER private key; empty: the fixed-seed key
    std::vector<uint8_t> modulus;      // 384 bytes to store instead of the key's modulus (with signature)
    std::vector<uint8_t> signature;    // 384 bytes to store instead of signing
};

// The 3072-bit key of the fixed seed, as DER; empty on failure.
std::vector<uint8_t> clxMakerKey();

// Builds an image; false (with *error set) when the options cannot be met.
bool clxMakerImage(const ClxMakerOptions& options, std::vector<uint8_t>* image, std::string* error);

// Makes an edited image whole again, as its maker would: for each present header the payload hashes
// whose ranges lie in the image, a new signature of the descriptor (under the header's own relaxed-signing
// flag), the descriptor hash and the NCB hash. The image must hold both headers. False on failure.
bool clxMakerSeal(std::vector<uint8_t>* image, const std::vector<uint8_t>& key);

// The eFuse ".mask" text whose dwords 184-191 hold SHA-256 of header bytes 0x100-0x583 (the public key
// and its extension), each dword the little-endian word of four hash bytes; every other line is zero.
std::string clxMakerMask(const std::vector<uint8_t>& image);
