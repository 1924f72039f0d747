// The data requests of the boot ROM and the MAC firmware: their kind, and serving one fragment of a
// host buffer through the data window.
#include <cstdio>

#include "hostboot/hostboot.h"
#include "kv/fwshared.h"
#include "kv/regaccess.h"
#include "kv/regspec.h"
#include "kv/status.h"

namespace {

// Written 1 before the data, while Doorbell is written 1 only after the data is in DataWindow.
constexpr uint32_t RequestServed = 0x0F08;
constexpr uint32_t DataWindow = 0x10000;
constexpr uint32_t Doorbell = 0x0E00;
// A request longer than this is classified as unknown, whatever its offset.
constexpr uint32_t MaxRequestDwords = 4096;

}  // namespace

// Offsets are dword offsets: 0-0x7FFFF is image data, 0x100000-0x17FFFF is ITI and
// 0x80000000-0x8007FFFF is command data. For example, offset 0x100010 with length 16 is ITI, while
// offset 0x80000 is unknown and gets its message here, so callers return without printing another.
HostbootRequestType hostbootClassifyRequest(uint32_t offset, uint32_t length)
{
    if (length <= MaxRequestDwords) {
        if (offset <= 0x7FFFF) {
            return HostbootRequestImage;
        }
        if (offset >= 0x80000000u && offset <= 0x8007FFFFu) {
            return HostbootRequestCommand;
        }
        if (offset >= 0x100000 && offset <= 0x17FFFF) {
            return HostbootRequestIti;
        }
    }
    std::printf("Error: Unrecognized RBL / FW data request. Offset: 0x%08X, Length: 0x%08X\n", offset, length);
    return HostbootRequestUnknown;
}

// The value is traced at verbosity 2, after the register access.
uint32_t hostbootRegRead(DeviceHandle* handle, uint32_t address, int verbosity)
{
    const uint32_t value = macRegRead(handle, address);
    if (verbosity >= 2) {
        macRegPrintStdout(address, value);
    }
    return value;
}

void hostbootRegWrite(DeviceHandle* handle, uint32_t address, uint32_t value, int verbosity)
{
    macRegWrite(handle, address, value);
    if (verbosity >= 2) {
        macRegPrintWritten(address, value);
    }
}

int hostbootServeFragment(DeviceHandle* handle, const uint8_t* data, uint32_t dataLength, uint32_t offset,
                          uint32_t length, HostbootRequestType type, int verbosity)
{
    const uint32_t end = offset + length;
    if (verbosity >= 2) {
        std::printf("Request for fragment 0x%08x:0x%08x\n", offset, end);
    }
    // The low 19 bits of the dword offset address all three kinds of data.
    const uint64_t position = uint64_t{offset & 0x7FFFFu} * 4;
    // For example, ITI offset 0x100010 keeps 0x10, which is byte 64. A 64-byte buffer is then
    // already passed, and the request fails.
    if (data == nullptr || position >= dataLength) {
        const char* what = type == HostbootRequestCommand ? "command data"
                           : type == HostbootRequestIti   ? "Init-Time Instructions data"
                                                          : "image data";
        std::printf("Error: Requested fragment (0x%08x:0x%08x) is beyond %s\n", offset, end, what);
        return StatusDataError;
    }
    // Whole dwords only: the 1-3 bytes after the last whole dword of a buffer are never sent.
    const uint64_t dwordsLeft = (dataLength - position) / 4;
    // A short tail is sent as is: a 70-byte buffer at position 64 has (70 - 64) / 4 = 1 dword
    // left, so a request for 16 dwords gets 4 bytes.
    const uint64_t dwords = length < dwordsLeft ? length : dwordsLeft;
    // The ack and data go out before the doorbell, and command data skips the firmware agent's
    // acknowledgement.
    macRegWrite(handle, RequestServed, 1);
    if (type == HostbootRequestImage || type == HostbootRequestIti) {
        fwAgentAckWrite(handle, offset, length);
    }
    macMemWrite(handle, DataWindow, static_cast<uint32_t>(dwords * 4), data + position);
    macRegWrite(handle, Doorbell, 1);
    return StatusOk;
}

// Bit 0 of 0x0F00 is the same pending bit that hostbootWaitBoot reads.
int hostbootRequestPending(DeviceHandle* handle) { return (macRegRead(handle, 0x0F00) & 1u) != 0 ? 1 : 0; }

// Serves at most one request and returns 0 when none is pending, so callers can poll it. A request
// of another kind than expected fails without being served.
int hostbootServeExpected(DeviceHandle* handle, const uint8_t* data, uint32_t dataLength,
                          HostbootRequestType expected, int verbosity)
{
    if (hostbootRequestPending(handle) == 0) {
        return StatusOk;
    }
    const uint32_t offset = macRegRead(handle, 0x0328);
    const uint32_t length = macRegRead(handle, 0x032C);
    const HostbootRequestType type = hostbootClassifyRequest(offset, length);
    if (type == HostbootRequestUnknown) {
        return StatusFwNotStarted;
    }
    if (type != expected) {
        std::printf("Error: Unexpected RBL / FW data request type. Offset: 0x%08X, Length: 0x%08X\n", offset, length);
        return StatusFwNotStarted;
    }
    return hostbootServeFragment(handle, data, dataLength, offset, length, type, verbosity);
}
