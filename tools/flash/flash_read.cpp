// The streamed read: four bytes per command with the transfer kept open (the continue bit), and the
// last one to four bytes in a closing transaction.
#include <cstring>

#include "flash_internal.h"

namespace {

// Bit 10 of the command register keeps the transfer open between streamed words. It is cleared
// before the closing transaction once any words were streamed.
constexpr uint32_t ContinueBit = 0x400;
// Bit 15 of the command register, set last to launch the closing transaction.
constexpr uint32_t StartBit = 0x8000;

// Copies each chunk to buffer + offset, with the buffer passed as user.
void intoBuffer(void* user, uint32_t offset, const uint8_t* bytes, uint32_t count)
{
    std::memcpy(static_cast<uint8_t*>(user) + offset, bytes, count);
}

struct PageProgress {
    uint32_t wordsPerPage;
};

// Logs the page number whenever the word index is a multiple of the words per page. A page size
// under 4 gives 0 words per page, and nothing is printed.
void printPage(void* user, uint32_t word)
{
    const uint32_t perPage = static_cast<PageProgress*>(user)->wordsPerPage;
    if (perPage != 0 && word % perPage == 0) {
        flashLog("Page 0x%04X\n", word / perPage);
    }
}

// Splits a register value low byte first, so out[0] holds bits 7:0.
void bytesOf(uint32_t value, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Caps chipSize at FlashAddressLimit (0x1000000).
uint64_t flashReachableSize(const FlashParameters* parameters)
{
    return parameters->chipSize < FlashAddressLimit ? parameters->chipSize : FlashAddressLimit;
}

int flashStream(FlashContext* context, const FlashParameters* parameters, uint32_t address, uint32_t size,
                FlashStreamSink sink, void* user, void (*progress)(void* user, uint32_t word))
{
    const uint32_t s = context->selector;
    const bool mac = flashKindHasInterface(context->kind);
    if (mac) {
        flashRegWrite(s, FlashRegFormat, parameters->streamFormat);
        flashWriteAddress(context, address);
    }
    // The number of words streamed with the continue bit, so the tail is 1-4 bytes. For size 10,
    // words is 2 (8 bytes) and the tail is 2; for size 4, words is 0 and the closing transaction
    // reads all 4. Size 0 would wrap around, so callers must pass more than 0.
    const uint32_t words = (size - 1) / 4;
    uint8_t bytes[4];
    for (uint32_t i = 0; i < words; ++i) {
        if (progress != nullptr) {
            progress(user, i);
        }
        if (mac) {
            flashRegWrite(s, FlashRegCommand, parameters->readStreamCommand);
        }
        flashWaitIdle(context);
        bytesOf(flashRead32(context, FlashRegData), bytes);
        sink(user, 4 * i, bytes, 4);
    }
    if (mac) {
        // After streamed words, only the continue bit is cleared. With none, readCommand is
        // written with bit 15 clear, so the start bit below is what launches it.
        if (words > 0) {
            const uint32_t command = flashRegRead(s, FlashRegCommand) & 0xFFFF;
            if ((command & ContinueBit) != 0) {
                flashRegWrite(s, FlashRegCommand, command & ~ContinueBit);
            }
        } else {
            flashRegWrite(s, FlashRegCommand, parameters->readCommand & 0x7FFF);
        }
        // The tail's address, just past the streamed bytes.
        flashWriteAddress(context, address + 4 * words);
        const uint32_t command = flashRegRead(s, FlashRegCommand) & 0xFFFF;
        if ((command & StartBit) == 0) {
            flashRegWrite(s, FlashRegCommand, command | StartBit);
        }
    }
    // Only the closing transaction's idle wait is checked. A timeout returns 203 before the sink
    // receives the tail.
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    bytesOf(flashRead32(context, FlashRegData), bytes);
    sink(user, 4 * words, bytes, size - 4 * words);
    return 0;
}

int flashRead(FlashContext* context, uint32_t type, uint32_t address, uint32_t size, uint8_t* buffer,
              uint32_t* done, int quiet)
{
    *done = 0;
    if (size == 0) {
        return 0;
    }
    FlashParameters p;
    if (flashGetParameters(context, type, &p) == FlashTypeUnsupported) {
        return FlashTypeUnsupported;
    }
    if (!quiet) {
        flashLog("\nStarting read of FLASH data\n");
    }
    if (int status = flashWaitReady(context, &p); status != FlashReady) {
        return status;
    }
    const uint64_t start = flashClock100ns();
    // Words per page, used by the page progress log, which runs only when not quiet.
    PageProgress pages{p.pageSize / 4u};
    int status;
    if (quiet) {
        status = flashStream(context, &p, address, size, intoBuffer, buffer, nullptr);
    } else {
        // The page lines need the page size; the buffer rides along behind it.
        struct Both {
            PageProgress pages;
            uint8_t* buffer;
        } both{pages, buffer};
        // The lambdas capture nothing, so they convert to the plain function pointers flashStream
        // takes; both the buffer and the page size travel through user instead.
        status = flashStream(
            context, &p, address, size,
            [](void* user, uint32_t offset, const uint8_t* bytes, uint32_t count) {
                intoBuffer(static_cast<Both*>(user)->buffer, offset, bytes, count);
            },
            &both, [](void* user, uint32_t word) { printPage(&static_cast<Both*>(user)->pages, word); });
    }
    if (status != 0) {
        return status;
    }
    if (!quiet) {
        flashLog("Read duration %lu us\n", static_cast<unsigned long>((flashClock100ns() - start) / 10));
    }
    *done = size;
    return 0;
}

int flashReadRange(FlashContext* context, uint32_t address, uint32_t size, uint8_t* buffer)
{
    // Opens the interface, identifies the chip into context->type and context->id, then reads with
    // logging. The interface is closed whatever the status.
    flashInterfaceOpen(context, 1, 16);
    int status = flashIdentify(context, &context->type, &context->id);
    if (status == 0) {
        uint32_t done = 0;
        status = flashRead(context, context->type, address, size, buffer, &done, 0);
    }
    flashInterfaceClose(context);
    return status;
}
