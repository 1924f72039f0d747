// What the simulated FTDI channels are wired to: a J3 board's pins on the controller's MDIO bus and
// SMBus pins, or a Tessel board behind a plain byte pipe. Both reach the controller model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ftdisim/mpsse.h"
#include "kvsim/smbus.h"

namespace kvsim {
class Chip;
}

namespace ftdisim {

// The controller's MDIO slave: clause-45 frames and clause-22 frames to the PHY at its MDIO address
// (clause-22 registers 13 and 14 reach the MMDs as IEEE 802.3 annex 22D has it), and the KVC601's
// 32-bit register frames (start 01, operation 00, then three operation bits) to the MAC registers.
// It samples on rising clock edges and changes its output after falling ones.
class MdioSlave {
public:
    MdioSlave(kvsim::Chip& chip, std::string tag) : chip_(chip), tag_(std::move(tag)) {}
    void rise(bool line);
    void fall();
    void abort();
    bool out() const { return out_; }

private:
    void headerDone();
    void finish();
    void drive(uint64_t bits, unsigned count);   // TA then data, MSB first
    uint64_t read32(uint32_t op);
    uint16_t c22Read(uint32_t phy, uint32_t reg);
    void c22Write(uint32_t phy, uint32_t reg, uint16_t value);

    kvsim::Chip& chip_;
    std::string tag_;
    bool out_ = true;
    bool inFrame_ = false;
    unsigned count_ = 0;
    uint64_t bits_ = 0;
    unsigned frameLength_ = 0;
    uint32_t kind_ = 0;        // 45, 22 or 32
    uint32_t op_ = 0, phy_ = 0, reg_ = 0;
    bool answered_ = false;
    std::vector<bool> drive_;  // outputs for the coming falling edges
    size_t driveAt_ = 0;
    uint32_t address32_ = 0;
    uint16_t c22Control_ = 0;  // annex 22D: function and MMD of register 13
};

// The controller's SMBus slave on the pins: the bit level here, the transactions in the model's
// SmbusController. Acknowledges only the controller's addresses; an absent address leaves the bus
// floating high.
class SmbusSlave {
public:
    SmbusSlave(kvsim::Chip& chip, std::string tag) : frames_(chip, "ftdi", std::move(tag)) {}
    void start();
    void stop();
    void rise(bool line);
    void fall();
    bool out() const { return out_; }
    bool inTransaction() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Address, Receive, Transmit, Ignore };
    void byteReceived();

    kvsim::SmbusController frames_;
    State state_ = State::Idle;
    bool out_ = true;
    unsigned bit_ = 0;
    uint8_t current_ = 0;
    bool ack_ = false;
    bool masterAck_ = false;
    std::vector<uint8_t> written_;     // data bytes of the write since the last START
    std::vector<uint8_t> toSend_;
    size_t sendAt_ = 0;
    State next_ = State::Idle;
};

// A J3 board's low pins: clock and data out tied to the MDIO bus and the SMBus pins of one controller
// (data in reads the same line). A START or STOP condition resets the MDIO slave, which ignores the
// clock while an SMBus transaction is open.
class J3Pins : public PinBoard {
public:
    J3Pins(kvsim::Chip& chip, const std::string& tag) : mdio_(chip, tag), smbus_(chip, tag) {}
    void lines(bool clock, bool masterData) override;
    bool sense() const override { return master_ && mdio_.out() && smbus_.out(); }

private:
    MdioSlave mdio_;
    SmbusSlave smbus_;
    bool clock_ = true;
    bool master_ = true;
};

// Pins wired to nothing: the line floats high.
class NoPins : public PinBoard {
public:
    void lines(bool, bool) override {}
    bool sense() const override { return true; }
};

// A Tessel board behind a byte pipe: five-byte frames in, three-byte replies out; register 5 selects
// the PHY of the MDIO frames. Each frame takes FrameNs of bus time.
class TesselBoard {
public:
    static constexpr int64_t FrameNs = 10000;
    TesselBoard(kvsim::Chip& chip, std::string tag) : chip_(chip), tag_(std::move(tag)) {}
    void run(Fifos& fifos, int64_t now);
    uint8_t boardRegister(uint8_t reg) const { return registers_[reg]; }

private:
    kvsim::Chip& chip_;
    std::string tag_;
    std::array<uint8_t, 256> registers_{};
};

}  // namespace ftdisim
