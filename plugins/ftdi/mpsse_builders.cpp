// The MPSSE byte sequences of the J3 board (FTDI AN_108 opcodes).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "mpsse_sequences.h"

namespace FTDI::J3 {

namespace {

// Every builder only appends through this, so nothing is sent until a flush.
void append(Commands& c, std::initializer_list<uint8_t> bytes)
{
    c.insert(c.end(), bytes);
}

// Fixed fragments.
void idle(Commands& c) { append(c, {0x80, 0x03, 0x03}); }         // clock high, data high
void mdioPrep(Commands& c) { append(c, {0x80, 0x02, 0x03}); }     // clock low, data high
void mdioStart(Commands& c) { append(c, {0x80, 0x00, 0x03}); }    // clock low, data low
// The read turnaround queues one reply byte ahead of the data, which is why byte 0 of every MDIO
// read reply is skipped by the decoder.
void taRead(Commands& c) { append(c, {0x80, 0x00, 0x01, 0x22, 0x01}); }
void taWrite(Commands& c) { append(c, {0x13, 0x01, 0x80}); }
void data16In(Commands& c) { append(c, {0x20, 0x01, 0x00}); }
// The high byte goes first.
void data16Out(Commands& c, uint16_t v) { append(c, {0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
// The three reads queue five reply bytes: two data bytes, a separator, then two data bytes. With
// the turnaround byte that makes Read32ReplyBytes 6, decoded from bytes 1, 2, 4 and 5.
void data32In(Commands& c) { append(c, {0x20, 0x01, 0x00, 0x22, 0x00, 0x20, 0x01, 0x00}); }
void data32Out(Commands& c, uint32_t v)
{
    // Sends the high half, a one-bit separator, then the low half. For example, 0x12345678 goes
    // out as 12 34, the separator, then 56 78.
    append(c, {0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), 0x13, 0x00, 0x00,
               0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
// The count travels as count minus one. Callers place the field in the top bits of value; for
// example, PHY 5 with count 5 becomes 5 << 3 = 0x28 with count byte 4.
void bits(Commands& c, uint8_t count, uint8_t value) { append(c, {0x13, static_cast<uint8_t>(count - 1), value}); }

// These must match the reply bytes that the read fragments queue: 1 turnaround + 2 data, and 1 + 2
// + 1 + 2.
constexpr uint32_t ReadReplyBytes = 3;
constexpr uint32_t Read32ReplyBytes = 6;
constexpr uint32_t MaxPreamble = 64;

bool preambleValid(uint32_t preamble)
{
    // Refusal is reported by printing and returning false, not by throwing.
    if (preamble > MaxPreamble) {
        std::printf("The preamble value %d is invalid. Valid values are between 0 && 64.\n", static_cast<int>(preamble));
        return false;
    }
    return true;
}

// A field wider than its bits would land in a neighbouring field (another register or operation).
void checkField(const char* what, uint32_t value, uint32_t max)
{
    if (value > max) {
        throw std::runtime_error(std::string("Invalid ") + what + " " + std::to_string(value) + ": the frame carries 0-" +
                                 std::to_string(max) + ".");
    }
}

// The data line is held high through a preamble of one bits, then driven low. The two start bits
// come from the top of start: 0x00 sends 00 (clause 45) and 0x40 sends 01 (clause 22).
void frameHead(uint32_t preamble, uint8_t start, Commands& c)
{
    mdioPrep(c);
    mdio_preamble(preamble, c);
    mdioStart(c);
    bits(c, 2, start);
}

// A 16-bit frame: start bits, two operation bits, the PHY and the MMD (clause 45) or register
// (clause 22), then the turnaround and the data in or out.
void frame16(uint8_t start, uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t field, bool read,
             uint16_t data, Commands& commands, Sizes& sizes)
{
    frameHead(preamble, start, commands);
    // The operation's low two bits go to the top; for example, MDIO_READ 3 becomes 0xC0 and sends
    // 11.
    bits(commands, 2, static_cast<uint8_t>((operation & 3) << 6));
    bits(commands, 5, static_cast<uint8_t>(phy << 3));
    bits(commands, 5, static_cast<uint8_t>(field << 3));
    if (read) {
        // One size is recorded per read frame, so replies decode in queue order.
        sizes.push_back(ReadReplyBytes);
        taRead(commands);
        data16In(commands);
    } else {
        taWrite(commands);
        data16Out(commands, data);
    }
}

}  // namespace

// Splits the preamble into chunks of at most eight bits, the most one bits command carries. For
// example, 32 gives four chunks of 8, 10 gives 8 then 2, and 0 queues nothing.
void mdio_preamble(uint32_t count, Commands& commands)
{
    while (count > 0) {
        const uint32_t k = count < 8 ? count : 8;
        bits(commands, static_cast<uint8_t>(k), 0xFF);
        count -= k;
    }
}

int clause45_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t data,
                              Commands& commands, Sizes& sizes)
{
    // All checks run before the first append, so a refused frame leaves both lists as they were.
    if (!preambleValid(preamble)) {
        return -1;
    }
    checkField("PHY address", phy, 31);
    checkField("MMD", mmd, 31);
    // Only MDIO_READ and MDIO_READ_INC expect a reply; address and write frames send data instead.
    frame16(0x00, operation, preamble, phy, mmd, operation == MDIO_READ || operation == MDIO_READ_INC, data, commands,
            sizes);
    return 0;
}

int clause45_mdio_writeAddr_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t reg, Commands& c, Sizes& s)
{
    return clause45_mdio_transaction(MDIO_ADDRESS, preamble, phy, mmd, reg, c, s);
}

int clause45_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, uint16_t value, Commands& c, Sizes& s)
{
    return clause45_mdio_transaction(MDIO_WRITE, preamble, phy, mmd, value, c, s);
}

int clause45_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, Commands& c, Sizes& s)
{
    return clause45_mdio_transaction(MDIO_READ, preamble, phy, mmd, 0, c, s);
}

int clause45_mdio_readinc_cmds(uint32_t preamble, uint32_t phy, uint32_t mmd, Commands& c, Sizes& s)
{
    return clause45_mdio_transaction(MDIO_READ_INC, preamble, phy, mmd, 0, c, s);
}

int clause22_16bit_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t reg, uint16_t data,
                                    Commands& commands, Sizes& sizes)
{
    if (!preambleValid(preamble)) {
        return -1;
    }
    checkField("PHY address", phy, 31);
    checkField("register", reg, 31);
    frame16(0x40, operation, preamble, phy, reg, operation == MDIO_C22_READ, data, commands, sizes);
    return 0;
}

int clause22_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t reg, uint16_t value, Commands& c, Sizes& s)
{
    return clause22_16bit_mdio_transaction(MDIO_C22_WRITE, preamble, phy, reg, value, c, s);
}

