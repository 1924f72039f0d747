// A Tessel board behind a byte pipe.
#include <algorithm>

#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdisim/boards.h"

namespace ftdisim {

namespace {

// A frame is the operation byte, then a little-endian address and little-endian data. For example,
// 60 34 12 00 00 is an MDIO read of register 0x1234.
constexpr size_t FrameBytes = 5;
// A reply is a zero byte followed by the 16-bit value, low byte first.
constexpr size_t ReplyBytes = 3;
// Board register 5 holds the PHY address that every MDIO frame goes to.
constexpr uint8_t PhySelectRegister = 5;

}  // namespace

// Consumes whole frames only, so a partial frame stays in input until the rest arrives.
void TesselBoard::run(Fifos& fifos, int64_t now)
{
    while (fifos.input.size() >= FrameBytes) {
        const uint8_t op = fifos.input[0];
        const uint16_t address = static_cast<uint16_t>(fifos.input[1] | fifos.input[2] << 8);
        const uint16_t data = static_cast<uint16_t>(fifos.input[3] | fifos.input[4] << 8);
        // Only MDIO reads (top three bits 011) and board-register reads (0xE0) answer. Writes,
        // resets and unknown operations answer nothing.
        const bool replies = (op & 0xE0) == 0x60 || op == 0xE0;
        // Room is checked before the frame is taken, so a frame that must wait stays at the head
        // of the input.
        if (replies && fifos.replies.size() + ReplyBytes > fifos.capacity) {
            return;   // the board waits until the host has read its earlier replies
        }
        fifos.input.erase(fifos.input.begin(), fifos.input.begin() + FrameBytes);
        // Each frame takes FrameNs, counted from the later of now and the end of the previous
        // work.
        fifos.busyUntil = std::max(fifos.busyUntil, now) + FrameNs;
        const uint32_t phy = registers_[PhySelectRegister];
        // The low five bits of the operation pick the MMD. For example, op 0x7E reads MMD 0x1E,
        // and 0x5E writes it.
        const uint32_t mmd = op & 0x1Fu;
        uint16_t value = 0;
        if (op == 0x00) {
            chip_.event("ftdi", "%s tessel reset", tag_.c_str());
        } else if ((op & 0xE0) == 0x40) {
            kvsim::phyWrite(chip_, phy, mmd, address, data);
            chip_.event("ftdi", "%s tessel mdio write %02X.%04X @%u = %04X", tag_.c_str(), mmd, address, phy, data);
        } else if ((op & 0xE0) == 0x60) {
            value = kvsim::phyRead(chip_, phy, mmd, address);
            chip_.event("ftdi", "%s tessel mdio read %02X.%04X @%u = %04X", tag_.c_str(), mmd, address, phy, value);
        } else if (op == 0xC0) {
            // Only the low byte of the address picks a board register, and only the low byte of
            // the data is kept.
            registers_[address & 0xFF] = static_cast<uint8_t>(data);
            chip_.event("ftdi", "%s tessel board write %u = 0x%02X", tag_.c_str(), address & 0xFF, data & 0xFF);
        } else if (op == 0xE0) {
            value = registers_[address & 0xFF];
            chip_.event("ftdi", "%s tessel board read %u = 0x%02X", tag_.c_str(), address & 0xFF, value);
        } else {
            chip_.event("ftdi", "%s tessel frame with operation 0x%02X ignored", tag_.c_str(), op);
        }
        if (replies) {
            // All three reply bytes carry the frame's finishing time as their ready time.
            for (uint8_t byte : {uint8_t{0}, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}) {
                fifos.replies.push_back({byte, fifos.busyUntil});
            }
        }
    }
}

}  // namespace ftdisim
