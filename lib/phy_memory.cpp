// PHY memory through the window in MMD 0x1E: 1E.0200 command, 1E.0202/0203 address, 1E.0204/0205
// data. The PHY advances the address by one dword after each command; nothing is polled.
#include "kv/phy.h"
#include "kv/phy_info.h"
#include "kv/status.h"

namespace {

constexpr uint32_t Mmd = 0x1E;
constexpr uint32_t Command = 0x0200;
constexpr uint32_t AddressHigh = 0x0202;
constexpr uint32_t AddressLow = 0x0203;
constexpr uint32_t DataHigh = 0x0204;
constexpr uint32_t DataLow = 0x0205;
constexpr uint16_t ReadDword = 0x8000;
constexpr uint16_t WriteDword = 0xC000;

// Replaces byte lane index of dword, with lane 0 being bits 7:0. Putting 0xAB in lane 1 turns
// 0x11223344 into 0x1122AB44.
uint32_t withByte(uint32_t dword, uint32_t index, uint8_t byte)
{
    const uint32_t shift = 8 * index;
    return (dword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

// Writes the high half first, then the low half. A failed first write skips the second.
int setAddress(DeviceHandle* handle, uint32_t address)
{
    int status = phyRegWrite(handle, Mmd, AddressHigh, static_cast<uint16_t>(address >> 16));
    return status != StatusOk ? status : phyRegWrite(handle, Mmd, AddressLow, static_cast<uint16_t>(address));
}

// Issues the read command, then collects both data halves. Because each command advances the
// window, consecutive calls walk through memory.
int readDword(DeviceHandle* handle, uint32_t* dword)
{
    uint16_t high = 0;
    uint16_t low = 0;
    int status = phyRegWrite(handle, Mmd, Command, ReadDword);
    if (status == StatusOk) {
        status = phyRegRead(handle, Mmd, DataHigh, &high);
    }
    if (status == StatusOk) {
        status = phyRegRead(handle, Mmd, DataLow, &low);
    }
    if (status == StatusOk) {
        *dword = static_cast<uint32_t>(high) << 16 | low;
    }
    return status;
}

// The data halves are loaded before the write command, so the command stores both halves and then
// advances the window.
int writeDword(DeviceHandle* handle, uint32_t dword)
{
    int status = phyRegWrite(handle, Mmd, DataHigh, static_cast<uint16_t>(dword >> 16));
    if (status == StatusOk) {
        status = phyRegWrite(handle, Mmd, DataLow, static_cast<uint16_t>(dword));
    }
    return status != StatusOk ? status : phyRegWrite(handle, Mmd, Command, WriteDword);
}

// Each dword is read once, at the first byte and at every 4-byte boundary, and each byte is taken
// from lane p % 4. Reading 3 bytes at 0x1002 takes lanes 2 and 3 of one dword and lane 0 of the
// next. A length of 0 only sets the address.
int readBytes(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length)
{
    int status = setAddress(handle, address);
    uint32_t dword = 0;
    for (uint32_t i = 0; status == StatusOk && i < length; ++i) {
        const uint32_t p = address + i;
        if (p % 4 == 0 || i == 0) {
            status = readDword(handle, &dword);
            if (status != StatusOk) {
                break;
            }
        }
        buffer[i] = static_cast<uint8_t>(dword >> (8 * (p % 4)));
    }
    return status;
}

int writeBytes(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t length)
{
    int status = setAddress(handle, address);
    uint32_t done = 0;
    // An unaligned start needs a read-modify-write of its first dword. Reading it advances the
    // window, so the address is set again before the merged dword is written.
    if (status == StatusOk && address % 4 != 0) {
        uint32_t dword = 0;
        status = readDword(handle, &dword);
        if (status == StatusOk) {
            status = setAddress(handle, address);
        }
        // Fills from lane address % 4 up to lane 3 or the end of data. For 7 bytes at 0x1002, two
        // bytes go here, four go in the whole-dword loop and one goes in the tail.
        for (uint32_t b = address % 4; status == StatusOk && b < 4 && done < length; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        if (status == StatusOk) {
            status = writeDword(handle, dword);
        }
    }
    // Whole dwords are packed little-endian, with data[done] in bits 7:0. Since done never passes
    // length, length - done cannot wrap.
    for (; status == StatusOk && length - done >= 4; done += 4) {
        status = writeDword(handle, static_cast<uint32_t>(data[done]) | static_cast<uint32_t>(data[done + 1]) << 8 |
                                        static_cast<uint32_t>(data[done + 2]) << 16 |
                                        static_cast<uint32_t>(data[done + 3]) << 24);
    }
    if (status == StatusOk && done < length) {
        // The address registers hold the advanced address: read the last dword there and merge.
        uint16_t high = 0;
        uint16_t low = 0;
        status = phyRegRead(handle, Mmd, AddressHigh, &high);
        if (status == StatusOk) {
            status = phyRegRead(handle, Mmd, AddressLow, &low);
        }
        // Assembled even after a failed read, but used only while status is still StatusOk.
        const uint32_t advanced = static_cast<uint32_t>(high) << 16 | low;
        uint32_t dword = 0;
        if (status == StatusOk) {
            status = readDword(handle, &dword);
        }
        if (status == StatusOk) {
            status = setAddress(handle, advanced);
        }
        // The tail holds 1 to 3 bytes and is merged from lane 0, so the bytes above them keep what
        // the device held.
        for (uint32_t b = 0; status == StatusOk && done < length; ++b, ++done) {
            dword = withByte(dword, b, data[done]);
        }
        if (status == StatusOk) {
            status = writeDword(handle, dword);
        }
    }
    return status;
}

}  // namespace

// The semaphore covers the whole transfer and is released whether or not it succeeded.
int phyMemRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length)
{
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    status = readBytes(handle, address, buffer, length);
    mdioSemRelease(handle);
    return status;
}

// Like phyMemRead, every register step of the write runs under a single acquire.
int phyMemWrite(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t length)
{
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    status = writeBytes(handle, address, data, length);
    mdioSemRelease(handle);
    return status;
}
