// The .clx flash image: two 6144-byte headers (hashes, RSA-PSS signatures, the security descriptor)
// followed by the payloads they point at. The module reads and rewrites an image held in memory; it
// touches no device and no file, and prints only on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ClxHeaderSize = 0x1800;
constexpr size_t ClxHeaderCount = 2;           // header 0 at 0, header 1 (the "2nd NCB") at 0x1800
constexpr size_t ClxMinimumImage = ClxHeaderCount * ClxHeaderSize;
constexpr uint64_t ClxFlashArea = 0x200000;    // what the flash holds: 2 MiB
constexpr size_t ClxDigestSize = 32;
constexpr size_t ClxKeySize = 384;             // RSA-3072 modulus or signature, big-endian
constexpr size_t ClxKeyExSize = 772;
constexpr size_t ClxCustomBlockHashed = 288;   // the custom-block hash covers this much, whatever its length

// Offsets within a header. The pointers in a header are image offsets, not header offsets.
// NCB: header bytes 0x000-0x8FF.
constexpr size_t ClxNcbHash = 0x000;           // SHA-256 of 0x020-0x8FF
constexpr size_t ClxNcbHashed = 0x020;
constexpr size_t ClxNcbSize = 0x900;
constexpr size_t ClxDiagnostic = 0x080;
constexpr size_t ClxDiagnosticSize = 96;
constexpr size_t ClxSecDescHash = 0x0E0;
constexpr size_t ClxPublicKey = 0x100;
constexpr size_t ClxPublicKeyEx = 0x280;
constexpr size_t ClxPublicKeyHashed = ClxKeySize + ClxKeyExSize;   // the key hash covers both
constexpr size_t ClxSecDescSign = 0x600;
constexpr size_t ClxDemotionSign = 0x780;
// Demotion block.
constexpr size_t ClxDmb = 0x900;
constexpr size_t ClxDmbSize = 0x600;
constexpr size_t ClxDmbEcid = 0x900;           // three words
constexpr size_t ClxDmbChipId = 0x90C;
constexpr size_t ClxDmbTlvs = 0x910;           // count, then the entries
constexpr size_t ClxDmbPublicKey = 0xA00;
constexpr size_t ClxDmbPublicKeyEx = 0xB80;
constexpr size_t ClxReserved = 0xF00;
// Security descriptor.
constexpr size_t ClxSecDesc = 0x1000;
constexpr size_t ClxSecDescSize = 0x800;
constexpr size_t ClxRelaxedSigned = 0x1100;    // under relaxed signing the message starts here
constexpr size_t ClxMacImagePointer = 0x1000;
constexpr size_t ClxPhyImagePointer = 0x1004;
constexpr size_t ClxPcieSerdesCodePointer = 0x1008;
constexpr size_t ClxKrSerdesCodePointer = 0x100C;
constexpr size_t ClxCustomBlockPointer = 0x1020;
constexpr size_t ClxCustomBlockLength = 0x1024;
constexpr size_t ClxRelaxedSigningFlag = 0x1028;
constexpr size_t ClxCustomBlockHash = 0x102C;
constexpr size_t ClxMacIramLength = 0x1100;
constexpr size_t ClxMacDramLength = 0x1104;
constexpr size_t ClxPhyIramLength = 0x1108;
constexpr size_t ClxPhyDramLength = 0x110C;
constexpr size_t ClxPcieSerdesCodeLength = 0x1110;
constexpr size_t ClxKrSerdesCodeLength = 0x1114;
constexpr size_t ClxMacImageHash = 0x1120;
constexpr size_t ClxPhyImageHash = 0x1140;
constexpr size_t ClxPcieSerdesCodeHash = 0x1160;
constexpr size_t ClxKrSerdesCodeHash = 0x1180;
constexpr size_t ClxPcieTlvs = 0x11A0;
constexpr size_t ClxConfigTlvs = 0x14A0;
constexpr size_t ClxTlvSize = 12;              // word0, word1, value

// SHA-256 of length bytes; 0, or 75 when the library fails.
int clxSha256(const uint8_t* data, size_t length, uint8_t digest[ClxDigestSize]);

// RSASSA-PSS (SHA-256, MGF1-SHA-256, salt 32, exponent 65537) of message under the big-endian modulus:
// 0 valid, 69 not valid, 75 whenever the library reports a failure (a malformed signature included).
int clxRsaPssVerify(const uint8_t* message, size_t length, const uint8_t signature[ClxKeySize],
                    const uint8_t modulus[ClxKeySize]);

// 0 when SHA-256 of the bytes equals expected, 69 when it differs, 75 on a library failure.
int clxCheckHash(const uint8_t* data, size_t length, const uint8_t expected[ClxDigestSize]);

// Writes SHA-256 of image[offset, offset + size) into destination when the range lies within the
// image; otherwise, or when the library fails, destination is left as it was.
void clxHashRange(const uint8_t* image, size_t imageLength, uint64_t offset, uint64_t size,
                  uint8_t destination[ClxDigestSize]);

// The label, the range's status ("[MISSING]", "[OUT OF BOUNDS]", "[OK]", "[INVALID]", "[ERROR]") and
// a line with the stored digest.
void clxPrintHashLine(const uint8_t* image, size_t imageLength, uint64_t offset, uint64_t size,
                      const uint8_t stored[ClxDigestSize], const char* label);

// 384 bytes as 12 lines of 32 bytes in hexadecimal, each indented by eight blanks.
void clxPrintKeyBytes(const uint8_t bytes[ClxKeySize]);

// The key extension: two blocks of key bytes and its last four bytes.
void clxPrintPublicKeyEx(const uint8_t bytes[ClxKeyExSize]);

// Both headers, field by field, with the status of every hash and signature. Never reads past the
// image, however short it is or whatever its fields say.
void clxPrintImage(const uint8_t* image, size_t imageLength);

// The production check: 0 after "Production image is correct", else 69 after one error line.
// expectedKeyHash (or nullptr) is the public-key hash burned into the chip; relaxed allows relaxed
// signing and falling back to header 1.
int clxVerifyProduction(const uint8_t* image, size_t imageLength, const uint8_t* expectedKeyHash,
                        bool relaxed);

// Recomputes the stored digests of both present headers in place: payloads, custom block, security
// descriptor, then the NCB. Signatures are left alone; ranges outside the image keep their digest.
void clxUpdateHashes(uint8_t* image, size_t imageLength);
