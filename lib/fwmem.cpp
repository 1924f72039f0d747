// Firmware memory through the FW memory mailbox. The mailbox advances its dword address after each
// operation, and that advance is how completion is seen.
#include <cstdio>

#include "kv/fwmem.h"
#include "kv/regmap.h"
#include "kv/status.h"

namespace {

// An operation counts as failed after 8 address reads, with no delay between them.
constexpr uint32_t MailboxPolls = 8;

uint32_t byteOf(uint32_t dword, uint32_t index) { return (dword >> (8 * index)) & 0xFFu; }

uint32_t withByte(uint32_t dword, uint32_t index, uint8_t byte)
{
    const uint32_t shift = 8 * index;
    return (dword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

// One mailbox operation on the dword the address register points at; 0 or 1 (not completed).
int execute(DeviceHandle* handle, uint32_t dwordByteAddress)
{
    glbFwMailboxExecuteSet(handle, 1);
    // A completed operation advances the address register to the next dword, so completion is
    // detected by waiting for the address of dwordByteAddress + 4.
    return fwMailboxWaitDone(handle, dwordByteAddress + 4);
}

// Reads the dword at the mailbox's current address and points the mailbox back at it for a write.
int readForMerge(DeviceHandle* handle, uint32_t dwordByteAddress, uint32_t addressField, uint32_t* dword)
{
    // With the write flag cleared, the execute reads.
    glbFwMailboxWriteSet(handle, 0);
    if (execute(handle, dwordByteAddress) != 0) {
        return StatusMailbox;
    }
    *dword = glbFwMailboxDataGet(handle);
    // The read has advanced the address, so it is set back to addressField in write mode. The
    // caller's writeDword then stores to the same dword.
    glbFwMailboxWriteSet(handle, 1);
    glbFwMailboxAddressSet(handle, addressField);
    return StatusOk;
}

// Assumes the mailbox is already in write mode and points at this dword.
int writeDword(DeviceHandle* handle, uint32_t dwordByteAddress, uint32_t dword)
{
    glbFwMailboxDataSet(handle, dword);
    return execute(handle, dwordByteAddress) != 0 ? StatusMailbox : StatusOk;
}

}  // namespace

int fwMailboxWaitDone(DeviceHandle* handle, uint32_t nextByteAddress)
{
    for (uint32_t i = 0; i < MailboxPolls; ++i) {
        // The register holds a dword address. For example, after an operation on 0x1FB10000 it
        // must read 0x7EC4001, which is 0x1FB10004 >> 2.
        if (glbFwMailboxAddressGet(handle) == nextByteAddress >> 2) {
            return 0;
        }
    }
    std::printf("Error: HW error while executing mailbox operation\n");
    return 1;
}

int fwMemRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length)
{
    glbFwMailboxWriteSet(handle, 0);
    // The start is set only once. Each execute advances to the next dword, so the reads walk
    // consecutive dwords without re-addressing.
    glbFwMailboxAddressSet(handle, address >> 2);
    uint32_t dword = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t p = address + i;
        if (p % 4 == 0 || i == 0) {
            if (execute(handle, p & ~3u) != 0) {
                return StatusMailbox;
            }
            dword = glbFwMailboxDataGet(handle);
        }
        buffer[i] = static_cast<uint8_t>(byteOf(dword, p % 4));
    }
    return StatusOk;
}

int fwMemWrite(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t length)
{
    glbFwMailboxWriteSet(handle, 1);
    glbFwMailboxAddressSet(handle, address >> 2);
    uint32_t done = 0;
    uint32_t p = address;
    if (address % 4 != 0) {
        const uint32_t base = address & ~3u;
        uint32_t dword = 0;
        // address >> 2 is the start dword, and readForMerge restores it after its read has
        // advanced the address.
        if (readForMerge(handle, base, address >> 2, &dword) != StatusOk) {
            return StatusMailbox;
        }
        for (uint32_t b = address % 4; b < 4 && done < length; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        if (writeDword(handle, base, dword) != StatusOk) {
            return StatusMailbox;
        }
        p = base + 4;
    }
    for (; length - done >= 4; done += 4, p += 4) {
        // The bytes are assembled little-endian, so data[done] becomes the low byte.
        const uint32_t dword = static_cast<uint32_t>(data[done]) | static_cast<uint32_t>(data[done + 1]) << 8 |
                               static_cast<uint32_t>(data[done + 2]) << 16 | static_cast<uint32_t>(data[done + 3]) << 24;
        if (writeDword(handle, p, dword) != StatusOk) {
            return StatusMailbox;
        }
    }
    if (done < length) {
        // After the earlier writes, the register already points at p's dword. It is saved so that
        // readForMerge can restore it once its read has advanced it.
        const uint32_t kept = glbFwMailboxAddressGet(handle);
        uint32_t dword = 0;
        if (readForMerge(handle, p, kept, &dword) != StatusOk) {
            return StatusMailbox;
        }
        for (uint32_t b = 0; done < length; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        if (writeDword(handle, p, dword) != StatusOk) {
            return StatusMailbox;
        }
    }
    return StatusOk;
}
