// Page programming, the AT45 page size, verification against an image, and programming a whole image.
#include <cstdlib>
#include <cstring>

#include "flash_internal.h"

namespace {

// Bit 15 of the command register. flashProgram sets it after the closing transaction's data and
// format are in place, but only if it is not already set.
constexpr uint32_t StartBit = 0x8000;
// Bit 12 of the command register. flashProgramImage sets it before programming when interface CRC
// is asked for, and reads the CRC register afterwards.
constexpr uint32_t CrcEnableBit = 0x1000;
// Bits 8-10 of the format register hold the closing transaction's data byte count, which
// flashProgram rewrites to the tail length (1-4).
constexpr uint32_t DataBytesMask = 0x700;

// Keeps the high byte of the command word and puts the override's low byte in its place, so 0x8402
// with override 0x12 gives 0x8412. A negative override leaves the command unchanged.
uint16_t withOpcode(uint16_t command, int opcodeOverride)
{
    if (opcodeOverride < 0) {
        return command;
    }
    return static_cast<uint16_t>((command & 0xFF00) | (static_cast<uint32_t>(opcodeOverride) & 0xFF));
}

// Feeds one byte through the same table as flashCrc16, so a CRC built byte by byte here matches
// flashCrc16 over the same bytes.
uint16_t crcUpdate(uint16_t crc, uint8_t byte)
{
    return flashCrc16Continue(crc, &byte, 1);
}

// What verifying and programming an image check first: the image's CRC when one is expected, the
// chip's parameters, a usable page size, and an image that fits the chip.
int checkImage(FlashContext* context, uint32_t type, uint32_t count, const uint8_t* data, int32_t expectedCrc,
               FlashParameters* p)
{
    if (expectedCrc >= 0) {
        // expectedCrc is compared as an int, so a value above 0xFFFF can never match and gives
        // FlashImageCrcError.
        if (flashCrc16(data, 0, count) != expectedCrc) {
            return FlashImageCrcError;
        }
        flashLog("CRC check good on image file (0x%X)\n", static_cast<unsigned>(expectedCrc));
    }
    if (int status = flashGetParameters(context, type, p); status != 0) {
        return status;
    }
    if (!flashPageSizeUsable(p)) {
        return FlashTypeUnsupported;
    }
    // Only the reachable part of the chip counts: a chip larger than 16 MiB still limits the image
    // to 0x1000000 bytes.
    return count > flashReachableSize(p) ? FlashImageTooLarge : 0;
}

// What a verification notes while the flash streams past.
struct Compare {
    const uint8_t* expected;
    // Running CRC of the bytes compared so far. Once stopped is set, later bytes are left out of
    // it.
    uint16_t crc;
    // Set by any mismatch, whether or not the comparison stops.
    bool differ;
    // Set at a mismatch when stopOnFirst is true. Later bytes are then neither compared nor
    // logged, though the stream still delivers them.
    bool stopped;
    bool stopOnFirst;
    bool silent;
    // Offset, from the start of the read, of the first mismatching byte.
    uint32_t firstDifference;
};

// Sink for flashStream. Offsets are relative to the start of the read, so expected must hold at
// least as many bytes as are read.
void compareBytes(void* user, uint32_t offset, const uint8_t* bytes, uint32_t count)
{
    auto* c = static_cast<Compare*>(user);
    for (uint32_t i = 0; i < count && !c->stopped; ++i) {
        const uint32_t at = offset + i;
        if (bytes[i] != c->expected[at]) {
            if (!c->silent) {
                flashLog("  Mismatch on byte 0x%X: Read 0x%X - Should be: 0x%X\n", at, bytes[i], c->expected[at]);
            }
            if (!c->differ) {
                c->firstDifference = at;
            }
            c->differ = true;
            c->stopped = c->stopOnFirst;
        }
        c->crc = crcUpdate(c->crc, bytes[i]);
    }
}

// Progress hook for flashStream, called with each streamed word's index. It logs the byte count
// every 0x8000 words (0x20000 bytes) and skips word 0.
void verifyProgress(void*, uint32_t word)
{
    if (!flashQuiet && word != 0 && word % 0x8000 == 0) {
        flashLog("  Bytes: 0x%X\n", word * 4);
    }
}

// Any value of the variable other than "0" turns on stopping at the first mismatch; an unset
// variable leaves it off.
bool stopOnFirstMismatch()
{
    const char* value = std::getenv("KV_API_STOP_ON_FIRST_IMAGE_MISMATCH");
    return value != nullptr && std::strcmp(value, "0") != 0;
}

// The clock counts in 100 ns ticks, so dividing by 10 gives microseconds.
unsigned long microsecondsSince(uint64_t start)
{
    return static_cast<unsigned long>((flashClock100ns() - start) / 10);
}

}  // namespace

