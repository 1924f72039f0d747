// The J3 board's MPSSE command sequences: clause-45 and clause-22 MDIO frames, the KVC601's 32-bit
// register frames, I2C start, stop, byte write and read, MDIO over SMBus, and the flushes that send a
// queue in one write, read the replies in one read and decode them. The builders only append to a
// command list (and, for reads, to a list of reply sizes).
//
// Pins of the low data byte: bit 0 clock (MDC or SCL), bit 1 data out, bit 2 data in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FTDI {

class Device;

enum MDIOOperation : uint32_t { MDIO_ADDRESS = 0, MDIO_WRITE = 1, MDIO_READ_INC = 2, MDIO_READ = 3 };
enum MDIOC22Operation : uint32_t { MDIO_C22_WRITE = 1, MDIO_C22_READ = 2 };
enum MDIO_KV_OP : uint32_t {
    KV_READ = 0, KV_READ_PREINC = 1, KV_READ_CURRENT = 2,
    KV_WRITE = 4, KV_WRITE_PREINC = 5, KV_WRITE_CURRENT = 6,
};

namespace J3 {

using Commands = std::vector<uint8_t>;
using Sizes = std::vector<uint32_t>;

// The I2C size markers: a 16-bit SMBus value's low half (102) and high half (202), 2 bytes each.
constexpr uint32_t SmbusLowHalf = 102;
constexpr uint32_t SmbusHighHalf = 202;

void mdio_preamble(uint32_t bits, Commands& commands);

// Each returns 0, or -1 after printing the preamble message for a preamble above 64 (nothing queued).
// A PHY address, MMD or register that does not fit its 5 bits is refused with std::runtime_error.
int clause45_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t data,
                              Commands& commands, Sizes& sizes);
int clause45_mdio_writeAddr_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t reg, Commands& c, Sizes& s);
int clause45_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t value, Commands& c, Sizes& s);
int clause45_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, Commands& c, Sizes& s);
int clause45_mdio_readinc_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, Commands& c, Sizes& s);

int clause22_16bit_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t reg,
                                    uint16_t data, Commands& commands, Sizes& sizes);
int clause22_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t reg, uint16_t value, Commands& c, Sizes& s);
int clause22_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t reg, Commands& c, Sizes& s);

int clause22_32bit_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t address,
                                    uint32_t data, Commands& commands, Sizes& sizes);
int clause22_32bit_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t address, Commands& c, Sizes& s);
int clause22_32bit_mdio_read_preinc_addr_cmds(uint32_t preamble, uint32_t phy, Commands& c, Sizes& s);
int clause22_32bit_mdio_read_current_addr_cmds(uint32_t preamble, uint32_t phy, Commands& c, Sizes& s);
int clause22_32bit_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t address, uint32_t value, Commands& c,
                                   Sizes& s);
int clause22_32bit_mdio_write_preinc_addr_cmds(uint32_t preamble, uint32_t phy, uint32_t value, Commands& c, Sizes& s);
int clause22_32bit_mdio_write_current_addr_cmds(uint32_t preamble, uint32_t phy, uint32_t value, Commands& c,
                                                Sizes& s);

void set_start(Commands& commands);
void set_stop(Commands& commands);
void send_byte(Commands& commands, uint8_t byte);
void receive_byte(Commands& commands, bool acknowledge);
// An I2C address above 127 is refused with std::runtime_error.
void i2c_write_cmds(uint32_t address, const std::vector<uint8_t>& bytes, Commands& commands, Sizes& sizes);
void i2c_read_cmds(uint32_t address, uint32_t count, Commands& commands, Sizes& sizes, bool idleFirst);

// An MMD above 31 or an address above 127 is refused with std::runtime_error.
void mdio_over_smbus_transaction(uint32_t operation, uint32_t address, uint32_t mmd, uint16_t value,
                                 Commands& commands, Sizes& sizes);
void mdio_over_smbus_writeAddr_cmds(uint32_t address, uint32_t mmd, uint16_t reg, Commands& c, Sizes& s, bool last);
void mdio_over_smbus_write_cmds(uint32_t address, uint32_t mmd, uint16_t value, Commands& c, Sizes& s, bool last);
void mdio_over_smbus_read_cmds(uint32_t address, uint32_t mmd, Commands& c, Sizes& s, bool last);

void check_contention_cmds(Commands& commands);

// The decoders of the replies, for any bytes and sizes: only complete replies are decoded.
// MDIO: size 3 gives bytes 1, 2 as a 16-bit value; size 6 bytes 1, 2, 4, 5 as a 32-bit value (the
// turnaround and separator bytes are not evaluated); any other size is skipped.
std::vector<uint32_t> decodeMdioReplies(const uint8_t* bytes, uint64_t length, const Sizes& sizes);
// I2C: the size list alternates acknowledge counts (skipped) and data counts (copied).
std::vector<uint8_t> decodeI2cReplies(const uint8_t* bytes, uint64_t length, const Sizes& sizes);
// MDIO over SMBus: the data counts of the I2C size list taken from the data bytes, first byte least
// significant; a low half (102) is held for the high half (202) that follows.
std::vector<uint32_t> decodeSmbusValues(const std::vector<uint8_t>& data, const Sizes& sizes);
// The number of reply bytes a size list stands for, in 64 bits.
uint64_t mdioReplyBytes(const Sizes& sizes);
uint64_t i2cReplyBytes(const Sizes& sizes);

// The flushes (callers hold FTDI::FTDI_MUTEX). Each empties the command list; mdio_flush and
// mdio_over_smbus_flush also the size list (i2c_flush leaves it to its caller). When the exchange
// fails they empty both lists and purge the channel's received bytes before the exception goes on.
std::vector<uint32_t> mdio_flush(Device& device, Commands& commands, Sizes& sizes);
std::vector<uint8_t> i2c_flush(Device& device, Commands& commands, Sizes& sizes);
std::vector<uint32_t> mdio_over_smbus_flush(Device& device, Commands& commands, Sizes& sizes);

}  // namespace J3
}  // namespace FTDI
