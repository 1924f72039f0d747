// Flash image files (a flat image of the flash with a trailing CRC-16, high byte first): programming
// and verifying them whole, inserting a provisioning table, reading an image's information block, and
// the NCB CRC check.
#include <cstring>

#include "flash_internal.h"

namespace {

// The header CRC is stored in the last two of these 24 bytes and covers the first 22.
constexpr uint32_t HeaderBytes = 24;        // up to and with the header CRC
constexpr uint32_t InfoBlock = 0x200;       // offsets from the DRAM address
constexpr uint32_t SizesField = 0x280;
constexpr uint32_t DramCrcField = 0x28A;
constexpr uint32_t TableOffsetField = 0x28C;
// One past the table-offset field; the DRAM area must reach this far for the field reads and
// writes to stay inside the image.
constexpr uint32_t DramFieldsEnd = 0x28E;

uint32_t le16(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t le24(const uint8_t* p)
{
    return le16(p) | static_cast<uint32_t>(p[2]) << 16;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

uint32_t headerAddress(const uint8_t* image)
{
    // Byte 8 and the low nibble of byte 9 count 4 KB units. For example, bytes 0x02 and 0x01 give
    // (1 × 256 + 2) × 4096 = 0x102000.
    return ((image[9] & 0x0Fu) * 256 + image[8]) * 4096;
}

bool kindWithOffsetHeader(uint32_t kind)
{
    // For kinds 1 to 4 the header lies 0x300 past headerAddress, and the IRAM and DRAM addresses
    // are relative to headerAddress; for other kinds they are absolute.
    return kind >= 1 && kind <= 4;
}

bool within(uint64_t offset, uint64_t size, uint64_t limit)
{
    // Written as a subtraction so a sum past 64 bits cannot pass. within(0xFFFFF0, 0x20,
    // 0x1000000) fails because 0x20 > 0x10.
    return offset <= limit && size <= limit - offset;
}

// Open, identify, run, close: the frame of the stand-alone image operations.
template <typename Work>
int aroundIdentify(FlashContext* context, uint32_t config, Work work)
{
    // work runs only after a successful identification, and the interface is closed on every path.
    flashInterfaceOpen(context, 1, config);
    int status = flashIdentify(context, &context->type, &context->id);
    if (status == 0) {
        status = work(context->type);
    }
    flashInterfaceClose(context);
    return status;
}

int32_t storedCrc(uint32_t length, const uint8_t* image)
{
    // The trailing CRC, high byte first. length must be at least 2, which every caller checks.
    return static_cast<int32_t>(image[length - 2] << 8 | image[length - 1]);
}

// A quiet read of size bytes at address, refused past the 24-bit address register.
int readAt(FlashContext* context, uint64_t address, uint32_t size, uint8_t* out)
{
    if (!within(address, size, FlashAddressLimit)) {
        return FlashAddressOutOfRange;
    }
    uint32_t done = 0;
    return flashRead(context, context->type, static_cast<uint32_t>(address), size, out, &done, 1);
}

}  // namespace

int flashProgramImageFile(FlashContext* context, uint32_t length, const uint8_t* image)
{
    if (length < 2) {
        return FlashImageCrcError;
    }
    return aroundIdentify(context, 16, [&](uint32_t type) {
        return flashProgramImage(context, type, length - 2, image, storedCrc(length, image), 1, 0, 0);
    });
}

int flashVerifyImageFile(FlashContext* context, uint32_t length, const uint8_t* image)
{
    if (length < 2) {
        return FlashImageCrcError;
    }
    return aroundIdentify(context, 16, [&](uint32_t type) {
        return flashVerify(context, type, length - 2, image, storedCrc(length, image), 0);
    });
}

int flashProgramImageWithCrc(FlashContext* context, uint32_t length, const uint8_t* image, uint32_t config,
                             int reportMode)
{
    if (length < 2) {
        return FlashImageCrcError;
    }
    return aroundIdentify(context, config, [&](uint32_t type) {
        return flashProgramImage(context, type, length - 2, image, storedCrc(length, image), 1, reportMode != 1, 1);
    });
}

// Checks the image CRC and then the table's own CRC. It copies the table, without its CRC, into
// the image's DRAM area at the offset stored there, advances that offset, and recomputes every
// check that covers the changed bytes.
int flashProvisionInsert(uint32_t kind, uint32_t imageLength, uint8_t* image, uint32_t tableLength,
                         const uint8_t* table)
{
    if (imageLength < 2) {
        return FlashImageCrcError;
    }
    const uint32_t content = imageLength - 2;
    const uint16_t expected = static_cast<uint16_t>(storedCrc(imageLength, image));
    const uint16_t found = flashCrc16(image, 0, content);
    if (found != expected) {
        flashLog("CRC check failed on image file (expected 0x%X, found 0x%X)\n", expected, found);
        return FlashImageCrcError;
    }
    flashLog("CRC check good on image file (0x%04X)\n", found);
    // No table, or one too short to hold a CRC, leaves the image unchanged and succeeds.
    if (table == nullptr || tableLength < 2) {
        return 0;
    }
    // The table's CRC is stored low byte first, unlike the image's.
    const uint16_t tableExpected = static_cast<uint16_t>(table[tableLength - 2] | table[tableLength - 1] << 8);
    const uint16_t tableFound = flashCrc16(table, 0, tableLength - 2);
    if (tableFound != tableExpected) {
        flashLog("CRC check failed on provisioning table file (expected 0x%X, found 0x%X)\n", tableExpected,
                 tableFound);
        return FlashImageCrcError;
    }
    flashLog("CRC check good on provisioning table file (0x%04X)\n", tableFound);

    // Every offset the file gives is checked against the file before it is used.
    if (content < 10) {
        return FlashProvisioningTooLarge;
    }
    const uint64_t h = headerAddress(image);
    const uint64_t header = kindWithOffsetHeader(kind) ? h + 0x300 : h;
    if (!within(header, HeaderBytes, content)) {
        return FlashProvisioningTooLarge;
    }
    const uint64_t base = kindWithOffsetHeader(kind) ? h : 0;
    const uint64_t iram = base + le24(image + header + 4);
    const uint64_t iramSize = le24(image + header + 7);
    const uint64_t dram = base + le24(image + header + 10);
    const uint64_t dramSize = le24(image + header + 13);
    flashLog("Primary header Address: 0x%x\n", static_cast<unsigned>(header));
    flashLog("Primary Iram Address: 0x%x\n", static_cast<unsigned>(iram));
    flashLog("Primary Iram Size: 0x%x\n", static_cast<unsigned>(iramSize));
    flashLog("Primary Dram Address: 0x%x\n", static_cast<unsigned>(dram));
    flashLog("Primary Dram Size: 0x%x\n\n", static_cast<unsigned>(dramSize));
    if (!within(iram, iramSize, content) || !within(dram, dramSize, content) ||
        !within(dram, DramFieldsEnd, content)) {
        return FlashProvisioningTooLarge;
    }
    const uint32_t b = le16(image + dram + TableOffsetField);
    const uint64_t p = dram + b;
    flashLog("Supplied Provisioning Table At Address: 0x%x\n\n", static_cast<unsigned>(p));
    // The sum is unsigned, so a total below 0x680 wraps to a huge value. Only tableLength + b from
    // 0x680 to 0xE80 passes.
    if (static_cast<uint32_t>(tableLength + b - 0x680) > 0x800 || !within(p, tableLength - 2, content)) {
        return FlashProvisioningTooLarge;
    }
    std::memcpy(image + p, table, tableLength - 2);
    put16(image + dram + TableOffsetField, b + tableLength - 4);

    // The checks over what changed: sizes and IRAM CRC, DRAM CRC, header CRC, image CRC.
    put32(image + dram + SizesField, static_cast<uint32_t>(iramSize));
    put32(image + dram + SizesField + 4, static_cast<uint32_t>(dramSize));
    put16(image + dram + SizesField + 8, flashCrc16Continue(0, image + iram, iramSize));
    // The DRAM CRC field is cleared first, so wherever it falls inside the DRAM area the new CRC
    // covers 0 there rather than the old value.
    put16(image + dram + DramCrcField, 0);
    put16(image + dram + DramCrcField, flashCrc16Continue(0, image + dram, dramSize));
    // The header CRC chains the first 22 header bytes, the IRAM and the DRAM, so it must follow
    // the DRAM CRC update.
    uint16_t headerCrc = flashCrc16Continue(0, image + header, 22);
    headerCrc = flashCrc16Continue(headerCrc, image + iram, iramSize);
    headerCrc = flashCrc16Continue(headerCrc, image + dram, dramSize);
    put16(image + header + 22, headerCrc);
    // Computed last, over every change, and stored high byte first like the stored CRC read on
    // entry.
    const uint16_t imageCrc = flashCrc16(image, 0, content);
    image[content] = static_cast<uint8_t>(imageCrc >> 8);
    image[content + 1] = static_cast<uint8_t>(imageCrc);
    return 0;
}

int flashProvisionImage(FlashContext* context, uint32_t imageLength, uint8_t* image, uint32_t tableLength,
                        const uint8_t* table)
{
    if (int status = flashProvisionInsert(context->kind, imageLength, image, tableLength, table); status != 0) {
        return status;
    }
    return flashProgramImageFile(context, imageLength, image);
}

// The reads run in a chain: the first 32 bytes give the header address, the header gives the DRAM
// address, and 64 bytes at DRAM + 0x200 form the info block. Any failure skips the later reads,
// but the interface is always closed.
int flashReadImageInfo(FlashContext* context, FlashImageInfo* info)
{
    *info = FlashImageInfo{};
    flashInterfaceOpen(context, 1, 16);
    int status = flashIdentify(context, &info->type, &context->id);
    context->type = info->type;
    if (info->type == FlashTypeDcSlave || info->type == FlashTypeUnknown) {
        status = FlashTypeUnsupported;
    }
    uint8_t start[32];
    uint8_t header[32];
    uint8_t block[64];
    uint64_t h = 0;
    if (status == 0) {
        status = readAt(context, 0, sizeof start, start);
    }
    if (status == 0) {
        h = headerAddress(start);
        status = readAt(context, kindWithOffsetHeader(context->kind) ? h + 0x300 : h, sizeof header, header);
    }
    if (status == 0) {
        const uint64_t dram = le24(header + 10) + (kindWithOffsetHeader(context->kind) ? h : 0);
        status = readAt(context, dram + InfoBlock, sizeof block, block);
    }
    if (status == 0) {
        for (uint8_t byte : block) {
            // programmed is 1 when any byte of the block differs from 0xFF.
            info->programmed |= byte != 0xFF ? 1u : 0u;
        }
        // The first 61 bytes become text, terminated at index 61; byte 61 is copied separately.
        std::memcpy(info->text, block, 61);
        info->text[61] = '\0';
        info->byte62 = block[62];
        info->byte63 = block[63];
        info->byte61 = block[61];
    }
    flashInterfaceClose(context);
    return status;
}

int flashCheckNcbCrc(const uint8_t* record, size_t recordLength)
{
    // A record under 10 bytes returns 0 without logging.
    if (recordLength < 10) {
        return 0;
    }
    // The expected CRC is stored in bytes 0 and 1, low byte first; the CRC covers bytes 4 up to
    // end.
    const uint32_t expected = le16(record);
    // The end offset comes from the record: an end before byte 4 covers nothing, one past the record
    // stops at its end.
    size_t end = le16(record + 8);
    // An end of 2 becomes 4, which covers nothing; an end of 0x500 in a 0x100-byte record becomes
    // 0x100.
    end = end < 4 ? 4 : end > recordLength ? recordLength : end;
    const uint16_t computed = flashCrc16(record, 4, end);
    const bool equal = computed == expected;
    flashLog("%s CRC for NCB block inside image file (ncbCrc == 0x%X and crc16Calculated == 0x%X)\n",
             equal ? "Correct" : "Incorrect", expected, computed);
    return equal ? 1 : 0;
}
