// The register accesses of one PHY id of one device over that PHY's board session: MDIO on ports 9
// and below, SMBus frames on the board's I2C bus (port - 10) for ports 10 and up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mdio.h"
#include "phy_session.h"

namespace Beaglebone {

// The highest MDIO port and the highest SMBus port (its bus number must fit 8 bits).
constexpr int LastMdioPort = 9;
constexpr int LastSmbPort = 10 + 255;

// Throws Exceptions::Standard when port and PHY id cannot address a device: a negative port, a PHY
// id above 31 on an MDIO port (it would spill into the port bits of the MDIO address), an SMBus port
// past the last bus.
void checkDeviceAddress(int port, int phyId);

class SimpleSessionEntry {
public:
    SimpleSessionEntry(PhySession* session, int phyId, int port);
    ~SimpleSessionEntry();
    SimpleSessionEntry(const SimpleSessionEntry&) = delete;
    SimpleSessionEntry& operator=(const SimpleSessionEntry&) = delete;

    bool isMdio() const { return port <= LastMdioPort; }
    SessionWrapper wrapper() const { return SessionWrapper{session}; }

    void write_16bit_c45(uint32_t address, uint16_t value);
    uint16_t read_16bit_c45(uint32_t address);
    void write_16bit_c22(uint32_t reg, uint16_t value);
    uint16_t read_16bit_c22(uint32_t reg);
    void write_32bit(uint32_t address, uint32_t value, int framing);
    uint32_t read_32bit(uint32_t address, int framing);
    void write_32bit_preincrement_address(uint32_t value);
    void write_32bit_current_address(uint32_t value);
    uint32_t read_32bit_preincrement_address();
    uint32_t read_32bit_current_address();
    void addBlockWrite_16bit(uint32_t address, uint16_t value);
    void addBlockRead_16bit(uint32_t address);
    void addBlockWrite_32bit(uint32_t address, uint32_t value);
    void addBlockRead_32bit(uint32_t address);
    std::vector<uint32_t>& executeBlock();
    std::vector<uint32_t>& executeBlock_c22();
    std::vector<uint32_t>& executeBlock_c22_32bit();

    int phyId;
    int port;
    PhySession* session;
    std::vector<uint32_t> smbReadValues;
    std::vector<uint32_t> blockResults;
    MDIO::MdioAsync asyncQueue;

private:
    uint8_t bus() const { return static_cast<uint8_t>(port - 10); }
    uint32_t device() const { return static_cast<uint32_t>(phyId); }
    [[noreturn]] void refuseC22(const char* message) const;
    std::vector<uint32_t>& takeSmbValues();
    std::vector<uint32_t>& executeWith(MDIO::Values (MDIO::MdioAsync::*form)(PhySession&));
};

}  // namespace Beaglebone
