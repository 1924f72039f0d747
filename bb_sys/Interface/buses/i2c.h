// The board's I2C buses, on which the controller answers as an SMBus device.
#pragma once

#include <cstdint>
#include <vector>

#include "phy_session.h"

namespace Beaglebone::I2C {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

namespace RPC {
// Sends `data` to the device at `address` on bus `bus`; unlike the class's methods, the RPC
// functions take the session itself rather than a wrapper.
void write(PhySession& s, uint8_t bus, uint32_t address, const Bytes& data);
Bytes read(PhySession& s, uint8_t bus, uint32_t address, uint8_t command, uint32_t count);
// The register number travels as a 32-bit word with its width in a separate byte, so each call
// names the width it uses.
Bytes readReg(PhySession& s, uint8_t bus, uint32_t address, uint32_t reg, uint8_t regWidth, uint32_t count);
// The block forms take parallel lists, with buses as bytes and addresses, registers, counts and
// widths as 32-bit words, and the written bytes in one flat list.
void blockWriteRegister(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                        const Bytes& data, const Words& counts, const Words& widths);
Bytes blockReadRegister(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                        const Words& counts, const Words& widths);
// Takes the same lists as blockWriteRegister plus one `mask` byte for the whole block.
void blockWriteMask(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                    const Bytes& data, const Words& counts, const Words& widths, uint8_t mask);
}  // namespace RPC

// Holds no state: every operation is static, so an instance only gives callers an object to call
// through.
class I2C {
public:
    I2C() = default;
    virtual ~I2C() = default;

    static void write(SessionWrapper w, uint8_t bus, uint32_t address, const Bytes& data);
    // `count` bytes come back; the board sends at most count's low 8 bits, the rest stay zero.
    static Bytes read(SessionWrapper w, uint8_t bus, uint32_t address, uint8_t command, uint32_t count);
    static Bytes readReg(SessionWrapper w, uint8_t bus, uint32_t address, uint32_t reg, uint8_t regWidth,
                         uint32_t count);
    static void blockWriteRegister(SessionWrapper w, const Bytes& buses, const Words& addresses,
                                   const Words& registers, const Bytes& data, const Words& counts,
                                   const Words& widths);
    static Bytes blockReadRegister(SessionWrapper w, const Bytes& buses, const Words& addresses,
                                   const Words& registers, const Words& counts, const Words& widths);
    static void blockWriteMask(SessionWrapper w, const Bytes& buses, const Words& addresses, const Words& registers,
                               const Bytes& data, const Words& counts, const Words& widths, uint8_t mask);
};

}  // namespace Beaglebone::I2C

namespace Beaglebone {
// The one shared instance; its methods are static, so it carries nothing per session.
extern I2C::I2C i2c;
}
