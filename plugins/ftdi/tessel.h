// The Tessel board: an FTDI channel used as a plain byte pipe. Five-byte frames go out ([operation]
// [address low] [address high] [data low] [data high]); MDIO reads and board register reads answer
// three bytes. Board register 5 selects the PHY that the MDIO frames address, so each PHY's queue
// begins with the select of that PHY.
#pragma once

#include <memory>
#include <vector>

#include "ftdi_device.h"

namespace FTDI::Tessel {

// One value per 3-byte reply: byte 1 | byte 2 << 8 (byte 0 is not evaluated); a short tail is dropped.
std::vector<uint32_t> decodeReplies(const uint8_t* bytes, uint64_t length);

class Device : public FTDI::Device {
public:
    Device(std::string name, std::string serial, std::string description);
    void reset() override;   // the reset frame
    uint8_t boardRead(uint32_t reg);
    void boardWrite(uint32_t reg, uint32_t value);

    // Appends a Tessel adapter for a node whose serial number ends in "B" (once), and says whether the
    // node is one.
    static bool AddDevices(std::vector<std::unique_ptr<FTDI::Device>>& list, const FT_DEVICE_LIST_INFO_NODE& node);
};

class MDIO : public FTDI::MDIO {
public:
    explicit MDIO(Device& device);
    void write(uint32_t phy, uint32_t mmd, uint16_t reg, uint32_t value) override;
    void read(uint32_t phy, uint32_t mmd, uint16_t reg) override;
    std::vector<uint32_t> flush(uint32_t phy) override;
    void check_overflow(uint32_t phy) override;
    // Empties the PHY's queue and starts it again with the PHY's select, so that whatever clears a
    // queue (a failed flush, the engine's clear) never sends the next batch to another PHY.
    void clearPhy(uint32_t phy) override;

protected:
    Device* tessel;
};

}  // namespace FTDI::Tessel
