// Configuration-space dwords through the device's "device/config" file: positioned reads and writes
// of four bytes, little-endian (config_file.cpp; the model build's config_model.cpp). Only mode 0 is
// served.
#include <cerrno>
#include <cstring>

#include "diag_internal.h"

namespace {

constexpr uint32_t ConfigSpaceSize = 4096;

// Checks shared by both directions; false after logging why (mode: without a message).
bool checkConfigAccess(DEVICE_INFO* record, uint32_t offset, uint8_t mode)
{
    if (record == nullptr || record->opened == 0) {
        HW_Log(LogError, CatDriver, "Device not opened");
        return false;
    }
    if (offset >= ConfigSpaceSize) {
        HW_Log(LogError, CatDriver, "Address 0x%08x out of range (max 0x%08x)", offset, ConfigSpaceSize);
        return false;
    }
    return mode == 0;
}

// The dword at the offset; false after logging when fewer than four bytes could be read.
bool readDword(DEVICE_INFO* record, uint32_t offset, uint32_t* value)
{
    uint8_t bytes[4];
    const ssize_t n = configTransferRead(record, bytes, offset);
    if (n < 0) {
        HW_Log(LogError, CatDriver, "Read from CS failed at 0x%04x: %s", offset, std::strerror(errno));
        return false;
    }
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        HW_Log(LogError, CatDriver, "Read from CS failed at 0x%04x: %s", offset, "short read");
        return false;
    }
    *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

}  // namespace

int ReadPciExConfig32(DEVICE_INFO* record, uint32_t offset, uint32_t mask, uint8_t mode, uint32_t* value)
{
    if (!checkConfigAccess(record, offset, mode) || value == nullptr) {
        return -1;
    }
    uint32_t dword = 0;
    if (!readDword(record, offset, &dword)) {
        return -1;
    }
    *value = dword & mask;
    return 0;
}

// A partial mask merges the value into the dword as it is now; bits outside the mask keep it.
int WritePciExConfig32(DEVICE_INFO* record, uint32_t offset, uint32_t mask, uint8_t mode, uint32_t value)
{
    if (!checkConfigAccess(record, offset, mode)) {
        return -1;
    }
    if (mask != 0xFFFFFFFFu) {
        uint32_t current = 0;
        if (!readDword(record, offset, &current)) {
            return -1;
        }
        value = (current & ~mask) | (value & mask);
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    const ssize_t n = configTransferWrite(record, bytes, offset);
    if (n < 0) {
        HW_Log(LogError, CatDriver, "Write to CS failed at 0x%04x: %s", offset, std::strerror(errno));
        return -1;
    }
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        HW_Log(LogError, CatDriver, "Write to CS failed at 0x%04x: %s", offset, "short write");
        return -1;
    }
    return 0;
}
