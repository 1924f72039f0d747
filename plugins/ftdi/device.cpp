// The FTDI device base: the two byte movers, the lock, status texts and the error routine.
#include "ftdi_device.h"

#include <cctype>
#include <stdexcept>

namespace FTDI {

// Recursive because error() takes the lock while ftWrite and ftRead already hold it on a failure;
// a plain mutex would deadlock there.
std::recursive_mutex FTDI_MUTEX;

namespace {

// One entry for each of the 20 codes that FT_STATUS_TEXTS holds, 0 to 19.
std::map<uint32_t, std::string> statusTexts()
{
    std::map<uint32_t, std::string> texts;
    for (uint32_t status = 0; status < 20; ++status) {
        texts[status] = FT_STATUS_TEXTS[status];
    }
    return texts;
}

// Reads and writes that move nothing, within one call, before it gives up.
constexpr int EmptyLimit = 6;

}  // namespace

// Read with operator[], which inserts an empty text for an unknown code; that insertion is why
// error() reads it under the lock.
std::map<uint32_t, std::string> ERROR_STRINGS = statusTexts();

// With raise false nothing happens, so callers pass "status != FT_OK" to throw only on failure.
// The thrown text is "prefix: message", plus ": " and the status text when status is nonzero.
void error(const std::string& prefix, const std::string& message, FT_STATUS status, bool raise)
{
    if (!raise) {
        return;
    }
    std::string text = prefix + ": " + message;
    if (status != 0) {
        std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
        text += ": " + ERROR_STRINGS[status];
    }
    throw Exceptions::DeviceConnection(text);
}

void lowercaseString(std::string& text)
{
    for (char& c : text) {
        // The unsigned char cast keeps tolower defined for bytes above 0x7F.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

Device::Device(std::string name_, std::string serial_, std::string description_)
    : name(std::move(name_)), nameLower(name), serial(std::move(serial_)), description(std::move(description_))
{
    // Only nameLower is lowercased; name keeps its case.
    lowercaseString(nameLower);
}

Device::~Device() = default;

void Device::initialize()
{
    if (mdio) {
        mdio->initialize();
    }
}

// Loops until all bytes are out, since one FT_Write may take only part: 100 bytes may go as 60,
// then 40.
void Device::ftWrite(const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    size_t done = 0;
    int empty = 0;
    while (done < length) {
        DWORD written = 0;
        const FT_STATUS status = FT_Write(handle, bytes + done, static_cast<DWORD>(length - done), &written);
        // Throws at once on a non-OK status; the guard releases the lock as the exception leaves.
        error(serial, "Error writing to the device.", status, status != FT_OK);
        // A channel that keeps taking nothing (each call ending after the write time-out) is given up.
        if (written == 0 && ++empty == EmptyLimit) {
            error(serial, "Timed out writing data.", 0);
        }
        done += written;
    }
}

void Device::ftRead(uint8_t* buffer, size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    size_t done = 0;
    int empty = 0;
    while (done < length) {
        DWORD received = 0;
        const FT_STATUS status = FT_Read(handle, buffer + done, static_cast<DWORD>(length - done), &received);
        error(serial, "Error reading from the device.", status, status != FT_OK);
        // Each empty read can last up to the channel's read time-out, so the wait is bounded by
        // about six of them.
        if (received == 0 && ++empty == EmptyLimit) {
            error(serial, "Timed out reading data.", 0);
        }
        done += received;
    }
}

void Device::purgeReceived()
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    if (handle != nullptr) {
        // Only the receive side is purged; with no handle this does nothing.
        FT_Purge(handle, FT_PURGE_RX);
    }
}

// The per-PHY vectors have phyCount + 1 slots, so that check_phyid's accepted range 0 to phyCount
// can index them; each PHY's preamble starts at 32.
MDIO::MDIO(Device& device_, uint32_t phyCount_)
    : device(device_), commands(phyCount_ + 1), replySizes(phyCount_ + 1), preamble(phyCount_ + 1, 32),
      phyCount(phyCount_), savedValues(phyCount_ + 1)
{
}

// The base MDIO queues and sends nothing, and its flush returns no values.
void MDIO::write(uint32_t, uint32_t, uint16_t, uint32_t) {}
void MDIO::read(uint32_t, uint32_t, uint16_t) {}
void MDIO::write_c22(uint32_t, uint8_t, uint16_t) {}
void MDIO::read_c22(uint32_t, uint8_t) {}
void MDIO::write32(uint32_t, uint32_t, uint32_t) {}
void MDIO::read32(uint32_t, uint32_t) {}
void MDIO::write32PreincrementAddress(uint32_t, uint32_t) {}
void MDIO::write32CurrentAddress(uint32_t, uint32_t) {}
void MDIO::read32PreincrementAddress(uint32_t) {}
void MDIO::read32CurrentAddress(uint32_t) {}
void MDIO::check_overflow(uint32_t) {}

std::vector<uint32_t> MDIO::flush(uint32_t)
{
    return {};
}

void MDIO::set_preamble(uint32_t phy, uint8_t length)
{
    // Validated first, so an out-of-range PHY throws before preamble is indexed.
    check_phyid(phy);
    preamble[phy] = length;
}

void MDIO::clear()
{
    for (uint32_t phy = 0; phy < phyCount; ++phy) {
        clearPhy(phy);
    }
}

// No check_phyid call is made here.
void MDIO::clearPhy(uint32_t phy)
{
    commands[phy].clear();
    savedValues[phy].clear();
    replySizes[phy].clear();
}

void MDIO::check_phyid(uint32_t phy)
{
    // phy == phyCount passes. With phyCount 2, phy 3 throws "serial: Phy id, 3, out of range: min
    // = 0, max = 2".
    if (phy > phyCount) {
        throw std::runtime_error(device.serial + ": Phy id, " + std::to_string(phy) +
                                 ", out of range: min = 0, max = " + std::to_string(phyCount));
    }
}

void MDIO::flushEarly(uint32_t phy)
{
    // Resets overflowFlushing when the scope ends, even if flush throws.
    struct FlagReset {
        bool& flag;
        ~FlagReset() { flag = false; }
    } reset{overflowFlushing};
    // Set before flush so that withSavedValues, if reached inside flush, hands back only the fresh
    // values; they are then appended to the saved ones below.
    overflowFlushing = true;
    std::vector<uint32_t> values = flush(phy);
    savedValues[phy].insert(savedValues[phy].end(), values.begin(), values.end());
}

std::vector<uint32_t> MDIO::withSavedValues(uint32_t phy, std::vector<uint32_t> values)
{
    // Saved values [1, 2] with values [3] give [1, 2, 3] and leave the saved list empty.
    if (overflowFlushing || savedValues[phy].empty()) {
        return values;
    }
    std::vector<uint32_t> result = std::move(savedValues[phy]);
    // A moved-from vector is valid but unspecified; clear makes it empty for certain.
    savedValues[phy].clear();
    result.insert(result.end(), values.begin(), values.end());
    return result;
}

}  // namespace FTDI
