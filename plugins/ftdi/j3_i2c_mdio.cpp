// The J3 board's SMBus engine: MDIO registers carried over SMBus, 32-bit registers in the legacy or the
// second-generation framing, and raw I2C transfers (queue 128).
#include "j3.h"

namespace FTDI::J3 {

namespace {

// Passed to the base engine as phyCount. The inclusive `address <= phyCount` test in clearPhy
// admits SMBus addresses 0 to 127.
constexpr uint32_t HighestAddress = 127;
// The raw I2C queue sits one past the highest address, so it can never collide with a target's
// queue.
constexpr uint32_t RawQueue = 128;

}  // namespace

// Both the command queues and the size lists are given 129 entries, so index 128 exists alongside
// every address.
I2C_MDIO::I2C_MDIO(Device& device_) : MDIO(device_, HighestAddress), smbusSizes(RawQueue + 1)
{
    commands.resize(RawQueue + 1);
}

I2C_MDIO::~I2C_MDIO() = default;

// Addresses up to 127 go through the base clear. The raw queue only has its commands dropped. The
// SMBus size list is emptied in both cases.
void I2C_MDIO::clearPhy(uint32_t address)
{
    if (address <= phyCount) {
        MDIO::clearPhy(address);
    } else {
        commands[address].clear();
    }
    smbusSizes[address].clear();
}

// The register is set first in an address frame, then the low 16 bits of value follow in a data
// frame.
void I2C_MDIO::write(uint32_t address, uint32_t mmd, uint16_t reg, uint32_t value)
{
    admit(address);
    mdio_over_smbus_writeAddr_cmds(address, mmd, reg, commands[address], smbusSizes[address], true);
    mdio_over_smbus_write_cmds(address, mmd, static_cast<uint16_t>(value), commands[address], smbusSizes[address], true);
}

void I2C_MDIO::read(uint32_t address, uint32_t mmd, uint16_t reg)
{
    admit(address);
    mdio_over_smbus_writeAddr_cmds(address, mmd, reg, commands[address], smbusSizes[address], true);
    mdio_over_smbus_read_cmds(address, mmd, commands[address], smbusSizes[address], true);
}

// 0 selects the legacy framing and 1 the second-generation framing. Any other value queues
// nothing.
void I2C_MDIO::write32(uint32_t address, uint32_t reg32, uint32_t value)
{
    if (smbProto == 0) {
        write32_legacy(address, reg32, value);
    } else if (smbProto == 1) {
        write32_q5(address, reg32, value);
    }
}

void I2C_MDIO::read32(uint32_t address, uint32_t reg32)
{
    if (smbProto == 0) {
        read32_legacy(address, reg32);
    } else if (smbProto == 1) {
        read32_q5(address, reg32);
    }
}

// The register and the value are each split into halves, high half to mmd 1 and low half to mmd 0.
// Example: register 0x12345678 sends 0x1234 to mmd 1 and 0x5678 to mmd 0, both before any value
// half.
void I2C_MDIO::write32_legacy(uint32_t address, uint32_t reg32, uint32_t value)
{
    admit(address);
    Commands& c = commands[address];
    Sizes& s = smbusSizes[address];
    mdio_over_smbus_writeAddr_cmds(address, 1, static_cast<uint16_t>(reg32 >> 16), c, s, false);
    mdio_over_smbus_writeAddr_cmds(address, 0, static_cast<uint16_t>(reg32), c, s, false);
    mdio_over_smbus_write_cmds(address, 1, static_cast<uint16_t>(value >> 16), c, s, false);
    mdio_over_smbus_write_cmds(address, 0, static_cast<uint16_t>(value), c, s, false);
}

void I2C_MDIO::read32_legacy(uint32_t address, uint32_t reg32)
{
    admit(address);
    Commands& c = commands[address];
    Sizes& s = smbusSizes[address];
    mdio_over_smbus_writeAddr_cmds(address, 1, static_cast<uint16_t>(reg32 >> 16), c, s, false);
    mdio_over_smbus_writeAddr_cmds(address, 0, static_cast<uint16_t>(reg32), c, s, false);
    // The low half (mmd 0) is read before the high half, so the replies arrive low first.
    mdio_over_smbus_read_cmds(address, 0, c, s, false);
    mdio_over_smbus_read_cmds(address, 1, c, s, false);
}

// Only the address is checked here; check_overflow is not called, so this path never triggers an
// early flush. The register goes most significant byte first and the value least significant
// first. Example: register 0x00010004 with value 0xAABBCCDD gives 00 01 00 04 DD CC BB AA.
void I2C_MDIO::write32_q5(uint32_t address, uint32_t reg32, uint32_t value)
{
    check_phyid(address);
    const std::vector<uint8_t> bytes = {
        static_cast<uint8_t>(reg32 >> 24), static_cast<uint8_t>(reg32 >> 16), static_cast<uint8_t>(reg32 >> 8),
        static_cast<uint8_t>(reg32),       static_cast<uint8_t>(value),       static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    i2c_write_cmds(address, bytes, commands[address], smbusSizes[address]);
}

void I2C_MDIO::read32_q5(uint32_t address, uint32_t reg32)
{
    check_phyid(address);
    const std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg32 >> 24), static_cast<uint8_t>(reg32 >> 16),
                                        static_cast<uint8_t>(reg32 >> 8), static_cast<uint8_t>(reg32)};
    i2c_write_cmds(address, bytes, commands[address], smbusSizes[address]);
    // Four register bytes are written, then four reply bytes are read from the same address.
    i2c_read_cmds(address, 4, commands[address], smbusSizes[address], false);
}

