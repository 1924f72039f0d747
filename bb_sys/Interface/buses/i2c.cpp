/*
 * Sends I2C reads and writes over the I2c client. Each front method checks its session and
 * forwards to the RPC function of the same name. Records only point at their lists, so each RPC
 * function copies the caller's const vectors into locals that outlive its DO_RPC call. Block forms
 * describe many transfers at once through five parallel lists built by trans. Every read goes
 * through readInto, which refuses oversized counts and decodes the reply into a vector sized
 * beforehand.
 */
#include "i2c.h"

#include <cstdint>

#include "call_policy.h"
#include "front_check.h"

namespace Beaglebone {

I2C::I2C i2c;

namespace I2C {

namespace {

constexpr auto Client = BoardConnection::clientId::I2c;


// Each list points into the caller's vector, which must stay alive through the call; the five
// lengths are not compared.
I2C_Block_Trans_Param trans(Bytes& buses, Words& addresses, Words& registers, Words& counts, Words& widths)
{
    I2C_Block_Trans_Param t{};
    t.buses = {static_cast<u_int>(buses.size()), buses.data()};
    t.addresses = {static_cast<u_int>(addresses.size()), addresses.data()};
    t.registers = {static_cast<u_int>(registers.size()), registers.data()};
    t.counts = {static_cast<u_int>(counts.size()), counts.data()};
    t.regWidths = {static_cast<u_int>(widths.size()), widths.data()};
    return t;
}

// Reads of `count` bytes: the reply fills the list from the start and may not carry more.
template <typename Arg>
Bytes readInto(clnt_stat (*stub)(Arg, I2C_Read_Result*, CLIENT*), const Arg& arg, PhySession& s, uint64_t count)
{
    // count is 64-bit, so a block read's summed counts reach this check without wrapping.
    if (count > BoardXdrMaxBytes) {
        throw Exceptions::Standard("I2C read: more bytes than one call carries");
    }
    // Returned at this size: bytes the reply did not fill stay 0.
    Bytes out(static_cast<size_t>(count), 0);
    I2C_Read_Result result{};
    aimAt(result.data.data_val, result.data.data_len, out);
    DO_RPC(stub, arg, result, s, Client);
    return out;
}

}  // namespace

namespace RPC {

void write(PhySession& s, uint8_t bus, uint32_t address, const Bytes& data)
{
    // Copied because the record needs a non-const pointer to the bytes.
    Bytes bytes = data;
    I2C_Write_Param arg{};
    arg.session = s.sessionWord();
    arg.bus = bus;
    arg.address = address;
    arg.data = {static_cast<u_int>(bytes.size()), bytes.data()};
    Simple_Result result{};
    DO_RPC(&i2c_write_1, arg, result, s, Client);
}

Bytes read(PhySession& s, uint8_t bus, uint32_t address, uint8_t command, uint32_t count)
{
    I2C_Read_Param arg{};
    arg.session = s.sessionWord();
    arg.bus = bus;
    arg.address = address;
    arg.command = command;
    arg.count = static_cast<u_char>(count & 0xFF);
    return readInto(&i2c_read_1, arg, s, count);
}

Bytes readReg(PhySession& s, uint8_t bus, uint32_t address, uint32_t reg, uint8_t regWidth, uint32_t count)
{
    I2C_Read_Reg_Param arg{};
    arg.session = s.sessionWord();
    arg.bus = bus;
    arg.address = address;
    arg.reg = reg;
    arg.regWidth = regWidth;
    arg.count = static_cast<u_char>(count & 0xFF);
    return readInto(&i2c_read_reg_1, arg, s, count);
}

void blockWriteRegister(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                        const Bytes& data, const Words& counts, const Words& widths)
{
    // Local copies give the record writable storage for the whole call.
    Bytes b = buses, d = data;
    Words a = addresses, r = registers, c = counts, w = widths;
    I2C_Block_Reg_Write_Param arg{};
    arg.session = s.sessionWord();
    arg.trans = trans(b, a, r, c, w);
    // The data of all transfers goes as one flat list beside the five parallel lists.
    arg.data = {static_cast<u_int>(d.size()), d.data()};
    Simple_Result result{};
    DO_RPC(&i2c_block_write_register_1, arg, result, s, Client);
}

Bytes blockReadRegister(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                        const Words& counts, const Words& widths)
{
    // E.g. counts 4 and 8 give a 12-byte buffer; two counts of 0xFFFFFFFF sum to 8589934590 and
    // are refused by readInto.
    uint64_t total = 0;
    for (uint32_t c : counts) {
        total += c;
    }
    Bytes b = buses;
    Words a = addresses, r = registers, c = counts, w = widths;
    I2C_Block_Reg_Read_Param arg{};
    arg.session = s.sessionWord();
    arg.trans = trans(b, a, r, c, w);
    return readInto(&i2c_block_read_register_1, arg, s, total);
}

void blockWriteMask(PhySession& s, const Bytes& buses, const Words& addresses, const Words& registers,
                    const Bytes& data, const Words& counts, const Words& widths, uint8_t mask)
{
    Bytes b = buses, d = data;
    Words a = addresses, r = registers, c = counts, w = widths;
    I2C_Block_Mask_Write_Param arg{};
    arg.session = s.sessionWord();
    arg.trans = trans(b, a, r, c, w);
    arg.data = {static_cast<u_int>(d.size()), d.data()};
    arg.mask = mask;
    Simple_Result result{};
    DO_RPC(&i2c_block_write_mask_1, arg, result, s, Client);
}

}  // namespace RPC

void I2C::write(SessionWrapper w, uint8_t bus, uint32_t address, const Bytes& data)
{
    // Each front refuses a missing or invalid session before any copy or call.
    RPC::write(checkedSession(w), bus, address, data);
}
Bytes I2C::read(SessionWrapper w, uint8_t bus, uint32_t address, uint8_t command, uint32_t count)
{
    return RPC::read(checkedSession(w), bus, address, command, count);
}
Bytes I2C::readReg(SessionWrapper w, uint8_t bus, uint32_t address, uint32_t reg, uint8_t regWidth, uint32_t count)
{
    return RPC::readReg(checkedSession(w), bus, address, reg, regWidth, count);
}
void I2C::blockWriteRegister(SessionWrapper w, const Bytes& buses, const Words& addresses, const Words& registers,
                             const Bytes& data, const Words& counts, const Words& widths)
{
    RPC::blockWriteRegister(checkedSession(w), buses, addresses, registers, data, counts, widths);
}
Bytes I2C::blockReadRegister(SessionWrapper w, const Bytes& buses, const Words& addresses, const Words& registers,
                             const Words& counts, const Words& widths)
{
    return RPC::blockReadRegister(checkedSession(w), buses, addresses, registers, counts, widths);
}
void I2C::blockWriteMask(SessionWrapper w, const Bytes& buses, const Words& addresses, const Words& registers,
                         const Bytes& data, const Words& counts, const Words& widths, uint8_t mask)
{
    RPC::blockWriteMask(checkedSession(w), buses, addresses, registers, data, counts, widths, mask);
}

}  // namespace I2C
}  // namespace Beaglebone
