// The printer: both headers of an image, field by field, with the status of every hash and signature.
// It never fails: a library failure shows as [ERROR], a range past the image end as [OUT OF BOUNDS],
// and a header is printed only as far as the image holds it.
#include <cstdio>

#include "clx/clx.h"
#include "clx_internal.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// Sets putHex's buffer size and the line width of key dumps.
constexpr size_t KeyBytesPerLine = 32;

// Up to 32 bytes as pairs of upper-case hexadecimal digits, written at once: a printf per byte cost
// more than all the rest of an image's printout.
void putHex(const uint8_t* bytes, size_t count)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    // Room for 32 byte pairs and the terminator.
    char text[2 * KeyBytesPerLine + 1];
    size_t at = 0;
    // The guard stops at 32 bytes: after 32 bytes at is 64, and 64 + 2 < 65 fails, so a larger
    // count is cut short and never overruns text.
    for (size_t i = 0; i < count && at + 2 < sizeof text; ++i) {
        text[at++] = Digits[bytes[i] >> 4];
        text[at++] = Digits[bytes[i] & 0x0F];
    }
    text[at] = '\0';
    std::fputs(text, stdout);
}
static_assert(ClxDigestSize <= KeyBytesPerLine, "a digest is printed on one line");
// Room for TLV entries before the next field of their area; a larger count is printed but its
// entries stop here, so a stray count cannot run the listing into the following fields or past them.
constexpr uint32_t DmbTlvRoom = 19;
// 0x11A4 + 63 × 12 = 0x1498, the last whole entry before the configTlvs count at 0x14A0; for the
// DMB, 0x914 + 19 × 12 = 0x9F8 stays below its public key at 0xA00.
constexpr uint32_t PcieTlvRoom = 63;
// 0x14A4 + 71 × 12 = 0x17F8, the last whole entry inside the 0x1800-byte header.
constexpr uint32_t ConfigTlvRoom = 71;

// Maps a verification status to its tag: 69 (not valid) gives INVALID, and any other failure such
// as a library error (75) gives ERROR.
const char* statusWord(int status)
{
    switch (status) {
    case StatusOk:
        return "OK";
    case StatusDataError:
        return "INVALID";
    default:
        return "ERROR";
    }
}

// The stored count is printed as it stands even when it exceeds room; only the listed entries are
// capped.
void printTlvs(const uint8_t* header, size_t at, const char* label, uint32_t room)
{
    const uint32_t count = clxWord(header + at);
    std::printf("    %s[%u]:\n", label, count);
    const uint8_t* entry = header + at + 4;
    for (uint32_t i = 0; i < count && i < room; ++i, entry += ClxTlvSize) {
        std::printf("        0x%08x.0x%08x=0x%08x\n", clxWord(entry), clxWord(entry + 4), clxWord(entry + 8));
    }
}

void printWord(const uint8_t* header, size_t at, const char* label)
{
    // The label is padded to 27 columns, so the values line up.
    std::printf("%-27s0x%08x\n", label, clxWord(header + at));
}

// The signature over the security descriptor, checked under the header's own relaxed-signing flag.
int secDescSignStatus(const uint8_t* header)
{
    // The flag comes from the header itself, not from --relaxed, so the printer reports the
    // header's own claim.
    const bool relaxedSigning = clxWord(header + ClxRelaxedSigningFlag) != 0;
    const size_t start = relaxedSigning ? ClxRelaxedSigned : ClxSecDesc;
    // The message runs to the end of the descriptor: 0x1800 − 0x1100 = 0x700 bytes under relaxed
    // signing, 0x800 otherwise.
    return clxRsaPssVerify(header + start, ClxSecDesc + ClxSecDescSize - start, header + ClxSecDescSign,
                           header + ClxPublicKey);
}

// The caller guarantees that the whole NCB (0x900 bytes) is in the image; every field read
// directly here ends below 0x900. Ranges outside the NCB go through clxPrintHashLine, which checks
// them.
void printNcb(const uint8_t* image, size_t imageLength, size_t base, int index)
{
    const uint8_t* header = image + base;
    std::printf("NCB%d ---------------------------------------------------------------------------\n\n", index);
    // The NCB hash covers 0x020-0x8FF, all of the NCB except the stored hash itself.
    clxPrintHashLine(image, imageLength, base + ClxNcbHashed, ClxNcbSize - ClxNcbHashed, header + ClxNcbHash,
                     "    ncbHash:");
    std::printf("    diagnostic:\n");
    hexDump(header + ClxDiagnostic, ClxDiagnosticSize, "        ", 0, 0);
    clxPrintHashLine(image, imageLength, base + ClxSecDesc, ClxSecDescSize, header + ClxSecDescHash,
                     "    secDescHash:");
    std::printf("    publicKey:\n");
    clxPrintKeyBytes(header + ClxPublicKey);
    std::printf("    publicKeyEx:\n");
    clxPrintPublicKeyEx(header + ClxPublicKeyEx);

    std::printf("    secDescSign:");
    // The signed message reaches the header's last byte, so the whole header must be held before
    // verifying.
    if (clxHolds(imageLength, base, ClxHeaderSize)) {
        std::printf(" [%s]\n", statusWord(secDescSignStatus(header)));
    } else {
        std::printf(" [OUT OF BOUNDS]\n");
    }
    // The signature bytes lie inside the NCB, so they are printed even when the check was skipped.
    clxPrintKeyBytes(header + ClxSecDescSign);
}