// Holds the FTDI mutex across the whole exchange. The stamp taken afterwards is what ping's
// contention check measures against.
std::vector<uint32_t> I2C_MDIO::flush(uint32_t address)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    check_phyid(address);
    std::vector<uint32_t> values = guardedExchange(address, [&] {
        j3Device.ping(false, true);
        return mdio_over_smbus_flush(j3Device, commands[address], smbusSizes[address]);
    });
    values = withSavedValues(address, std::move(values));
    lastFlush = monotonicNs();
    return values;
}

// The raw queue's size list is emptied after every exchange, so the next raw transfer starts with
// an empty list.
std::vector<uint8_t> I2C_MDIO::flushRawQueue()
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    std::vector<uint8_t> bytes = guardedExchange(RawQueue, [&] {
        j3Device.ping(false, true);
        return i2c_flush(j3Device, commands[RawQueue], smbusSizes[RawQueue]);
    });
    smbusSizes[RawQueue].clear();
    lastFlush = monotonicNs();
    return bytes;
}

// Each raw write is sent at once, so nothing stays queued on the raw queue between calls.
void I2C_MDIO::i2cWrite(uint32_t address, const std::vector<uint8_t>& bytes)
{
    i2c_write_cmds(address, bytes, commands[RawQueue], smbusSizes[RawQueue]);
    flushRawQueue();
}

std::vector<uint8_t> I2C_MDIO::i2cRead(uint32_t address, uint32_t reg, uint8_t regLength, uint32_t count)
{
    std::vector<uint8_t> registerBytes;
    // At most four register bytes are sent, least significant first. Example: register 0x0102 with
    // regLength 2 sends 02 01. A regLength of 0 queues an empty write before the read.
    for (uint32_t i = 0; i < regLength && i < 4; ++i) {
        registerBytes.push_back(static_cast<uint8_t>(reg >> (8 * i)));
    }
    i2c_write_cmds(address, registerBytes, commands[RawQueue], smbusSizes[RawQueue]);
    i2c_read_cmds(address, count, commands[RawQueue], smbusSizes[RawQueue], false);
    return flushRawQueue();
}

}  // namespace FTDI::J3
