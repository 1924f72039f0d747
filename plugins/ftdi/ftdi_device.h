// The FTDI plug-in's adapter and engine bases: one FTDI channel per adapter (FTDI::Device) with its
// MDIO engine (FTDI::MDIO), the only two routines that move bytes (ftWrite, ftRead), the process-wide
// USB lock, the status texts and the plug-in's exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftchan.h"

namespace FTDI {

// The text of a fixed-size field of a device-list node, which need not end in a NUL.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Serialises every USB exchange of the process; recursive, so a holder may call ftWrite and ftRead.
extern std::recursive_mutex FTDI_MUTEX;

// Channel-layer status -> text; a status without a row reads as the empty text.
extern std::map<uint32_t, std::string> ERROR_STRINGS;

namespace Exceptions {

class Standard : public std::exception {
public:
    explicit Standard(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

class DeviceConnection : public Standard {
public:
    explicit DeviceConnection(const std::string& text) : Standard("Device Communication problem: " + text) {}
};

class NoDevice : public Standard {
public:
    explicit NoDevice(const std::string& text) : Standard("Device not found/in use: " + text) {}
};

}  // namespace Exceptions

// Throws DeviceConnection "prefix: message[: status text]" when raise is set (no status part for 0).
void error(const std::string& prefix, const std::string& message, FT_STATUS status, bool raise = true);

// Lower-cases every character by the default locale.
void lowercaseString(std::string& text);

// The 32-bit SMBus framing: 0 legacy, 1 second generation.
using TrellSmbProto = uint32_t;

class MDIO;

class Device {
public:
    Device(std::string name, std::string serial, std::string description);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual void close() {}
    virtual void reset() {}
    virtual void clear() {}
    virtual void initialize();

    // All bytes out (a partial write is continued); throws DeviceConnection on a failure, or when the
    // channel takes nothing six times in a row.
    void ftWrite(const uint8_t* bytes, size_t length);
    // Exactly length bytes in; throws DeviceConnection on a failure or after six empty reads.
    void ftRead(uint8_t* buffer, size_t length);
    // Drops whatever the channel has received and not yet been read (after a failed exchange, so that
    // the next one does not decode stale bytes). Failures are ignored.
    void purgeReceived();

    std::string name;
    std::string nameLower;
    std::string serial;
    std::string description;
    FT_HANDLE handle = nullptr;
    std::unique_ptr<MDIO> mdio;
};

class MDIO {
public:
    // PHYs 0..phyCount are valid: every per-PHY list has phyCount + 1 entries.
    MDIO(Device& device, uint32_t phyCount);
    virtual ~MDIO() = default;
    MDIO(const MDIO&) = delete;
    MDIO& operator=(const MDIO&) = delete;

    virtual void write(uint32_t phy, uint32_t mmd, uint16_t reg, uint32_t value);
    virtual void read(uint32_t phy, uint32_t mmd, uint16_t reg);
    virtual void write_c22(uint32_t phy, uint8_t reg, uint16_t value);
    virtual void read_c22(uint32_t phy, uint8_t reg);
    virtual void write32(uint32_t phy, uint32_t address, uint32_t value);
    virtual void read32(uint32_t phy, uint32_t address);
    virtual void write32PreincrementAddress(uint32_t phy, uint32_t value);
    virtual void write32CurrentAddress(uint32_t phy, uint32_t value);
    virtual void read32PreincrementAddress(uint32_t phy);
    virtual void read32CurrentAddress(uint32_t phy);
    virtual std::vector<uint32_t> flush(uint32_t phy);
    virtual void set_preamble(uint32_t phy, uint8_t length);
    virtual void initialize() {}
    virtual void close() {}
    virtual void clear();
    virtual void clearPhy(uint32_t phy);
    virtual void check_phyid(uint32_t phy);
    virtual void check_overflow(uint32_t phy);

    TrellSmbProto get_trell_smb_proto() const { return smbProto; }
    void set_trell_smb_proto(TrellSmbProto value) { smbProto = value; }

protected:
    // The early flush of the overflow contract: the values go to the PHY's saved list; the flag is
    // cleared on every path, also when the flush throws.
    void flushEarly(uint32_t phy);
    // Runs an exchange of a PHY's queue; when it throws, the PHY's queue, reply sizes and saved values
    // are dropped and the channel's received bytes purged, so the next flush starts clean.
    template <typename Exchange>
    auto guardedExchange(uint32_t phy, Exchange exchange) -> decltype(exchange())
    {
        try {
            return exchange();
        } catch (...) {
            clearPhy(phy);
            device.purgeReceived();
            throw;
        }
    }
    // The saved values of early flushes, then these; empties the saved list (not during an early flush).
    std::vector<uint32_t> withSavedValues(uint32_t phy, std::vector<uint32_t> values);

    Device& device;
    std::vector<std::vector<uint8_t>> commands;
    std::vector<std::vector<uint32_t>> replySizes;
    std::vector<uint8_t> preamble;
    uint32_t phyCount;
    bool overflowFlushing = false;
    std::vector<std::vector<uint32_t>> savedValues;
    TrellSmbProto smbProto = 0;
};

}  // namespace FTDI