// The demotion signature; false when the image ends before the demotion block does.
bool printDemotionSign(size_t imageLength, const uint8_t* header, size_t base)
{
    std::printf("    demotionSign:");
    // Holding up to ClxReserved covers the whole demotion block (0x900-0xEFF) as well as the
    // signature.
    const bool held = clxHolds(imageLength, base, ClxReserved);
    if (!held) {
        std::printf(" [OUT OF BOUNDS]\n");
    } else if (clxAllZero(header + ClxDmb, ClxDmbSize)) {
        std::printf(" [INAPPLICABLE]\n");
    } else {
        std::printf(" [%s]\n", statusWord(clxRsaPssVerify(header + ClxDmb, ClxDmbSize, header + ClxDemotionSign,
                                                           header + ClxDmbPublicKey)));
    }
    clxPrintKeyBytes(header + ClxDemotionSign);
    std::printf("\n");
    // A false return stops printHeader before printDmb reads a block the image does not hold.
    return held;
}

// Precondition: printDemotionSign has confirmed that the image holds the block.
void printDmb(const uint8_t* header, int index)
{
    std::printf("DMB%d ---------------------------------------------------------------------------\n\n", index);
    std::printf("    ecid[0]: 0x%08x\n", clxWord(header + ClxDmbEcid));
    std::printf("    ecid[1]: 0x%08x\n", clxWord(header + ClxDmbEcid + 4));
    std::printf("    ecid[2]: 0x%08x\n", clxWord(header + ClxDmbEcid + 8));
    std::printf("    chipId:  0x%08x\n", clxWord(header + ClxDmbChipId));
    printTlvs(header, ClxDmbTlvs, "tlvs", DmbTlvRoom);
    std::printf("    publicKey:\n");
    clxPrintKeyBytes(header + ClxDmbPublicKey);
    std::printf("    publicKeyEx:\n");
    clxPrintPublicKeyEx(header + ClxDmbPublicKeyEx);
    std::printf("\n");
}

void printSecDesc(const uint8_t* image, size_t imageLength, const uint8_t* header, int index)
{
    std::printf("SecDesc%d -----------------------------------------------------------------------\n\n", index);
    // Words printed only; none of them is hashed or checked here.
    static const struct {
        size_t at;
        const char* label;
    } pointerWords[] = {
        {ClxMacImagePointer, "    macImagePointer:"},
        {ClxPhyImagePointer, "    phyImagePointer:"},
        {ClxPcieSerdesCodePointer, "    pcieSerdesCodePointer:"},
        {ClxKrSerdesCodePointer, "    krSerdesCodePointer:"},
        {0x1010, "    pcieOptionRomPointer:"},
        {0x1014, "    pcieOptionRomLength:"},
        {0x1018, "    vpdPointer:"},
        {0x101C, "    vpdLength:"},
        {ClxCustomBlockPointer, "    customBlockPointer:"},
        {ClxCustomBlockLength, "    customBlockLength:"},
        {ClxRelaxedSigningFlag, "    relaxedSigningFlag:"},
    };
    for (const auto& word : pointerWords) {
        printWord(header, word.at, word.label);
    }
    // The custom-block hash always covers 288 bytes; a zero length gives size 0 and so prints
    // [MISSING].
    const uint64_t customSize = clxWord(header + ClxCustomBlockLength) != 0 ? ClxCustomBlockHashed : 0;
    clxPrintHashLine(image, imageLength, clxWord(header + ClxCustomBlockPointer), customSize,
                     header + ClxCustomBlockHash, "    customBlockHash:");
    printWord(header, ClxMacIramLength, "    macIramLength:");
    printWord(header, ClxMacDramLength, "    macDramLength:");
    printWord(header, ClxPhyIramLength, "    phyIramLength:");
    printWord(header, ClxPhyDramLength, "    phyDramLength:");
    printWord(header, ClxPcieSerdesCodeLength, "    pcieSerdesCodeLength:");
    printWord(header, ClxKrSerdesCodeLength, "    krSerdesCodeLength:");
    // The two lengths are summed in 64 bits: 0xFFFFFFFF + 2 gives 0x100000001, which shows [OUT OF
    // BOUNDS] instead of wrapping to 1.
    clxPrintHashLine(image, imageLength, clxWord(header + ClxMacImagePointer),
                     clxSumLength(header, ClxMacIramLength, ClxMacDramLength), header + ClxMacImageHash,
                     "    macImageHash:");
    clxPrintHashLine(image, imageLength, clxWord(header + ClxPhyImagePointer),
                     clxSumLength(header, ClxPhyIramLength, ClxPhyDramLength), header + ClxPhyImageHash,
                     "    phyImageHash:");
    clxPrintHashLine(image, imageLength, clxWord(header + ClxPcieSerdesCodePointer),
                     clxWord(header + ClxPcieSerdesCodeLength), header + ClxPcieSerdesCodeHash,
                     "    pcieSerdesCodeHash:");
    clxPrintHashLine(image, imageLength, clxWord(header + ClxKrSerdesCodePointer),
                     clxWord(header + ClxKrSerdesCodeLength), header + ClxKrSerdesCodeHash,
                     "    krSerdesCodeHash:");
    // Both TLV areas lie in the security descriptor, which is held because this runs only on a
    // whole header.
    printTlvs(header, ClxPcieTlvs, "pcieTlvs", PcieTlvRoom);
    printTlvs(header, ClxConfigTlvs, "configTlvs", ConfigTlvRoom);
    std::printf("\n");
}

