/*
 * SmbusController turns SMBus transfers into MDIO accesses to the PHY and 32-bit accesses to the
 * chip. A one-byte write with a repeated start is kept in command_ and picks what the next read()
 * returns. A three-byte write carries an operation in bits 7:5 and an MMD in bits 4:0. A four-byte
 * write sets the address that a plain read uses, and an eight-byte write stores a word at once.
 * The 16-bit halves of 32-bit accesses share address32_ and high32_, so the high half is written
 * before the low half, and the low half is read before the high half.
 */
#include <cstdarg>
#include <cstdio>

#include "kvsim/model.h"
#include "kvsim/phy.h"
#include "kvsim/smbus.h"

namespace kvsim {

namespace {

constexpr uint32_t DefaultSmbusAddress = 0x25;
// The address the tools give I2C boards' register access (their bus selector).
constexpr uint32_t DefaultRegisterAddress = 0x79;

}  // namespace

uint32_t SmbusController::phyAddress() const
{
    return static_cast<uint32_t>(chip_.knobNumber("phy.address", 0));
}

void SmbusController::event(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    chip_.event(unit_.c_str(), "%s smbus %s", tag_.c_str(), text);
}

bool SmbusController::answers(uint32_t address)
{
    // The controller address is refused while the knob phy.absent is 1, but the register address
    // always answers.
    const bool controller =
        address == chip_.knobNumber("smbus.address", DefaultSmbusAddress) && chip_.knobNumber("phy.absent", 0) != 1;
    if (controller || address == chip_.knobNumber("smbus.register.address", DefaultRegisterAddress)) {
        return true;
    }
    event("address 0x%02X not acknowledged", address);
    return false;
}

void SmbusController::write(const std::vector<uint8_t>& b, bool repeatedStart)
{
    // Only a lone byte before a repeated start becomes a read command; any other write clears the
    // stored command.
    if (repeatedStart && b.size() == 1) {
        command_ = b;
        return;
    }
    command_.clear();
    if (b.size() == 3) {
        // For example, b[0] = 0x23 gives operation 1 (an MDIO write) on MMD 3.
        const uint32_t op = b[0] >> 5;
        const uint32_t mmd = b[0] & 0x1Fu;
        const uint16_t value = static_cast<uint16_t>(b[1] | b[2] << 8);
        // The mdioaddr word is kept per PHY and MMD: PHY 1, MMD 3 uses slot 0x23.
        const uint32_t slot = phyAddress() << 5 | mmd;
        switch (op) {
        case 0:
            chip_.spaceWrite("mdioaddr", slot, value);
            event("mdio address %02X.%04X", mmd, value);
            return;
        case 1: {
            const uint32_t reg = chip_.spaceRead("mdioaddr", slot) & 0xFFFF;
            phyWrite(chip_, phyAddress(), mmd, reg, value);
            event("mdio write %02X.%04X = %04X", mmd, reg, value);
            return;
        }
        case 4:
            if (mmd <= 1) {
                const uint32_t shift = mmd == 1 ? 16 : 0;
                // MMD 0 sets the low half and MMD 1 the high half, so writing 0x1234 to MMD 1 and
                // 0x5678 to MMD 0 gives 0x12345678.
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
                // high32_ holds the value of an earlier operation 5 write to MMD 1.
                const uint32_t word = high32_ << 16 | value;
                chip_.write32(address32_, word);
                event("write32 %08X = %08X", address32_, word);
                return;
            }
            break;
        default:
            break;
        }
    } else if (b.size() == 4) {
        // These four bytes are big-endian; the eight-byte form below sends its value
        // little-endian.
        q5Address_ = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        return;
    } else if (b.size() == 8) {
        const uint32_t address = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        const uint32_t value = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
        chip_.write32(address, value);
        event("write32 %08X = %08X", address, value);
        return;
    } else if (b.empty()) {
        return;
    }
    event("write of %zu bytes ignored", b.size());
}

std::vector<uint8_t> SmbusController::read()
{
    std::vector<uint8_t> out;
    if (command_.size() == 1) {
        // A Beaglebone board's SMBus master reads with operation 2, and 6 for the 32-bit halves; a J3
        // board's with 3 and 7. Both are served alike.
        const uint32_t op = (command_[0] >> 5) | 1u;
        const uint32_t mmd = command_[0] & 0x1Fu;
        if (op == 3) {
            const uint32_t reg = chip_.spaceRead("mdioaddr", phyAddress() << 5 | mmd) & 0xFFFF;
            const uint16_t value = phyRead(chip_, phyAddress(), mmd, reg);
            event("mdio read %02X.%04X = %04X", mmd, reg, value);
            out = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        } else if (op == 7 && mmd == 0) {
            const uint32_t word = chip_.read32(address32_);
            event("read32 %08X = %08X", address32_, word);
            // Reading the low half latches the upper 16 bits, which a following MMD 1 read
            // returns.
            high32_ = word >> 16;
            out = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        } else if (op == 7 && mmd == 1) {
            out = {static_cast<uint8_t>(high32_), static_cast<uint8_t>(high32_ >> 8)};
        } else {
            event("read command 0x%02X ignored", command_[0]);
        }
    } else {
        // Without a one-byte command, a read returns the word at q5Address_ as four little-endian
        // bytes.
        const uint32_t word = chip_.read32(q5Address_);
        event("read32 %08X = %08X", q5Address_, word);
        out = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
               static_cast<uint8_t>(word >> 24)};
    }
    // Each command serves a single read.
    command_.clear();
    return out;
}

}  // namespace kvsim