// An empty or reversed range (end <= start) has length 0, so the result is 0.
uint16_t flashCrc16(const uint8_t* data, size_t start, size_t end)
{
    return flashCrc16Continue(0, data + start, end > start ? end - start : 0);
}

uint16_t flashCrc16Continue(uint16_t start, const uint8_t* data, uint64_t length)
{
    // The 256-entry table is built once, on the first call. Each entry is its index in the top
    // byte, shifted through eight MSB-first steps of polynomial 0x1021.
    static const auto table = [] {
        struct Table {
            uint16_t entry[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) {
                crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
            }
            t.entry[i] = crc;
        }
        return t;
    }();
    uint16_t crc = start;
    for (uint64_t i = 0; i < length; ++i) {
        // One table step per byte: the CRC's top byte xored with the data byte picks an entry,
        // which is xored into the CRC shifted left by 8.
        crc = static_cast<uint16_t>(crc << 8 ^ table.entry[(crc >> 8 ^ data[i]) & 0xFF]);
    }
    return crc;
}

int flashProgram(FlashContext* context, const FlashParameters* parameters, int opcodeOverride,
                 uint32_t address, uint32_t count, const uint8_t* data, uint32_t* written)
{
    *written = 0;
    // A count of 0 skips the page check and the loop, so pageSize is never used as a divisor; only
    // the final ready wait runs.
    if (count != 0 && !flashPageSizeUsable(parameters)) {
        return FlashTypeUnsupported;
    }
    const uint32_t s = context->selector;
    const bool mac = flashKindHasInterface(context->kind);
    const uint16_t streamCommand = withOpcode(parameters->programStreamCommand, opcodeOverride);
    const uint16_t lastCommand = withOpcode(parameters->programLastCommand, opcodeOverride);
    const uint32_t pageSize = parameters->pageSize;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t pageStart = address + done;
        // Counts the bytes left before the next page boundary, so no transaction crosses a page.
        // With pageSize 256, pageStart 0x1F0 and 0x40 bytes to write, inPage is 16; those 16 go
        // here and the next page starts at 0x200 with 48.
        const uint32_t inPage = pageSize - pageStart % pageSize;
        const uint32_t pageBytes = inPage < count - done ? inPage : count - done;
        if (int status = flashWaitReady(context, parameters); status != FlashReady) {
            return status;
        }
        // AT45 types without a write enable skip it. Every other type gets the enable before each
        // page, after the ready wait.
        if (!flashTypeIsAt45NoEnable(parameters->type)) {
            flashProgramEnable(context, parameters);
            flashWaitIdle(context);
        }
        if (mac) {
            flashRegWrite(s, FlashRegFormat, parameters->programFormat);
            flashWriteAddress(context, pageStart);
        }
        const uint8_t* page = data + done;
        uint32_t sent = 0;
        // Loops only while more than 4 bytes remain, so the tail left for the closing transaction
        // is always 1-4 bytes. With 16 page bytes, three words go here and the tail is 4.
        for (; pageBytes - sent > 4; sent += 4) {
            if (mac) {
                // Bytes 2 and 3 go into bits 31:16 of the data register before bytes 0 and 1 go
                // into the low half. The command write then sends the word.
                flashRegWrite(s, FlashUpperHalf | FlashRegData, page[sent + 2] | page[sent + 3] << 8);
                flashRegWrite(s, FlashRegData, page[sent] | page[sent + 1] << 8);
                flashRegWrite(s, FlashRegCommand, streamCommand);
            }
            flashWaitIdle(context);
        }
        const uint32_t tail = pageBytes - sent;
        if (mac) {
            flashRegWrite(s, FlashRegCommand, lastCommand);
            // The tail is copied into a zeroed buffer, so a short tail sends 0 in its unused bytes
            // and nothing is read past the page.
            uint8_t last[4] = {0, 0, 0, 0};
            std::memcpy(last, page + sent, tail);
            // Only a tail of 3 or 4 bytes needs the upper half.
            if (tail > 2) {
                flashRegWrite(s, FlashUpperHalf | FlashRegData, last[2] | last[3] << 8);
            }
            flashRegWrite(s, FlashRegData, last[0] | last[1] << 8);
            // The format's data byte count is rewritten only if it differs from the tail; for
            // example, tail 2 clears bits 8-10 and sets 0x200.
            const uint32_t format = flashRegRead(s, FlashRegFormat) & 0xFFFF;
            if ((format & DataBytesMask) >> 8 != tail) {
                flashRegWrite(s, FlashRegFormat, (format & ~DataBytesMask) | tail << 8);
            }
            const uint32_t command = flashRegRead(s, FlashRegCommand) & 0xFFFF;
            if ((command & StartBit) == 0) {
                flashRegWrite(s, FlashRegCommand, command | StartBit);
            }
        }
        // Waits for the closing transaction to finish before the next page's ready poll.
        flashWaitIdle(context);
        done += pageBytes;
        // Progress is logged whenever the total written reaches a multiple of 0x20000 bytes.
        if (!flashQuiet && done % 0x20000 == 0) {
            flashLog("  Bytes: 0x%X\n", done);
        }
    }
    // The final ready wait lets the last page's programming finish before written is set. On
    // failure, written stays 0.
    if (int status = flashWaitReady(context, parameters); status != FlashReady) {
        return status;
    }
    *written = count;
    return 0;
}