void printHeader(const uint8_t* image, size_t imageLength, int index)
{
    // Header 0 starts at offset 0 and header 1 at 0x1800.
    const size_t base = static_cast<size_t>(index) * ClxHeaderSize;
    std::printf("Image Header %d =================================================================\n\n", index);
    if (clxHeaderAbsent(image, imageLength, base)) {
        std::puts("MISSING\n");
        return;
    }
    // A header can be present but cut short. With imageLength 0x1900 and index 1, 0x100 non-zero
    // bytes are held, but the 0x900-byte NCB is not, so only the title line is printed.
    if (!clxHolds(imageLength, base, ClxNcbSize)) {
        return;
    }
    const uint8_t* header = image + base;
    printNcb(image, imageLength, base, index);
    if (!printDemotionSign(imageLength, header, base)) {
        return;
    }
    printDmb(header, index);
    // The security descriptor ends at the header end, so it is printed only when the whole header
    // is held.
    if (clxHolds(imageLength, base, ClxHeaderSize)) {
        printSecDesc(image, imageLength, header, index);
    }
}

}  // namespace

void clxPrintHashLine(const uint8_t* image, size_t imageLength, uint64_t offset, uint64_t size,
                      const uint8_t stored[ClxDigestSize], const char* label)
{
    std::fputs(label, stdout);
    // Size is tested before the bounds, so a zero-length range shows [MISSING] whatever its
    // offset. The stored digest is printed in every case, so the caller must make sure the image
    // holds it.
    if (size == 0) {
        std::printf(" [MISSING]\n");
    } else if (!clxHolds(imageLength, offset, size)) {
        std::printf(" [OUT OF BOUNDS]\n");
    } else {
        std::printf(" [%s]\n", statusWord(clxCheckHash(image + offset, size, stored)));
    }
    std::printf("        ");
    putHex(stored, ClxDigestSize);
    std::printf("\n");
}

void clxPrintKeyBytes(const uint8_t bytes[ClxKeySize])
{
    // 384 / 32 gives 12 full lines.
    for (size_t line = 0; line < ClxKeySize; line += KeyBytesPerLine) {
        std::printf("        ");
        putHex(bytes + line, KeyBytesPerLine);
        std::printf("\n");
    }
}

void clxPrintPublicKeyEx(const uint8_t bytes[ClxKeyExSize])
{
    clxPrintKeyBytes(bytes);
    std::printf("\n");
    // 772 bytes = two 384-byte blocks plus a four-byte tail, printed in stored order.
    clxPrintKeyBytes(bytes + ClxKeySize);
    std::printf("\n");
    const uint8_t* tail = bytes + 2 * ClxKeySize;
    std::printf("        %02X%02X%02X%02X\n", static_cast<unsigned>(tail[0]), static_cast<unsigned>(tail[1]),
                static_cast<unsigned>(tail[2]), static_cast<unsigned>(tail[3]));
}

void clxPrintImage(const uint8_t* image, size_t imageLength)
{
    // Each header is printed on its own, so a missing or short header 0 still lets header 1 print.
    for (size_t index = 0; index < ClxHeaderCount; ++index) {
        printHeader(image, imageLength, static_cast<int>(index));
    }
}