int clause22_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t reg, Commands& c, Sizes& s)
{
    return clause22_16bit_mdio_transaction(MDIO_C22_READ, preamble, phy, reg, 0, c, s);
}

int clause22_32bit_mdio_transaction(uint32_t operation, uint32_t preamble, uint32_t phy, uint32_t address,
                                    uint32_t data, Commands& commands, Sizes& sizes)
{
    if (!preambleValid(preamble)) {
        return -1;
    }
    checkField("PHY address", phy, 31);
    frameHead(preamble, 0x40, commands);
    bits(commands, 2, 0x00);
    bits(commands, 5, static_cast<uint8_t>(phy << 3));
    // The 3-bit operation takes the register field's place after the PHY; for example,
    // KV_WRITE_PREINC 5 becomes 0xA0.
    bits(commands, 3, static_cast<uint8_t>((operation & 7) << 5));
    // KV_READ and KV_WRITE send the address first and then fall through to the address-less forms.
    // Any other operation queues only the header.
    switch (operation) {
    case KV_READ:
        data32Out(commands, address);
        [[fallthrough]];
    case KV_READ_PREINC:
    case KV_READ_CURRENT:
        sizes.push_back(Read32ReplyBytes);
        taRead(commands);
        data32In(commands);
        break;
    case KV_WRITE:
        data32Out(commands, address);
        [[fallthrough]];
    case KV_WRITE_PREINC:
    case KV_WRITE_CURRENT:
        taWrite(commands);
        data32Out(commands, data);
        break;
    default:
        break;
    }
    return 0;
}

int clause22_32bit_mdio_read_cmds(uint32_t preamble, uint32_t phy, uint32_t address, Commands& c, Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_READ, preamble, phy, address, 0, c, s);
}

int clause22_32bit_mdio_read_preinc_addr_cmds(uint32_t preamble, uint32_t phy, Commands& c, Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_READ_PREINC, preamble, phy, 0, 0, c, s);
}

int clause22_32bit_mdio_read_current_addr_cmds(uint32_t preamble, uint32_t phy, Commands& c, Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_READ_CURRENT, preamble, phy, 0, 0, c, s);
}

int clause22_32bit_mdio_write_cmds(uint32_t preamble, uint32_t phy, uint32_t address, uint32_t value, Commands& c,
                                   Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_WRITE, preamble, phy, address, value, c, s);
}

int clause22_32bit_mdio_write_preinc_addr_cmds(uint32_t preamble, uint32_t phy, uint32_t value, Commands& c, Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_WRITE_PREINC, preamble, phy, 0, value, c, s);
}

int clause22_32bit_mdio_write_current_addr_cmds(uint32_t preamble, uint32_t phy, uint32_t value, Commands& c,
                                                Sizes& s)
{
    return clause22_32bit_mdio_transaction(KV_WRITE_CURRENT, preamble, phy, 0, value, c, s);
}

void set_start(Commands& commands)
{
    // The data line goes low while the clock is high, then the clock goes low. This is the I2C
    // start, with each pin state queued four times.
    for (int i = 0; i < 4; ++i) {
        append(commands, {0x80, 0x01, 0x03});   // clock high, data low
    }
    for (int i = 0; i < 4; ++i) {
        mdioStart(commands);
    }
}

