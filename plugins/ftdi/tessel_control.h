// The FTDI plug-in's adapter registry and interface object: it finds the FTDI chips, turns each J3 and
// Tessel board into numbered adapters, opens and closes them, keeps the default adapter, and carries
// every request to the device and MDIO engine of its adapter. Per adapter and PHY it counts the
// operations queued since the last execute and keeps what the last flush returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ftdi_device.h"
#include "hw_interface.h"

namespace FTDI {

// Adapters and PHYs the per-PHY tables cover.
constexpr uint32_t MaxAdapters = 64;
constexpr uint32_t MaxPhys = 128;

// Offers the unopened nodes, sorted by serial number then index, to the J3 board and, when it
// refuses one, to the Tessel board; each appends the adapters it does not list yet.
void offerNodes(std::vector<std::unique_ptr<Device>>& list, const FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t count);

}  // namespace FTDI

class TesselControl : public HwInterface {
public:
    TesselControl();
    ~TesselControl() override;
    TesselControl(const TesselControl&) = delete;
    TesselControl& operator=(const TesselControl&) = delete;

    int initialize() override;
    int numberOfDevices() override;
    char** deviceList() override;
    const char* device(uint32_t adapter) override;
    const char* currentDevice();
    uint32_t deviceNumber(const char* name) override;
    int open(const char* name) override;
    int open();
    int openAdapter(uint32_t adapter) override;
    int closeAdapter(uint32_t adapter) override;
    void close() override;
    uint32_t defaultAdapter() override;
    int setDefaultAdapter(uint32_t adapter) override;
    void setDeviceParameters(uint32_t adapter, uint32_t id, uint32_t value) override;
    int getDeviceParameters(uint32_t adapter, uint32_t id) override;

    uint32_t read(uint32_t phy, uint32_t mmd, uint32_t reg) override;
    uint32_t readAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void writeAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    uint32_t read_c22(uint32_t phy, uint32_t reg) override;
    uint32_t readAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) override;
    void write_c22(uint32_t phy, uint32_t reg, uint32_t value) override;
    void writeAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) override;

    void blockRead(uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void blockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void blockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void blockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void blockRead_c22(uint32_t phy, uint32_t reg);
    void blockWrite_c22(uint32_t phy, uint32_t reg, uint32_t value);
    void blockReadAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) override;
    void blockWriteAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) override;
    void blockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) override;
    void blockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) override;
    uint32_t* blockOperationExecute(uint32_t phy);
    uint32_t* blockOperationExecuteAdapter(uint32_t adapter, uint32_t phy) override;
    uint32_t* blockOperationExecuteAdapter_c22(uint32_t adapter, uint32_t phy) override;
    int blockReadQueueSize() override;
    uint32_t getNumBlockOpRequests(uint32_t adapter, uint32_t phy);
    int getBlockQueuePosInfo(uint32_t adapter, uint32_t phy, uint32_t index, uint32_t* a, uint32_t* b, uint32_t* c,
                             uint32_t* d);

    uint32_t read32(uint32_t phy, uint32_t address) override;
    uint32_t read32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) override;
    void write32(uint32_t phy, uint32_t address, uint32_t value) override;
    void write32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) override;
    uint32_t read32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy) override;
    uint32_t read32AdapterCurrentAddress(uint32_t adapter, uint32_t phy) override;
    void write32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy, uint32_t value) override;
    void write32AdapterCurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value) override;

    uint32_t boardRead(uint32_t address) override;
    uint32_t boardReadAdapter(uint32_t adapter, uint32_t address) override;
    void boardWrite(uint32_t address, uint32_t value) override;
    void boardWriteAdapter(uint32_t adapter, uint32_t address, uint32_t value) override;

    void i2cWriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> i2cReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                        uint8_t regAddressLength, uint32_t readLength) override;
    void gpioSetAdapter(uint32_t adapter, uint8_t pin, uint8_t level) override;
    void gpioGetAdapter(uint32_t adapter, uint8_t pin, uint8_t* level) override;
    int gpioSet(uint32_t adapter, uint8_t pin, uint8_t level);
    int gpioGet(uint32_t adapter, uint8_t pin, uint8_t* level);

private:
    // The two look-ups: the device of adapter n (NoDevice beyond the list), and the same for an adapter
    // that is open.
    FTDI::Device& lookUp(uint32_t adapter);
    FTDI::Device& openLookUp(uint32_t adapter);
    // The open adapter's MDIO engine; an adapter without one (JTAG) fails the request.
    FTDI::MDIO& engine(uint32_t adapter);
    FTDI::MDIO& engine(FTDI::Device& device);
    void enumerate();
    void countQueued(uint32_t adapter, uint32_t phy);
    // Queues one operation on the adapter's engine with the PHY check (before a write, after a read;
    // deviceText: the 32-bit forms' wording) and counts it.
    template <typename Queue>
    void queue(uint32_t adapter, uint32_t phy, bool reading, bool deviceText, Queue queueOn);
    uint32_t oneValue(uint32_t adapter, uint32_t phy);
    void flushAfterWrite(uint32_t adapter, uint32_t phy);

    uint32_t defaultAdapterIndex = 0;
    uint32_t lastQueueSize = 0;
    bool initialized = false;
};

// The adapters listed so far (the adapter number is the index); for the tests.
std::vector<std::unique_ptr<FTDI::Device>>& registryAdapters();
