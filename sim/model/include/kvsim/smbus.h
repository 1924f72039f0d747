// The controller's SMBus slave at the transaction level: which addresses it answers and what its
// write and read transactions do. MDIO carried over SMBus (a command byte of operation << 5 | MMD;
// 16-bit data low byte first; operations with bit 2 are the halves of a 32-bit MAC register access)
// and the second-generation framing (4 register bytes most significant first, then 4 value bytes
// least significant first; a 4-byte write sets the address a 4-byte read answers). Whatever carries
// the bytes (a J3 board's pins, a Beaglebone board's I2C bus) drives one of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvsim {

class Chip;

class SmbusController {
public:
    // Events go to the trace as "ev UNIT TAG smbus ...".
    SmbusController(Chip& chip, std::string unit, std::string tag)
        : chip_(chip), unit_(std::move(unit)), tag_(std::move(tag))
    {
    }

    // Whether the controller acknowledges this 7-bit address (knobs "smbus.address" and
    // "smbus.register.address"); a miss is traced.
    bool answers(uint32_t address);
    // A write transaction: ended by a STOP, or by a repeated START (a one-byte write is then the
    // command byte of the read that follows).
    void write(const std::vector<uint8_t>& bytes, bool repeatedStart);
    // The bytes a read transaction returns (after its command byte, if any).
    std::vector<uint8_t> read();
    // A STOP: a pending command byte is forgotten.
    void stop() { command_.clear(); }

private:
    uint32_t phyAddress() const;
    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Chip& chip_;
    std::string unit_;
    std::string tag_;
    std::vector<uint8_t> command_;   // the write that a repeated START turned into a read command
    uint32_t address32_ = 0;
    uint32_t high32_ = 0;
    uint32_t q5Address_ = 0;
};

}  // namespace kvsim