// Data low with the clock low, then the clock high with data low, then both high. Data rising
// while the clock is high is the stop, and it leaves the pins idle.
void set_stop(Commands& commands)
{
    for (int i = 0; i < 4; ++i) {
        mdioStart(commands);
    }
    for (int i = 0; i < 4; ++i) {
        append(commands, {0x80, 0x01, 0x03});
    }
    for (int i = 0; i < 4; ++i) {
        idle(commands);
    }
}

void send_byte(Commands& commands, uint8_t byte)
{
    // Sends the byte, releases data (clock low, data high), then reads one bit: the acknowledge.
    // This gives one reply byte per byte sent.
    append(commands, {0x11, 0x00, 0x00, byte, 0x80, 0x02, 0x03, 0x22, 0x00});
}

void receive_byte(Commands& commands, bool acknowledge)
{
    // Reads a byte, then clocks out one bit: 0x00 acknowledges and 0xFF leaves data high.
    append(commands, {0x20, 0x00, 0x00, 0x13, 0x00, static_cast<uint8_t>(acknowledge ? 0x00 : 0xFF), 0x80, 0x02, 0x03});
}

void i2c_write_cmds(uint32_t address, const std::vector<uint8_t>& bytes, Commands& commands, Sizes& sizes)
{
    checkField("I2C address", address, 127);
    set_start(commands);
    // The address sits in the top seven bits, with bit 0 clear for a write.
    send_byte(commands, static_cast<uint8_t>(address << 1));
    for (uint8_t byte : bytes) {
        send_byte(commands, byte);
    }
    set_stop(commands);
    // Each transfer records two sizes: the acknowledge count (address plus each byte, so 3 bytes
    // give 4) and a data count of 0.
    sizes.push_back(static_cast<uint32_t>(bytes.size()) + 1);
    sizes.push_back(0);
}

void i2c_read_cmds(uint32_t address, uint32_t count, Commands& commands, Sizes& sizes, bool idleFirst)
{
    checkField("I2C address", address, 127);
    if (idleFirst) {
        idle(commands);
    }
    set_start(commands);
    send_byte(commands, static_cast<uint8_t>(address << 1 | 1));
    for (uint32_t i = 0; i < count; ++i) {
        // Every byte but the last is acknowledged, so a count of 3 gives ack, ack, no ack. A count
        // of 0 reads nothing but still records sizes 1 and 0.
        receive_byte(commands, i + 1 < count);
    }
    set_stop(commands);
    sizes.push_back(1);
    sizes.push_back(count);
}

void mdio_over_smbus_transaction(uint32_t operation, uint32_t address, uint32_t mmd, uint16_t value,
                                 Commands& commands, Sizes& sizes)
{
    checkField("I2C address", address, 127);
    checkField("MMD", mmd, 31);
    checkField("SMBus operation", operation, 7);
    idle(commands);
    set_start(commands);
    send_byte(commands, static_cast<uint8_t>(address << 1));
    // The operation goes in the top three bits and the MMD in the low five, hence the checks
    // above. For example, operation 7 with MMD 1 gives 0xE1.
    send_byte(commands, static_cast<uint8_t>(operation << 5 | mmd));
    // Operations with bit 1 set (3 and 7) read: a repeated start with the read address, then two
    // bytes, the second not acknowledged.
    if ((operation & 2) != 0) {
        idle(commands);
        set_start(commands);
        send_byte(commands, static_cast<uint8_t>(address << 1 | 1));
        receive_byte(commands, true);
        receive_byte(commands, false);
        set_stop(commands);
        // Three acknowledges: the write address, the command and the read address.
        sizes.push_back(3);
        // The data count is 2, or with bit 2 set a marker: MMD 0 tags a low half and any other MMD
        // a high half, which decodeSmbusValues joins. Both markers count as 2 bytes.
        sizes.push_back((operation & 4) != 0 ? (mmd != 0 ? SmbusHighHalf : SmbusLowHalf) : 2);
    } else {
        // The low byte goes first. Four acknowledges follow: address, command and the two value
        // bytes.
        send_byte(commands, static_cast<uint8_t>(value));
        send_byte(commands, static_cast<uint8_t>(value >> 8));
        set_stop(commands);
        sizes.push_back(4);
        sizes.push_back(0);
    }
}

void mdio_over_smbus_writeAddr_cmds(uint32_t address, uint32_t mmd, uint16_t reg, Commands& c, Sizes& s, bool last)
{
    // last false adds 4 to the operation (0→4, 1→5, 3→7), the bit that turns read sizes into half
    // markers.
    mdio_over_smbus_transaction(last ? 0 : 4, address, mmd, reg, c, s);
}

void mdio_over_smbus_write_cmds(uint32_t address, uint32_t mmd, uint16_t value, Commands& c, Sizes& s, bool last)
{
    mdio_over_smbus_transaction(last ? 1 : 5, address, mmd, value, c, s);
}

void mdio_over_smbus_read_cmds(uint32_t address, uint32_t mmd, Commands& c, Sizes& s, bool last)
{
    mdio_over_smbus_transaction(last ? 3 : 7, address, mmd, 0, c, s);
}

void check_contention_cmds(Commands& commands)
{
    commands.push_back(0x83);
}

}  // namespace FTDI::J3
