// The controller's MDIO slave on a J3 board's pins.
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdisim/boards.h"

namespace ftdisim {

namespace {

// Bits counted from the opening start bit to the end of the register field: 2 + 2 + 5 + 5 = 14.
// With 2 turnaround and 16 data bits, a clause 22 or 45 frame is 32 bits.
constexpr unsigned Header = 14;     // ST, OP, PHY address, MMD or register
// 2 + 2 + 5 + 3 = 12 bits; the three low bits of bits_ then pick the 32-bit operation.
constexpr unsigned Header32 = 12;   // ST, OP 00, PHY address, three operation bits
constexpr unsigned Word32 = 33;     // 16 bits, a separator bit, 16 bits

// Undoes the 33-bit layout: bits 32..17 give the high half, the separator at bit 16 is dropped,
// and bits 15..0 give the low half.
uint32_t word32(uint64_t bits)
{
    return static_cast<uint32_t>((bits >> 17) & 0xFFFF) << 16 | static_cast<uint32_t>(bits & 0xFFFF);
}

// Key into the "mdioaddr" space for one PHY and MMD. Both fields are five bits, so phy 3 with MMD
// 1 gives slot 0x61 and no two pairs share a slot.
uint32_t mdioAddressSlot(uint32_t phy, uint32_t mmd)
{
    return phy << 5 | mmd;
}

}  // namespace

void MdioSlave::abort()
{
    inFrame_ = false;
    drive_.clear();
    driveAt_ = 0;
    out_ = true;
}

// Queues output for fall(): the two turnaround bits (released, then 0), then count bits of bits,
// most significant first.
void MdioSlave::drive(uint64_t bits, unsigned count)
{
    drive_.assign({true, false});
    for (unsigned i = count; i > 0; --i) {
        drive_.push_back(((bits >> (i - 1)) & 1) != 0);
    }
    driveAt_ = 0;
}

// Once the queue is spent the line stays released high, so an undriven read shows ones.
void MdioSlave::fall()
{
    out_ = driveAt_ < drive_.size() ? drive_[driveAt_++] : true;
}

// Samples MDIO on each rising clock edge; count_ numbers the frame's bits, the opening start bit
// being 1.
void MdioSlave::rise(bool line)
{
    if (!inFrame_) {
        if (!line) {   // the first start bit after idle (preamble) ones
            inFrame_ = true;
            count_ = 1;
            bits_ = 0;
            frameLength_ = 0;
            drive_.clear();
            driveAt_ = 0;
        }
        return;
    }
    bits_ = bits_ << 1 | (line ? 1 : 0);
    ++count_;
    // bits_ now holds the second start bit and the two OP bits. The first start bit is the 0 that
    // opened the frame, so st is 0 for clause 45, or 1 for clause 22 and for the 32-bit form when
    // OP is 00.
    if (count_ == 4) {
        const uint32_t st = static_cast<uint32_t>(bits_ >> 2) & 3;
        op_ = static_cast<uint32_t>(bits_) & 3;
        if (st == 0) {
            kind_ = 45;
        } else if (st == 1) {
            kind_ = op_ == 0 ? 32 : 22;
        } else {
            chip_.event("ftdi", "%s mdio frame with start bits %u%u ignored", tag_.c_str(), st >> 1, st & 1);
            inFrame_ = false;
        }
        return;
    }
    // frameLength_ stays 0 until the header is done, so the finish check below cannot fire early.
    if ((kind_ == 32 && count_ == Header32) || (kind_ != 32 && count_ == Header)) {
        headerDone();
    } else if (kind_ == 32 && count_ == Header32 + Word32 && (op_ == 0 || op_ == 4)) {
        address32_ = word32(bits_);
        if (op_ == 0) {
            drive(read32(op_), Word32);
        }
    }
    // headerDone may end the frame by clearing inFrame_, and finish must then not run.
    if (inFrame_ && count_ == frameLength_) {
        finish();
    }
}

void MdioSlave::headerDone()
{
    // bits_ holds 11 bits: the second start bit, OP 00, five PHY address bits and three operation
    // bits.
    if (kind_ == 32) {
        phy_ = static_cast<uint32_t>(bits_ >> 3) & 0x1F;
        op_ = static_cast<uint32_t>(bits_) & 7;
        answered_ = kvsim::phyAnswers(chip_, phy_);
        switch (op_) {
        case 0:
        case 4:
            // Address word, turnaround, data word: 12 + 33 + 2 + 33 = 80 bits.
            frameLength_ = Header32 + Word32 + 2 + Word32;
            break;
        case 1:
        case 2:
            // Reads drive right after the header: 12 + 2 + 33 = 47 bits. Operation 1 first steps
            // the address by 4.
            frameLength_ = Header32 + 2 + Word32;
            drive(read32(op_), Word32);
            break;
        case 5:
        case 6:
            frameLength_ = Header32 + 2 + Word32;
            break;
        default:
            chip_.event("ftdi", "%s mdio32 operation %u @%u does nothing", tag_.c_str(), op_, phy_);
            inFrame_ = false;
        }
        return;
    }
    phy_ = static_cast<uint32_t>(bits_ >> 5) & 0x1F;
    reg_ = static_cast<uint32_t>(bits_) & 0x1F;
    frameLength_ = Header + 2 + 16;
    answered_ = kvsim::phyAnswers(chip_, phy_);
    // Clause 45 reads are OP 10 (read, then step the address) and OP 11. Clause 22 reads only with
    // OP 10.
    const bool read = kind_ == 45 ? op_ >= 2 : op_ == 2;
    if (!read) {
        return;
    }
    uint16_t value = kvsim::PhyNoAnswer;
    if (kind_ == 45) {
        const uint32_t slot = mdioAddressSlot(phy_, reg_);
        const uint32_t address = chip_.spaceRead("mdioaddr", slot) & 0xFFFF;
        value = kvsim::phyRead(chip_, phy_, reg_, address);
        chip_.event("ftdi", "%s mdio read %02X.%04X @%u = %04X%s", tag_.c_str(), reg_, address, phy_, value,
                    answered_ ? "" : ", no PHY");
        // The stored address steps only when a PHY answers, and it wraps from 0xFFFF to 0.
        if (op_ == 2 && answered_) {
            chip_.spaceWrite("mdioaddr", slot, (address + 1) & 0xFFFF);
        }
    } else {
        value = c22Read(phy_, reg_);
    }
    // With no PHY, or when c22Read cleared answered_, nothing is driven and the host reads ones.
    if (answered_) {
        drive(value, 16);
    }
}

void MdioSlave::finish()
{
    inFrame_ = false;
    const uint16_t data = static_cast<uint16_t>(bits_ & 0xFFFF);
    if (kind_ == 45 && op_ == 0) {
        if (answered_) {
            chip_.spaceWrite("mdioaddr", mdioAddressSlot(phy_, reg_), data);
        }
        chip_.event("ftdi", "%s mdio address %02X.%04X @%u%s", tag_.c_str(), reg_, data, phy_,
                    answered_ ? "" : ", no PHY");
    } else if (kind_ == 45 && op_ == 1) {
        const uint32_t address = chip_.spaceRead("mdioaddr", mdioAddressSlot(phy_, reg_)) & 0xFFFF;
        kvsim::phyWrite(chip_, phy_, reg_, address, data);
        chip_.event("ftdi", "%s mdio write %02X.%04X @%u = %04X%s", tag_.c_str(), reg_, address, phy_, data,
                    answered_ ? "" : ", no PHY");
    } else if (kind_ == 22 && op_ == 1) {
        c22Write(phy_, reg_, data);
    } else if (kind_ == 32 && op_ >= 4) {
        // The last 33 bits sampled form the data word.
        const uint32_t value = word32(bits_);
        if (op_ == 5) {
            address32_ += 4;
        }
        if (answered_) {
            chip_.write32(address32_, value);
        }
        chip_.event("ftdi", "%s mdio32 write %08X @%u = %08X%s", tag_.c_str(), address32_, phy_, value,
                    answered_ ? "" : ", no PHY");
    }
}

uint64_t MdioSlave::read32(uint32_t op)
{
    if (op == 1) {
        address32_ += 4;
    }
    const uint32_t value = answered_ ? chip_.read32(address32_) : 0xFFFFFFFF;
    chip_.event("ftdi", "%s mdio32 read %08X @%u = %08X%s", tag_.c_str(), address32_, phy_, value,
                answered_ ? "" : ", no PHY");
    // High half, a separator bit of 0, low half.
    return uint64_t{value >> 16} << 17 | (value & 0xFFFF);
}

// Clause 22: the PHY serves registers 13 and 14, the MMD access of IEEE 802.3 annex 22D
// (register 13: function in bits 15:14, MMD in bits 4:0; register 14: address or data).
uint16_t MdioSlave::c22Read(uint32_t phy, uint32_t reg)
{
    uint16_t value = kvsim::PhyNoAnswer;
    // Function 0 returns the stored address, and higher functions read the MMD register at that
    // address. Only function 2 steps the address afterwards.
    if (answered_ && reg == 13) {
        value = c22Control_;
    } else if (answered_ && reg == 14) {
        const uint32_t mmd = c22Control_ & 0x1F;
        const uint32_t function = c22Control_ >> 14;
        const uint32_t slot = mdioAddressSlot(phy, mmd);
        const uint32_t address = chip_.spaceRead("mdioaddr", slot) & 0xFFFF;
        if (function == 0) {
            value = static_cast<uint16_t>(address);
        } else {
            value = kvsim::phyRead(chip_, phy, mmd, address);
            if (function == 2) {
                chip_.spaceWrite("mdioaddr", slot, (address + 1) & 0xFFFF);
            }
        }
    } else {
        // Any other register, or no PHY, leaves answered_ false, so headerDone drives nothing.
        answered_ = false;
    }
    chip_.event("ftdi", "%s mdio c22 read %02u @%u = %04X%s", tag_.c_str(), reg, phy, value,
                answered_ ? "" : ", no register");
    return value;
}

void MdioSlave::c22Write(uint32_t phy, uint32_t reg, uint16_t value)
{
    const bool served = answered_ && (reg == 13 || reg == 14);
    chip_.event("ftdi", "%s mdio c22 write %02u @%u = %04X%s", tag_.c_str(), reg, phy, value,
                served ? "" : ", no register");
    if (!served) {
        return;
    }
    if (reg == 13) {
        c22Control_ = value;
        return;
    }
    const uint32_t mmd = c22Control_ & 0x1F;
    const uint32_t function = c22Control_ >> 14;
    const uint32_t slot = mdioAddressSlot(phy, mmd);
    // Function 0 sets the MMD address. Functions 2 and 3 step it by one after the data write, and
    // function 1 leaves it unchanged.
    if (function == 0) {
        chip_.spaceWrite("mdioaddr", slot, value);
        return;
    }
    const uint32_t address = chip_.spaceRead("mdioaddr", slot) & 0xFFFF;
    kvsim::phyWrite(chip_, phy, mmd, address, value);
    if (function >= 2) {
        chip_.spaceWrite("mdioaddr", slot, (address + 1) & 0xFFFF);
    }
}

}  // namespace ftdisim
