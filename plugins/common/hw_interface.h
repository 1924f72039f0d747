// The interface object: what the layer's back-end tier asks of a plug-in's device side.
//
// Each plug-in built on the object back-end tier derives its device class from HwInterface and
// provides the one instance as HW_Interface_Object. A method signals failure only by throwing (a
// std::exception whose what() is the text to report, or anything else); the back-end entries turn
// every throw into the failure record and a neutral result, so no exception leaves the plug-in.
// Methods with an adapter argument address that adapter; the others the object's default adapter.
#pragma once

#include <cstdint>
#include <vector>

class HwInterface {
public:
    virtual ~HwInterface() = default;

    // Devices and adapters.
    virtual int initialize() = 0;
    virtual int numberOfDevices() = 0;
    virtual char** deviceList() = 0;
    virtual const char* device(uint32_t adapter) = 0;  // null for an unknown adapter, never throws
    virtual uint32_t deviceNumber(const char* name) = 0;
    virtual int open(const char* name) = 0;
    virtual int openAdapter(uint32_t adapter) = 0;
    virtual int closeAdapter(uint32_t adapter) = 0;
    virtual void close() = 0;
    virtual uint32_t defaultAdapter() = 0;
    virtual int setDefaultAdapter(uint32_t adapter) = 0;
    virtual void setDeviceParameters(uint32_t adapter, uint32_t id, uint32_t value) = 0;
    virtual int getDeviceParameters(uint32_t adapter, uint32_t id) = 0;

    // Clause-45 MDIO.
    virtual uint32_t read(uint32_t phy, uint32_t mmd, uint32_t reg) = 0;
    virtual uint32_t readAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) = 0;
    virtual void write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) = 0;
    virtual void writeAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) = 0;

    // Clause-22 MDIO.
    virtual uint32_t read_c22(uint32_t phy, uint32_t reg) = 0;
    virtual uint32_t readAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) = 0;
    virtual void write_c22(uint32_t phy, uint32_t reg, uint32_t value) = 0;
    virtual void writeAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) = 0;

    // Per-PHY queues. An execute returns the values read, in queue order, or null when none was
    // read; they stay valid until the next execute (or direct read) of the same adapter and PHY.
    virtual void blockRead(uint32_t phy, uint32_t mmd, uint32_t reg) = 0;
    virtual void blockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) = 0;
    virtual void blockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) = 0;
    virtual void blockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) = 0;
    virtual void blockReadAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) = 0;
    virtual void blockWriteAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) = 0;
    virtual void blockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) = 0;
    virtual void blockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) = 0;
    virtual uint32_t* blockOperationExecuteAdapter(uint32_t adapter, uint32_t phy) = 0;
    virtual uint32_t* blockOperationExecuteAdapter_c22(uint32_t adapter, uint32_t phy) = 0;
    virtual int blockReadQueueSize() = 0;  // values of the last execute of any queue

    // 32-bit registers behind the adapter (MDIO or SMBus, as the adapter's protocol decides).
    virtual uint32_t read32(uint32_t phy, uint32_t address) = 0;
    virtual uint32_t read32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) = 0;
    virtual void write32(uint32_t phy, uint32_t address, uint32_t value) = 0;
    virtual void write32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) = 0;
    virtual uint32_t read32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy) = 0;
    virtual uint32_t read32AdapterCurrentAddress(uint32_t adapter, uint32_t phy) = 0;
    virtual void write32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy, uint32_t value) = 0;
    virtual void write32AdapterCurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value) = 0;

    // Registers of the adapter board itself.
    virtual uint32_t boardRead(uint32_t address) = 0;
    virtual uint32_t boardReadAdapter(uint32_t adapter, uint32_t address) = 0;
    virtual void boardWrite(uint32_t address, uint32_t value) = 0;
    virtual void boardWriteAdapter(uint32_t adapter, uint32_t address, uint32_t value) = 0;

    // I2C bus and GPIO pins of the adapter board.
    virtual void i2cWriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<uint8_t>& bytes) = 0;
    virtual std::vector<uint8_t> i2cReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                                uint8_t regAddressLength, uint32_t readLength) = 0;
    virtual void gpioSetAdapter(uint32_t adapter, uint8_t pin, uint8_t level) = 0;
    virtual void gpioGetAdapter(uint32_t adapter, uint8_t pin, uint8_t* level) = 0;
};

// The plug-in's one interface object, defined by its back end; exported under its plain name.
extern __attribute__((visibility("default"))) HwInterface& HW_Interface_Object;
