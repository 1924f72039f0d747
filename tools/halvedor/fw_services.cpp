// The firmware-side services: the firmware-memory mailbox under hardware semaphore 2, the MAC
// firmware buffer that the firmware announces in 0x320-0x330, and the request handshake through
// 0x328/0x32C raised by 0x404 bit 1.
#include <cstdio>
#include <vector>

#include "kv/hwsem.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"
#include "services.h"

namespace {

constexpr uint32_t RamSemaphore = 2;
// The number of address reads per dword before giving up, with no pause between reads.
constexpr uint32_t MailboxPolls = 8;
// Expected addresses are compared within these 30 bits, so a count that runs past 30 bits wraps to
// 0.
constexpr uint32_t AddressField = 0x3FFFFFFFu;   // 0x208 bits 31:2, a dword address

constexpr uint32_t BufferAddress = 0x320;
constexpr uint32_t BufferStatus = 0x324;
constexpr uint32_t BufferWaiting = 0x330;
constexpr uint32_t BufferCleared = 0x344;
constexpr uint32_t RequestValueB = 0x328;
constexpr uint32_t RequestValueA = 0x32C;
constexpr uint32_t RequestTaken = 1u << 30;
constexpr uint32_t RequestRaise = 0x404;
// Just under one second of busy polling.
constexpr uint64_t RequestBudgetUs = 999999;

// Moves count dwords through the mailbox; the semaphore is the caller's.
int transfer(DeviceHandle* handle, uint32_t address, uint32_t* read, const uint32_t* write, uint32_t count)
{
    // Direction and start address are set once, and each dword's completion is judged by the
    // address moving on by one. The byte address is given as a dword address, so its low two bits
    // are dropped.
    glbFwMailboxWriteSet(handle, write != nullptr ? 1 : 0);
    glbFwMailboxAddressSet(handle, address >> 2);
    for (uint32_t k = 0; k < count; ++k) {
        if (write != nullptr) {
            glbFwMailboxDataSet(handle, write[k]);
        }
        glbFwMailboxExecuteSet(handle, 1);
        // The mailbox says an operation is done by moving on to the next dword.
        const uint32_t expected = static_cast<uint32_t>((uint64_t{address} / 4 + k + 1) & AddressField);
        uint32_t shown = 0;
        uint32_t polls = 0;
        do {
            shown = glbFwMailboxAddressGet(handle);
        } while (shown != expected && ++polls < MailboxPolls);
        if (shown != expected) {
            std::printf("Error: Couldn't get mailbox data, expected address = 0x%08x, current = 0x%08x\n",
                        expected >> 2, shown >> 2);
            // Stops at the first dword that does not complete. Dwords before it were already
            // moved, and later read slots are left as they were.
            return ServiceFailed;
        }
        if (read != nullptr) {
            read[k] = glbFwMailboxDataGet(handle);
        }
    }
    return StatusOk;
}

}  // namespace

int fwMemReadOld(DeviceHandle* handle, uint32_t address, uint32_t* dwords, uint32_t count)
{
    // The semaphore is held for the whole transfer and released whatever the transfer returns. On
    // an acquire failure the mailbox is not touched.
    int status = semAcquire(handle, RamSemaphore);
    if (status != StatusOk) {
        std::printf("Couldn't acquire RAM semaphore for read (address %#x, dword count %d)\n", address,
                    static_cast<int>(count));
        std::printf("Power cycle setup, or release RAM semaphore: writereg 0x3A8 0x1\n");
        return status;
    }
    status = transfer(handle, address, dwords, nullptr, count);
    semRelease(handle, RamSemaphore);
    return status;
}

int fwMemWriteOld(DeviceHandle* handle, uint32_t address, const uint32_t* dwords, uint32_t count)
{
    int status = semAcquire(handle, RamSemaphore);
    if (status != StatusOk) {
        std::printf("Couldn't acquire RAM semaphore for write (address %#x)\n", address);
        std::printf("Power cycle setup, or release RAM semaphore: writereg 0x3A8 0x1\n");
        return status;
    }
    status = transfer(handle, address, nullptr, dwords, count);
    semRelease(handle, RamSemaphore);
    return status;
}

// A two-call handshake on 0x324: the first call asks for data, and a later call, once the high
// byte is set, copies the data out and clears the status. *count is 0 on every failure; *overflow
// is set only when data is ready.
int macFwBufferReadOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count, uint32_t* overflow)
{
    *count = 0;
    const uint32_t state = macRegRead(handle, BufferStatus);
    if ((state & 0xFF00u) == 0) {
        if ((state & 0xFFu) != 0) {
            return ServiceFailed;   // asked for, not ready yet
        }
        // Nothing asked for yet: ask, and let a later call collect the data.
        macRegWrite(handle, BufferCleared, 0);
        macRegWrite(handle, BufferStatus, 1);
        return ServiceFailed;
    }
    *overflow = (state >> 9) & 1u;
    const uint32_t address = macRegRead(handle, BufferAddress) & 0x7FFFFFFFu;
    const uint32_t waiting = macRegRead(handle, BufferWaiting);
    uint32_t taken = 0;
    if (waiting != 0) {
        // Whole dwords: the waiting bytes rounded up, at most the limit rounded down.
        const uint64_t rounded = ((uint64_t{waiting} - 1) & ~uint64_t{3}) + 4;
        const uint32_t n = static_cast<uint32_t>(rounded < (limit & ~3u) ? rounded : (limit & ~3u));
        std::vector<uint32_t> dwords(n / 4);
        // A limit below 4 gives n = 0, so there is no read and nothing is taken.
        if (n != 0 && fwMemReadOld(handle, address, dwords.data(), n / 4) != StatusOk) {
            // Returns before the status is cleared, so a later call finds the same data ready and
            // reads it again.
            return ServiceFailed;
        }
        for (uint32_t at = 0; at < n; ++at) {
            buffer[at] = static_cast<uint8_t>(dwords[at / 4] >> (8 * (at % 4)));
        }
        // Bytes copied beyond waiting are padding: waiting 5 copies 8 bytes but takes only 5.
        taken = waiting > n ? n : waiting;
    }
    *count = taken;
    // Whatever was not taken stays counted; for example, waiting 5000 with limit 4096 leaves 904.
    macRegWrite(handle, BufferWaiting, waiting - taken);
    macRegWrite(handle, BufferStatus, 0);
    return StatusOk;
}

// Value B is written before value A, then the request is raised. The firmware taking it shows as
// bit 30 of 0x32C.
int macFwRequestOld(DeviceHandle* handle, uint32_t valueA, uint32_t valueB)
{
    macRegWrite(handle, RequestValueB, valueB);
    macRegWrite(handle, RequestValueA, valueA);
    macBitWrite(handle, RequestRaise, 0x2u, 1, 1);
    const uint64_t start = timeNowUs();
    while ((macRegRead(handle, RequestValueA) & RequestTaken) == 0) {
        // Busy-waits with no pause. On time-out the values stay written and the raise bit is not
        // cleared here.
        if (timeNowUs() - start > RequestBudgetUs) {
            return ServiceFailed;
        }
    }
    return StatusOk;
}
