/*
 * Carries the register accesses of one PHY over its board session, choosing by port between MDIO
 * calls and SMBus frames on bus port - 10 with the PHY id as device address. A 16-bit Clause 45
 * SMBus access sends an address frame whose command byte is the MMD, then a value or read frame
 * whose command byte is the MMD with a flag bit. 32-bit SMBus accesses use either four 3-byte
 * frames (legacy) or one 8-byte frame (second generation). Block operations are queued for MDIO
 * and run together at execute. On SMBus they run at once, and their reads are collected until
 * execute hands them over. Each entry owns and deletes its session.
 */
#include "simple_session_entry.h"

#include <cstdio>

#include "exceptions.h"
#include "i2c.h"

namespace Beaglebone {

namespace {

// SMBus command bytes of the controller's PHY and 32-bit register frames.
constexpr uint8_t SmbPhyWriteValue = 0x20;
constexpr uint8_t SmbPhyRead = 0x40;
constexpr uint8_t SmbAddressHigh = 0x81;
constexpr uint8_t SmbAddressLow = 0x80;
constexpr uint8_t SmbDataHigh = 0xA1;
constexpr uint8_t SmbDataLow = 0xA0;
constexpr uint8_t SmbReadLow = 0xC0;
constexpr uint8_t SmbReadHigh = 0xC1;

constexpr int FramingLegacy = 0;
constexpr int FramingSecond = 1;

// Returns one byte of v: b(0x12345678, 8) is 0x56.
uint8_t b(uint32_t v, int shift)
{
    return static_cast<uint8_t>((v >> shift) & 0xFF);
}

// Returns the MMD from address bits 16 to 20: 0x071234 gives 7. The low 16 bits are the register.
uint8_t mmd5(uint32_t address)
{
    return static_cast<uint8_t>((address >> 16) & 0x1F);
}

}  // namespace

void checkDeviceAddress(int port, int phyId)
{
    // The checks run in order: negative port, then the PHY range on MDIO ports, then the SMBus
    // upper bound.
    if (port < 0) {
        throw Exceptions::Standard("Invalid port: " + std::to_string(port));
    }
    // PHY ids are bounded only on MDIO ports: port 3 with PHY 32 throws, while port 12 with PHY 32
    // passes, since there the id is the device address.
    if (port <= LastMdioPort && (phyId < 0 || phyId > 31)) {
        throw Exceptions::Standard("Invalid MDIO PHY id: " + std::to_string(phyId));
    }
    // Port 265 is the last, giving bus 255; port 266 throws.
    if (port > LastSmbPort) {
        throw Exceptions::Standard("Invalid SMBus port: " + std::to_string(port));
    }
}

SimpleSessionEntry::SimpleSessionEntry(PhySession* s, int phy, int devicePort) : phyId(phy), port(devicePort), session(s)
{
}

SimpleSessionEntry::~SimpleSessionEntry()
{
    delete session;
}

void SimpleSessionEntry::refuseC22(const char* message) const
{
    // The caller's message goes to stderr, while the exception always carries the same fixed text.
    std::fprintf(stderr, "%s\n", message);
    throw Exceptions::Standard("NotImplemented: MDIO C22 over SMB");
}

void SimpleSessionEntry::write_16bit_c45(uint32_t address, uint16_t value)
{
    if (isMdio()) {
        MDIO::MDIO::write(wrapper(), address, value);
        return;
    }
    const uint8_t mmd = mmd5(address);
    // Address frame: command byte is the MMD, then the register, low byte first. For address
    // 0x071234 the frame is {0x07, 0x34, 0x12}.
    I2C::I2C::write(wrapper(), bus(), device(), {mmd, b(address, 0), b(address, 8)});
    // The value frame sets SmbPhyWriteValue in the MMD command byte and sends the value low byte
    // first.
    I2C::I2C::write(wrapper(), bus(), device(), {static_cast<uint8_t>(mmd | SmbPhyWriteValue), b(value, 0), b(value, 8)});
}

uint16_t SimpleSessionEntry::read_16bit_c45(uint32_t address)
{
    if (isMdio()) {
        return static_cast<uint16_t>(MDIO::MDIO::read(wrapper(), address));
    }
    const uint8_t mmd = mmd5(address);
    I2C::I2C::write(wrapper(), bus(), device(), {mmd, b(address, 0), b(address, 8)});
    I2C::Bytes v = I2C::I2C::read(wrapper(), bus(), device(), static_cast<uint8_t>(mmd | SmbPhyRead), 2);
    // The two bytes read are little-endian: {0xCD, 0xAB} gives 0xABCD.
    return static_cast<uint16_t>(v[0] | (v[1] << 8));
}

void SimpleSessionEntry::write_16bit_c22(uint32_t reg, uint16_t value)
{
    if (!isMdio()) {
        // refuseC22 never returns, so the call below runs only on MDIO ports.
        refuseC22("MDIO Clause 22 over SMBus is not implemented");
    }
    MDIO::MDIO::write_c22(wrapper(), reg, value);
}

uint16_t SimpleSessionEntry::read_16bit_c22(uint32_t reg)
{
    if (!isMdio()) {
        refuseC22("MDIO Clause 22 over SMBus is not implemented");
    }
    return static_cast<uint16_t>(MDIO::MDIO::read_c22(wrapper(), reg));
}

void SimpleSessionEntry::write_32bit(uint32_t a, uint32_t v, int framing)
{
    if (isMdio()) {
        // On MDIO the framing argument is ignored.
        MDIO::MDIO::write_c22_kvExt32(wrapper(), a, v);
        return;
    }
    if (framing == FramingLegacy) {
        // Legacy framing sends the address high half, then the low half, then the data halves in
        // the same order, each half low byte first. For a = 0x11223344 the first two frames are
        // {SmbAddressHigh, 0x22, 0x11} and {SmbAddressLow, 0x44, 0x33}.
        I2C::I2C::write(wrapper(), bus(), device(), {SmbAddressHigh, b(a, 16), b(a, 24)});
        I2C::I2C::write(wrapper(), bus(), device(), {SmbAddressLow, b(a, 0), b(a, 8)});
        I2C::I2C::write(wrapper(), bus(), device(), {SmbDataHigh, b(v, 16), b(v, 24)});
        I2C::I2C::write(wrapper(), bus(), device(), {SmbDataLow, b(v, 0), b(v, 8)});
    } else if (framing == FramingSecond) {
        // One frame: address most significant byte first, then the value least significant byte
        // first. For a = 0x11223344 and v = 0xAABBCCDD: {11, 22, 33, 44, DD, CC, BB, AA}. Any
        // framing other than 0 or 1 sends nothing.
        I2C::I2C::write(wrapper(), bus(), device(),
                        {b(a, 24), b(a, 16), b(a, 8), b(a, 0), b(v, 0), b(v, 8), b(v, 16), b(v, 24)});
    }
}

uint32_t SimpleSessionEntry::read_32bit(uint32_t a, int framing)
{
    if (isMdio()) {
        return MDIO::MDIO::read_c22_kvExt32(wrapper(), a);
    }
    if (framing == FramingLegacy) {
        I2C::I2C::write(wrapper(), bus(), device(), {SmbAddressHigh, b(a, 16), b(a, 24)});
        I2C::I2C::write(wrapper(), bus(), device(), {SmbAddressLow, b(a, 0), b(a, 8)});
        // The low half is read before the high half. Each answer is two bytes, low byte first.
        I2C::Bytes low = I2C::I2C::read(wrapper(), bus(), device(), SmbReadLow, 2);
        I2C::Bytes high = I2C::I2C::read(wrapper(), bus(), device(), SmbReadHigh, 2);
        return static_cast<uint32_t>(low[0]) | static_cast<uint32_t>(low[1]) << 8 |
               static_cast<uint32_t>(high[0]) << 16 | static_cast<uint32_t>(high[1]) << 24;
    }
    if (framing == FramingSecond) {
        // The address bytes are swapped end for end: 0x11223344 becomes 0x44332211. The four bytes
        // read back are taken least significant first.
        const uint32_t reversed = static_cast<uint32_t>(b(a, 0)) << 24 | static_cast<uint32_t>(b(a, 8)) << 16 |
                                  static_cast<uint32_t>(b(a, 16)) << 8 | b(a, 24);
        I2C::Bytes v = I2C::I2C::readReg(wrapper(), bus(), device(), reversed, 4, 4);
        return static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 | static_cast<uint32_t>(v[2]) << 16 |
               static_cast<uint32_t>(v[3]) << 24;
    }
    // Any framing other than 0 or 1 reads nothing and returns 0.
    return 0;
}

void SimpleSessionEntry::write_32bit_preincrement_address(uint32_t value)
{
    if (!isMdio()) {
        refuseC22("MDIO Clause 22 32bit smb is not supported");
    }
    MDIO::MDIO::write_preinc_c22_kvExt32(wrapper(), value);
}

void SimpleSessionEntry::write_32bit_current_address(uint32_t value)
{
    if (!isMdio()) {
        refuseC22("MDIO Clause 22 32bit smb is not supported");
    }
    MDIO::MDIO::write_curraddr_c22_kvExt32(wrapper(), value);
}

uint32_t SimpleSessionEntry::read_32bit_preincrement_address()
{
    if (!isMdio()) {
        refuseC22("MDIO Clause 22 32bit smb is not supported");
    }
    return MDIO::MDIO::read_preinc_c22_kvExt32(wrapper());
}

uint32_t SimpleSessionEntry::read_32bit_current_address()
{
    if (!isMdio()) {
        refuseC22("MDIO Clause 22 32bit smb is not supported");
    }
    return MDIO::MDIO::read_curraddr_c22_kvExt32(wrapper());
}

void SimpleSessionEntry::addBlockWrite_16bit(uint32_t address, uint16_t value)
{
    if (isMdio()) {
        // On MDIO the write waits in the queue until an execute. On SMBus it runs now, so its
        // errors are thrown from this call.
        asyncQueue.write(address, value);
    } else {
        write_16bit_c45(address, value);
    }
}

void SimpleSessionEntry::addBlockRead_16bit(uint32_t address)
{
    if (isMdio()) {
        asyncQueue.read(address);
    } else {
        // Each SMBus read is done now, and its value is kept in order for the next execute.
        smbReadValues.push_back(read_16bit_c45(address));
    }
}

void SimpleSessionEntry::addBlockWrite_32bit(uint32_t address, uint32_t value)
{
    if (isMdio()) {
        asyncQueue.write(address, value);
    } else {
        // SMBus block accesses always use legacy framing, whatever the device's SMBus protocol
        // setting.
        write_32bit(address, value, FramingLegacy);
    }
}

void SimpleSessionEntry::addBlockRead_32bit(uint32_t address)
{
    if (isMdio()) {
        asyncQueue.read(address);
    } else {
        smbReadValues.push_back(read_32bit(address, FramingLegacy));
    }
}

std::vector<uint32_t>& SimpleSessionEntry::takeSmbValues()
{
    // The moved-from vector's contents are unspecified, so clear makes it empty for the next
    // batch. The returned reference stays valid until the next execute on this entry.
    blockResults = std::move(smbReadValues);
    smbReadValues.clear();
    return blockResults;
}

std::vector<uint32_t>& SimpleSessionEntry::executeWith(MDIO::Values (MDIO::MdioAsync::*form)(PhySession&))
{
    if (!isMdio()) {
        // On SMBus the accesses already ran, so the chosen form is ignored and only the collected
        // reads are handed over.
        return takeSmbValues();
    }
    // A failed execute leaves no results of an earlier one behind.
    blockResults.clear();
    // The member pointer picks which of the queue's execute forms to run on this entry's session.
    blockResults = (asyncQueue.*form)(*session);
    return blockResults;
}

std::vector<uint32_t>& SimpleSessionEntry::executeBlock() { return executeWith(&MDIO::MdioAsync::execute); }
std::vector<uint32_t>& SimpleSessionEntry::executeBlock_c22() { return executeWith(&MDIO::MdioAsync::execute_c22); }
std::vector<uint32_t>& SimpleSessionEntry::executeBlock_c22_32bit()
{
    return executeWith(&MDIO::MdioAsync::execute_c22_32bit);
}

}  // namespace Beaglebone
