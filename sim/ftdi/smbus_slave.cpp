// The controller's SMBus slave on a J3 board's pins.
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdisim/boards.h"

namespace ftdisim {

namespace {

constexpr uint32_t DefaultSmbusAddress = 0x25;
// The address the tools give I2C boards' register access (their bus selector).
constexpr uint32_t DefaultRegisterAddress = 0x79;

}  // namespace

uint32_t SmbusSlave::phyAddress() const
{
    return static_cast<uint32_t>(chip_.knobNumber("phy.address", 0));
}

void SmbusSlave::start()
{
    if (state_ == State::Receive) {
        endWrite(true);
    }
    state_ = State::Address;
    bit_ = 0;
    current_ = 0;
    written_.clear();
    out_ = true;
}

void SmbusSlave::stop()
{
    if (state_ == State::Receive) {
        endWrite(false);
    }
    state_ = State::Idle;
    command_.clear();
    out_ = true;
}

void SmbusSlave::rise(bool line)
{
    if (state_ == State::Idle || state_ == State::Ignore) {
        return;
    }
    if (bit_ < 8) {
        if (state_ != State::Transmit) {
            current_ = static_cast<uint8_t>(current_ << 1 | (line ? 1 : 0));
        }
        if (++bit_ == 8 && state_ != State::Transmit) {
            byteReceived();
        }
    } else if (bit_ == 8) {
        if (state_ == State::Transmit) {
            masterAck_ = !line;
        }
        bit_ = 9;
    }
}

void SmbusSlave::fall()
{
    if (bit_ == 9) {
        bit_ = 0;
        current_ = 0;
        if (state_ == State::Address) {
            state_ = next_;
        } else if (state_ == State::Transmit) {
            if (masterAck_) {
                ++sendAt_;
            } else {
                state_ = State::Ignore;
            }
        }
    }
    switch (state_) {
    case State::Transmit: {
        const uint8_t byte = sendAt_ < toSend_.size() ? toSend_[sendAt_] : 0xFF;
        out_ = bit_ < 8 ? ((byte >> (7 - bit_)) & 1) != 0 : true;
        break;
    }
    case State::Address:
    case State::Receive:
        out_ = !(bit_ == 8 && ack_);
        break;
    default:
        out_ = true;
    }
}

void SmbusSlave::byteReceived()
{
    if (state_ != State::Address) {
        written_.push_back(current_);
        ack_ = true;
        return;
    }
    const uint32_t address = current_ >> 1;
    const bool read = (current_ & 1) != 0;
    const bool controller =
        address == chip_.knobNumber("smbus.address", DefaultSmbusAddress) && chip_.knobNumber("phy.absent", 0) != 1;
    ack_ = controller || address == chip_.knobNumber("smbus.register.address", DefaultRegisterAddress);
    if (!ack_) {
        chip_.event("ftdi", "%s smbus address 0x%02X not acknowledged", tag_.c_str(), address);
        next_ = State::Ignore;
    } else if (read) {
        prepareRead();
        next_ = State::Transmit;
    } else {
        next_ = State::Receive;
    }
}

// A write ended by a STOP (or a command byte ended by a repeated START, which a read follows).
void SmbusSlave::endWrite(bool repeatedStart)
{
    const std::vector<uint8_t>& b = written_;
    const char* tag = tag_.c_str();
    if (repeatedStart && b.size() == 1) {
        command_ = b;
        return;
    }
    if (b.size() == 3) {
        const uint32_t op = b[0] >> 5;
        const uint32_t mmd = b[0] & 0x1Fu;
        const uint16_t value = static_cast<uint16_t>(b[1] | b[2] << 8);
        const uint32_t slot = phyAddress() << 5 | mmd;
        switch (op) {
        case 0:
            chip_.spaceWrite("mdioaddr", slot, value);
            chip_.event("ftdi", "%s smbus mdio address %02X.%04X", tag, mmd, value);
            return;
        case 1: {
            const uint32_t reg = chip_.spaceRead("mdioaddr", slot) & 0xFFFF;
            kvsim::phyWrite(chip_, phyAddress(), mmd, reg, value);
            chip_.event("ftdi", "%s smbus mdio write %02X.%04X = %04X", tag, mmd, reg, value);
            return;
        }
        case 4:
            if (mmd <= 1) {
                const uint32_t shift = mmd == 1 ? 16 : 0;
                address32_ = (address32_ & ~(0xFFFFu << shift)) | uint32_t{value} << shift;
                return;
            }
            break;
        case 5:
            if (mmd == 1) {
                high32_ = value;
                return;
            }
            if (mmd == 0) {
                const uint32_t word = high32_ << 16 | value;
                chip_.write32(address32_, word);
                chip_.event("ftdi", "%s smbus write32 %08X = %08X", tag, address32_, word);
                return;
            }
            break;
        default:
            break;
        }
    } else if (b.size() == 4) {
        q5Address_ = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        return;
    } else if (b.size() == 8) {
        const uint32_t address = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        const uint32_t value = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
        chip_.write32(address, value);
        chip_.event("ftdi", "%s smbus write32 %08X = %08X", tag, address, value);
        return;
    } else if (b.empty()) {
        return;
    }
    chip_.event("ftdi", "%s smbus write of %zu bytes ignored", tag, b.size());
}

void SmbusSlave::prepareRead()
{
    toSend_.clear();
    sendAt_ = 0;
    const char* tag = tag_.c_str();
    if (command_.size() == 1) {
        const uint32_t op = command_[0] >> 5;
        const uint32_t mmd = command_[0] & 0x1Fu;
        if (op == 3) {
            const uint32_t reg = chip_.spaceRead("mdioaddr", phyAddress() << 5 | mmd) & 0xFFFF;
            const uint16_t value = kvsim::phyRead(chip_, phyAddress(), mmd, reg);
            chip_.event("ftdi", "%s smbus mdio read %02X.%04X = %04X", tag, mmd, reg, value);
            toSend_ = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        } else if (op == 7 && mmd == 0) {
            const uint32_t word = chip_.read32(address32_);
            chip_.event("ftdi", "%s smbus read32 %08X = %08X", tag, address32_, word);
            high32_ = word >> 16;
            toSend_ = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        } else if (op == 7 && mmd == 1) {
            toSend_ = {static_cast<uint8_t>(high32_), static_cast<uint8_t>(high32_ >> 8)};
        } else {
            chip_.event("ftdi", "%s smbus read command 0x%02X ignored", tag, command_[0]);
        }
    } else {
        const uint32_t word = chip_.read32(q5Address_);
        chip_.event("ftdi", "%s smbus read32 %08X = %08X", tag, q5Address_, word);
        toSend_ = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                   static_cast<uint8_t>(word >> 24)};
    }
    command_.clear();
}

// Data before clock: a data change while the clock is high is a START (falling) or STOP (rising).
void J3Pins::lines(bool clock, bool masterData)
{
    if (masterData != master_) {
        const bool before = sense();
        master_ = masterData;
        const bool after = sense();
        if (clock_ && before != after) {
            if (after) {
                smbus_.stop();
            } else {
                smbus_.start();
            }
            mdio_.abort();
        }
    }
    if (clock != clock_) {
        clock_ = clock;
        if (clock) {
            const bool line = sense();
            if (!smbus_.inTransaction()) {
                mdio_.rise(line);
            }
            smbus_.rise(line);
        } else {
            mdio_.fall();
            smbus_.fall();
        }
    }
}

}  // namespace ftdisim
