// The J3 board: an FTDI chip in MPSSE mode wired to a controller's MDIO bus, its SMBus pins or its
// JTAG port; the chip's description string lists which ("J3U I2C MDIO"). Each supported protocol of a
// board is one adapter; the adapters of one board share its FTDI channel. The MDIO engines queue bus
// operations per PHY (per SMBus address) and send each queue in one USB exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftdi_device.h"
#include "led.h"
#include "mpsse_sequences.h"

namespace FTDI::J3 {

// Monotonic clock in ns.
int64_t monotonicNs();

// The clock a protocol runs at: "I2C_CLOCK_HZ" (400000) for I2C, else the protocol's name followed
// by "_CLOCK_HZ" (5000000). A value without leading digits, one that overflows, 0, or one whose clock
// divisor does not fit the chip's 16 bits is reported on standard error and the default used.
uint32_t clockFromEnvironment(const std::string& protocol);

class Device : public FTDI::Device {
public:
    Device(std::string name, std::string serial, std::string description, std::string protocol);
    ~Device() override;

    void close() override;
    void reset() override;
    void clear() override;
    void initialize() override;

    // The synchronisation check: at most once a second unless forced.
    void ping(bool force, bool checkContention);
    // Sets the MPSSE clock divisor; returns the rate achieved.
    uint32_t set_clock(uint32_t rate, bool threePhase);
    int check_contention() { return 0; }

    void i2cWrite(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> i2cRead(uint32_t address, uint32_t reg, uint8_t regLength, uint32_t count);
    int gpio_set(uint8_t pin, uint8_t level);
    int gpio_get(uint8_t pin, uint8_t* level);

    // Appends the adapters of a J3 board that are not listed yet; false when the node is no J3 board
    // or one without a supported protocol (it is then offered to the Tessel board).
    static bool AddDevices(std::vector<std::unique_ptr<FTDI::Device>>& list, const FT_DEVICE_LIST_INFO_NODE& node);

    static const std::vector<std::string> SUPPORTED_PROTOCOLS;

    std::string protocol;
    std::unique_ptr<LED> led;
    std::unique_ptr<GpioControl> gpio;
    int64_t lastPing;
};

class MDIO : public FTDI::MDIO {
public:
    explicit MDIO(Device& device);
    MDIO(Device& device, uint32_t phyCount);
    ~MDIO() override;

    void write(uint32_t phy, uint32_t mmd, uint16_t reg, uint32_t value) override;
    void read(uint32_t phy, uint32_t mmd, uint16_t reg) override;
    void write_c22(uint32_t phy, uint8_t reg, uint16_t value) override;
    void read_c22(uint32_t phy, uint8_t reg) override;
    void write32(uint32_t phy, uint32_t address, uint32_t value) override;
    void read32(uint32_t phy, uint32_t address) override;
    void write32PreincrementAddress(uint32_t phy, uint32_t value) override;
    void write32CurrentAddress(uint32_t phy, uint32_t value) override;
    void read32PreincrementAddress(uint32_t phy) override;
    void read32CurrentAddress(uint32_t phy) override;
    std::vector<uint32_t> flush(uint32_t phy) override;
    // Stores the length; a PHY beyond the engine's count is ignored.
    void set_preamble(uint32_t phy, uint8_t length) override;
    void check_overflow(uint32_t phy) override;

    void print_ack_err(uint32_t phy);
    int64_t lastFlushNs() const { return lastFlush; }

protected:
    // check_phyid and check_overflow, the checks before anything is queued.
    void admit(uint32_t phy);

    int64_t lastFlush;
    Device& j3Device;
    int64_t lastAckReport;
};

// MDIO and 32-bit registers over the controller's SMBus pins; the PHY number of every operation is the
// target's 7-bit address. Queue 128 (one past the highest address) carries the raw I2C transfers. Its
// replies are recorded in the I2C size lists, so only the command bytes count for an early flush.
class I2C_MDIO : public MDIO {
public:
    explicit I2C_MDIO(Device& device);
    ~I2C_MDIO() override;

    void write(uint32_t address, uint32_t mmd, uint16_t reg, uint32_t value) override;
    void read(uint32_t address, uint32_t mmd, uint16_t reg) override;
    void write32(uint32_t address, uint32_t reg32, uint32_t value) override;
    void read32(uint32_t address, uint32_t reg32) override;
    std::vector<uint32_t> flush(uint32_t address) override;
    void clearPhy(uint32_t address) override;

    void write32_legacy(uint32_t address, uint32_t reg32, uint32_t value);
    void read32_legacy(uint32_t address, uint32_t reg32);
    void write32_q5(uint32_t address, uint32_t reg32, uint32_t value);
    void read32_q5(uint32_t address, uint32_t reg32);
    void i2cWrite(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> i2cRead(uint32_t address, uint32_t reg, uint8_t regLength, uint32_t count);

private:
    std::vector<uint8_t> flushRawQueue();

    std::vector<Sizes> smbusSizes;
};

}  // namespace FTDI::J3
