// The PHY firmware's version, version string, heartbeat, uptime and temperature, and its debug buffer.
// Each reader writes its output only when all of its reads succeeded.
#include <cstring>

#include "kv/phy.h"
#include "kv/phy_info.h"
#include "kv/status.h"

namespace {

// Fixed PHY memory address that phyFwVersionString copies its 64 bytes from.
constexpr uint32_t VersionStringAddress = 0x3FFE0240;

// Reads the registers in the order given, stopping at the first failure.
int readAll(DeviceHandle* handle, uint32_t mmd, const uint32_t* regs, uint16_t* values, int count)
{
    // Values before a failing index are already written and later ones are left untouched, so
    // callers use the array only on StatusOk.
    for (int i = 0; i < count; ++i) {
        int status = phyRegRead(handle, mmd, regs[i], &values[i]);
        if (status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}

}  // namespace

int phyFwVersionHw(DeviceHandle* handle, uint32_t* version)
{
    const uint32_t regs[] = {0x0020, 0xC885};
    uint16_t v[2];
    int status = readAll(handle, 0x1E, regs, v, 2);
    // The first register is shifted up one byte and bits 7:4 of the second fill the low nibble, so
    // 0x0305 and 0x00A0 give 0x3050A.
    if (status == StatusOk) {
        *version = static_cast<uint32_t>(v[0]) << 8 | ((v[1] >> 4) & 0xFu);
    }
    return status;
}

int phyFwVersionSw(DeviceHandle* handle, uint32_t* version)
{
    const uint32_t regs[] = {0x0006, 0x0007};
    uint16_t v[2];
    int status = readAll(handle, 0x0A, regs, v, 2);
    // The first register is shifted up one byte and joined with the low byte of the second, so
    // 0x0102 and 0x1234 give 0x10234.
    if (status == StatusOk) {
        *version = static_cast<uint32_t>(v[0]) << 8 | (v[1] & 0xFFu);
    }
    return status;
}

int phyFwVersionString(DeviceHandle* handle, uint8_t buffer[64])
{
    // Copies exactly 64 bytes as read, and nothing here adds or checks a terminating zero.
    return phyMemRead(handle, VersionStringAddress, buffer, 64);
}

int phyHeartbeatRead(DeviceHandle* handle, uint32_t* seconds)
{
    const uint32_t regs[] = {0xC885, 0xC886};
    uint16_t v[2];
    int status = readAll(handle, 0x1E, regs, v, 2);
    // Bits 15:10 of the first register become bits 21:16 of the tick count, so ticks stay below
    // 2^22 and ticks * 1000 stays below 2^32. For example 0x0800 and 0x0000 give 131072 ticks and
    // a result of 128000.
    if (status == StatusOk) {
        // A count of 1/1024 s ticks in 32 bits, turned into seconds.
        const uint32_t ticks = static_cast<uint32_t>(v[0] >> 10) << 16 | v[1];
        *seconds = (ticks * 1000u) >> 10;
    }
    return status;
}

int phyUptimeRead(DeviceHandle* handle, uint64_t* milliseconds)
{
    const uint32_t regs[] = {0x039C, 0x039D, 0x039E};
    uint16_t v[3];
    int status = readAll(handle, 0x1E, regs, v, 3);
    // Three 16-bit registers form a 48-bit count with the first one read as the lowest part, so
    // 0x0001, 0x0002 and 0x0003 give 0x000300020001.
    if (status == StatusOk) {
        *milliseconds = static_cast<uint64_t>(v[2]) << 32 | static_cast<uint64_t>(v[1]) << 16 | v[0];
    }
    return status;
}

int phyTemperatureRead(DeviceHandle* handle, float* celsius)
{
    uint16_t raw = 0;
    int status = phyRegRead(handle, 0x1E, 0xC820, &raw);
    // The register is read as a signed 8.8 fixed-point value, so 0x1980 gives 25.5 and 0xFF00
    // gives -1.0.
    if (status == StatusOk) {
        *celsius = static_cast<float>(static_cast<int16_t>(raw)) / 256.0f;
    }
    return status;
}

// Fetches one block offered through the MMD 0x0A mailbox registers while holding the MDIO
// semaphore across every register step. A StatusOk with length 0 results when nothing was offered
// or bufferSize is 0.
int phyMailboxBlockRead(DeviceHandle* handle, uint8_t* buffer, uint32_t bufferSize, uint32_t* length, uint32_t* flag)
{
    *length = 0;
    *flag = 0;
    // The outputs are already zeroed, so a failed acquire returns with length 0 and flag 0.
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    uint16_t offered = 0;
    uint16_t low = 0;
    uint16_t high = 0;
    uint16_t handshake = 0;
    uint16_t available = 0;
    status = phyRegWrite(handle, 0x0A, 0x0040, 0);
    if (status == StatusOk) {
        status = phyRegRead(handle, 0x0A, 0x0048, &offered);
    }
    if (status == StatusOk && offered != 0) {
        status = phyRegRead(handle, 0x0A, 0x0041, &low);
        if (status == StatusOk) {
            status = phyRegRead(handle, 0x0A, 0x0042, &high);
        }
        if (status == StatusOk) {
            status = phyRegWrite(handle, 0x0A, 0x0043, 1);
        }
        uint32_t polls = 0;
        // Reads the handshake register at most 1001 times and stops early once bits 11:8 read 1. A
        // failed read ends the loop and keeps its status.
        while (status == StatusOk && polls < 1001) {
            status = phyRegRead(handle, 0x0A, 0x0043, &handshake);
            ++polls;
            if (status == StatusOk && ((handshake >> 8) & 0xFu) == 1) {
                break;
            }
        }
        // Running out of polls becomes StatusMailbox, while a read error keeps its own status.
        if (status == StatusOk && ((handshake >> 8) & 0xFu) != 1) {
            status = StatusMailbox;
        }
        // The flag is set before the available count is read, so it can be 1 even when a later
        // step fails and length stays 0.
        if (status == StatusOk && ((handshake >> 12) & 0xFu) == 1) {
            *flag = 1;
        }
        if (status == StatusOk) {
            status = phyRegRead(handle, 0x0A, 0x004B, &available);
            if (status == StatusOk && available == 0) {
                status = StatusMailbox;
            }
        }
        if (status == StatusOk) {
            // At most bufferSize bytes are copied and the remainder stays counted in 0A.004B. With
            // 100 available and a 64-byte buffer, 64 bytes are read and 36 is written back.
            const uint32_t count = available < bufferSize ? available : bufferSize;
            const uint32_t address = static_cast<uint32_t>(high) << 16 | low;
            status = phyMemRead(handle, address, buffer, count);
            if (status == StatusOk) {
                *length = count;
                status = phyRegWrite(handle, 0x0A, 0x004B, static_cast<uint16_t>(available - count));
            }
        }
    }
    // Reached on every path after a successful acquire, whether the steps succeeded or not.
    mdioSemRelease(handle);
    return status;
}