int flashCheckWritten(FlashContext* context, const FlashParameters* parameters, uint32_t address,
                      uint32_t count, const uint8_t* data)
{
    if (count == 0) {
        return 0;
    }
    if (int status = flashWaitReady(context, parameters); status != FlashReady) {
        return status;
    }
    // Stops at the first mismatch and logs nothing. A mismatch gives FlashVerifyMismatch, while a
    // read failure's code passes through unchanged.
    Compare c{data, 0, false, false, true, true, 0};
    if (int status = flashStream(context, parameters, address, count, compareBytes, &c, nullptr); status != 0) {
        return status;
    }
    return c.differ ? FlashVerifyMismatch : 0;
}

int flashAt45PageSizeCheck(FlashContext* context, const FlashParameters* parameters)
{
    uint32_t status = 0;
    if (int s = flashReadStatus(context, parameters->readStatusCommand, parameters->readStatusFormat, &status); s != 0) {
        return s;
    }
    // A set bit 0 in the status means the page size is already a power of two.
    return (status & 1) != 0 ? 0 : FlashPageSizeNotPowerOfTwo;
}

// Returns FlashPowerCycleNeeded even on success. flashProgramImage turns that into 0 for every
// type except FlashTypeAt45db041d.
int flashAt45PageSizeSet(FlashContext* context, const FlashParameters* parameters)
{
    const uint32_t address = 0x2A80A6;   // 3D 2A 80 A6 on the wire
    if (int s = flashIssueCommand(context, parameters, parameters->pageSizeCommand, parameters->pageSizeFormat,
                                  &address);
        s != 0) {
        return s;
    }
    if (!flashQuiet) {
        flashLog("Device page size is now set to 256 /512 bytes\n");
    }
    if (parameters->type == FlashTypeAt45db041d) {
        flashLog("  - complete this operation by cycling the FLASH power supply\n");
    }
    return FlashPowerCycleNeeded;
}

int flashVerify(FlashContext* context, uint32_t type, uint32_t count, const uint8_t* data, int32_t expectedCrc,
                int silent)
{
    // An empty image is reported as verified without reading the chip or its parameters.
    if (count == 0) {
        return 0;
    }
    const bool stopOnFirst = stopOnFirstMismatch();
    FlashParameters p;
    if (int status = checkImage(context, type, count, data, expectedCrc, &p); status != 0) {
        return status;
    }
    if (!flashQuiet) {
        flashLog("\nStarting read of FLASH data\n");
    }
    if (int status = flashWaitReady(context, &p); status != FlashReady) {
        return status;
    }
    const uint64_t start = flashClock100ns();
    Compare c{data, 0, false, false, stopOnFirst, silent != 0, 0};
    // The whole image is read back from address 0 in one stream, with progress logging.
    if (int status = flashStream(context, &p, 0, count, compareBytes, &c, verifyProgress); status != 0) {
        return status;
    }
    // With stop-on-first set, a mismatch ends here, before the CRC comparison and the timing log.
    if (c.stopped) {
        return FlashVerifyMismatch;
    }
    if (!flashQuiet) {
        if (count % 0x20000 == 0) {
            flashLog("  Bytes: 0x%X\n", count);
        }
        flashLog("Read duration %lu us\n", microsecondsSince(start));
    }
    // The read CRC is compared with expectedCrc when one is given, otherwise with the image's own
    // CRC. Both cover all count bytes when the comparison did not stop.
    const uint16_t wanted = expectedCrc >= 0 ? static_cast<uint16_t>(expectedCrc) : flashCrc16(data, 0, count);
    if (c.crc != wanted) {
        return FlashVerifyMismatch;
    }
    // Matching CRCs do not prove the bytes are equal, so any mismatch seen byte by byte still
    // fails.
    if (c.differ) {
        if (!flashQuiet) {
            flashLog("(CRC 0x%X) is OK but images differ\n", c.crc);
        }
        return FlashVerifyMismatch;
    }
    if (!flashQuiet) {
        flashLog("OK (CRC 0x%X)\n", c.crc);
    }
    return 0;
}

int flashProgramImage(FlashContext* context, uint32_t type, uint32_t count, const uint8_t* data,
                      int32_t expectedCrc, int verifyAfter, int silent, int interfaceCrc)
{
    FlashParameters p;
    if (int status = checkImage(context, type, count, data, expectedCrc, &p); status != 0) {
        return status;
    }
    // AT45 types without a write enable are switched to power-of-two pages before the erase.
    // FlashTypeAt45db041d then stops with FlashPowerCycleNeeded; other types carry on.
    if (flashTypeIsAt45NoEnable(type)) {
        int status = flashAt45PageSizeCheck(context, &p);
        if (status == FlashPageSizeNotPowerOfTwo) {
            if (!flashQuiet) {
                flashLog("Device page size is set to 264 /528 bytes\n  - setting page size to 256 /512bytes\n");
            }
            status = flashAt45PageSizeSet(context, &p);
            if (status == FlashPowerCycleNeeded && type != FlashTypeAt45db041d) {
                status = 0;
            }
        }
        if (status != 0) {
            return status;
        }
    }
    // The whole chip is erased, and the image is then written from address 0.
    if (int status = flashChipErase(context, &p); status != 0) {
        return status;
    }
    const uint32_t s = context->selector;
    // The interface CRC is enabled only for kinds that have an interface, and bit 12 is written
    // only if it is not already set.
    if (interfaceCrc && flashKindHasInterface(context->kind)) {
        const uint32_t command = flashRegRead(s, FlashRegCommand) & 0xFFFF;
        if ((command & CrcEnableBit) == 0) {
            flashRegWrite(s, FlashRegCommand, command | CrcEnableBit);
        }
    }
    if (!flashQuiet) {
        flashLog("Bytes in file 0x%X\n", count);
    }
    const uint64_t start = flashClock100ns();
    uint32_t written = 0;
    if (int status = flashProgram(context, &p, -1, 0, count, data, &written); status != 0) {
        return status;
    }
    if (!flashQuiet) {
        flashLog("Program duration %lu us\n", microsecondsSince(start));
    }
    // The comparison is only logged and does not change the return value. Without an interface,
    // mailBoxCrc is 0.
    if (interfaceCrc) {
        const uint32_t mailBoxCrc = flashKindHasInterface(context->kind) ? flashRegRead(s, FlashRegCrc) & 0xFFFF : 0;
        // The interface sums each 32-bit word from its high byte down.
        uint16_t crc = 0;
        // Only whole 32-bit words count, each fed from byte 3 down to byte 0. For a count of 10,
        // the last 2 bytes are left out.
        for (uint32_t w = 0; w + 4 <= count; w += 4) {
            for (int b = 3; b >= 0; --b) {
                crc = crcUpdate(crc, data[w + static_cast<uint32_t>(b)]);
            }
        }
        if (!flashQuiet) {
            flashLog("%s CRC for loaded flash image (mailBoxCrc == 0x%X and crc16Calculated == 0x%X)\n",
                     mailBoxCrc == crc ? "Correct" : "Incorrect", mailBoxCrc, crc);
        }
    }
    // Verification runs checkImage again, so the parameters are read again and any expected CRC is
    // checked a second time.
    if (!verifyAfter) {
        return 0;
    }
    flashLog("Verifying the flash image\n");
    return flashVerify(context, type, count, data, expectedCrc, silent);
}
