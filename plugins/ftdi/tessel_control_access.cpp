// The registry's requests: queued and immediate MDIO, clause-22 and 32-bit operations, executes, board
// registers, I2C and GPIO, each carried to the engine or device of its adapter.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "j3.h"
#include "registry_state.h"
#include "tessel.h"
#include "tessel_control.h"

namespace {

// Chooses the wording of checkPhy's message: "PHY ID" for the MDIO forms, "DEV ID" for the 32-bit
// forms.
enum class PhyText { Phy, Dev };

// A PHY beyond the per-PHY tables is refused, with the tables' size in the text whatever the PHY.
void checkPhy(const FTDI::Device& device, uint32_t phy, PhyText kind)
{
    // For example, phy 200 on adapter "x" gives "x: PHY ID invalid: 128".
    if (phy >= FTDI::MaxPhys) {
        throw std::runtime_error(device.name + (kind == PhyText::Phy ? ": PHY ID invalid: " : ": DEV ID invalid: ") +
                                 std::to_string(FTDI::MaxPhys));
    }
}

}  // namespace

void TesselControl::countQueued(uint32_t adapter, uint32_t phy)
{
    // Throws through slot() for an adapter of 64 or more or a PHY of 128 or more.
    ++registry::queuedOps(adapter, phy);
}

// The flush of an immediate read: exactly one value is expected.
uint32_t TesselControl::oneValue(uint32_t adapter, uint32_t phy)
{
    // The flush result is stored before it is checked, so even a read that throws leaves the
    // returned values in the table.
    std::vector<uint32_t>& stored = registry::readValues(adapter, phy);
    stored = engine(adapter).flush(phy);
    if (stored.empty()) {
        throw std::runtime_error("Error: No values read, expected one.");
    }
    // More than one value means reads queued earlier for this PHY were flushed along with this
    // one. They stay stored, but the call throws.
    if (stored.size() > 1) {
        throw std::runtime_error("Error: read() called with with async reads queued. Must read out async values "
                                 "with blockOperationExecute before calling read().");
    }
    return stored[0];
}

void TesselControl::flushAfterWrite(uint32_t adapter, uint32_t phy)
{
    // A write expects no values. Any returned come from queued reads: they are neither stored nor
    // thrown, only reported on stderr.
    if (!engine(adapter).flush(phy).empty()) {
        std::fputs("Error: write() called with with async reads queued. Must read out async values with "
                   "blockOperationExecute before calling write() || read(). Read values have been lost.\n",
                   stderr);
        std::fflush(stderr);
    }
}

// Queued operations. The write forms check the PHY first; the read forms after queuing, so that the
// engine's own PHY check speaks first.
template <typename Queue>
void TesselControl::queue(uint32_t adapter, uint32_t phy, bool reading, bool deviceText, Queue queueOn)
{
    // A closed or unlisted adapter fails first, then an adapter without an engine, and only then a
    // bad PHY.
    FTDI::Device& device = openLookUp(adapter);
    FTDI::MDIO& mdio = engine(device);
    const PhyText text = deviceText ? PhyText::Dev : PhyText::Phy;
    if (!reading) {
        checkPhy(device, phy, text);
    }
    queueOn(mdio);
    if (reading) {
        checkPhy(device, phy, text);
    }
    // The count is raised only when queuing and the checks succeed. An exception leaves it
    // unchanged.
    countQueued(adapter, phy);
}

void TesselControl::blockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // The register is cut to 16 bits, so 0x10005 becomes 5.
    queue(adapter, phy, true, false, [&](FTDI::MDIO& m) { m.read(phy, mmd, static_cast<uint16_t>(reg)); });
}

void TesselControl::blockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    queue(adapter, phy, false, false, [&](FTDI::MDIO& m) { m.write(phy, mmd, static_cast<uint16_t>(reg), value); });
}

void TesselControl::blockReadAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    // Clause-22 registers keep only their low byte, so 0x120 becomes 0x20.
    queue(adapter, phy, true, false, [&](FTDI::MDIO& m) { m.read_c22(phy, static_cast<uint8_t>(reg & 0xFF)); });
}

void TesselControl::blockWriteAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    queue(adapter, phy, false, false, [&](FTDI::MDIO& m) {
        // The value is cut to 16 bits before it reaches the engine.
        m.write_c22(phy, static_cast<uint8_t>(reg & 0xFF), static_cast<uint16_t>(value));
    });
}

void TesselControl::blockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    queue(adapter, phy, true, true, [&](FTDI::MDIO& m) { m.read32(phy, address); });
}

void TesselControl::blockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    queue(adapter, phy, false, true, [&](FTDI::MDIO& m) { m.write32(phy, address, value); });
}

// Immediate operations: the queued form, then a flush of the PHY.
uint32_t TesselControl::readAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // Reads already queued for this PHY are flushed with this one, and oneValue then throws.
    blockReadAdapter(adapter, phy, mmd, reg);
    return oneValue(adapter, phy);
}

void TesselControl::writeAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    blockWriteAdapter(adapter, phy, mmd, reg, value);
    flushAfterWrite(adapter, phy);
}

uint32_t TesselControl::readAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    blockReadAdapter_c22(adapter, phy, reg);
    return oneValue(adapter, phy);
}

void TesselControl::writeAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    blockWriteAdapter_c22(adapter, phy, reg, value);
    flushAfterWrite(adapter, phy);
}

uint32_t TesselControl::read32Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    blockRead32Adapter(adapter, phy, address);
    return oneValue(adapter, phy);
}

void TesselControl::write32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    blockWrite32Adapter(adapter, phy, address, value);
    flushAfterWrite(adapter, phy);
}

uint32_t TesselControl::read32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy)
{
    queue(adapter, phy, true, true, [&](FTDI::MDIO& m) { m.read32PreincrementAddress(phy); });
    return oneValue(adapter, phy);
}

uint32_t TesselControl::read32AdapterCurrentAddress(uint32_t adapter, uint32_t phy)
{
    queue(adapter, phy, true, true, [&](FTDI::MDIO& m) { m.read32CurrentAddress(phy); });
    return oneValue(adapter, phy);
}

void TesselControl::write32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    queue(adapter, phy, false, true, [&](FTDI::MDIO& m) { m.write32PreincrementAddress(phy, value); });
    flushAfterWrite(adapter, phy);
}

void TesselControl::write32AdapterCurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    queue(adapter, phy, false, true, [&](FTDI::MDIO& m) { m.write32CurrentAddress(phy, value); });
    flushAfterWrite(adapter, phy);
}

uint32_t* TesselControl::blockOperationExecuteAdapter(uint32_t adapter, uint32_t phy)
{
    FTDI::Device& device = openLookUp(adapter);
    FTDI::MDIO& mdio = engine(device);
    checkPhy(device, phy, PhyText::Phy);
    // The count is zeroed before the flush, so it reads 0 even when the flush throws.
    registry::queuedOps(adapter, phy) = 0;
    std::vector<uint32_t>& stored = registry::readValues(adapter, phy);
    // The pointer returned below points into this stored vector. The next read, execute, open or
    // close of this adapter and PHY may replace or clear it.
    stored = mdio.flush(phy);
    // The size of the latest execute on any adapter and PHY, which blockReadQueueSize reports.
    lastQueueSize = static_cast<uint32_t>(stored.size());
    // An execute that returns no values gives nullptr and a size of 0.
    return stored.empty() ? nullptr : stored.data();
}

uint32_t* TesselControl::blockOperationExecuteAdapter_c22(uint32_t adapter, uint32_t phy)
{
    // No clause-22 handling of its own: this is the same execute.
    return blockOperationExecuteAdapter(adapter, phy);
}

int TesselControl::blockReadQueueSize()
{
    return static_cast<int>(lastQueueSize);
}

uint32_t TesselControl::getNumBlockOpRequests(uint32_t adapter, uint32_t phy)
{
    // The count includes writes and the immediate forms. Those forms flush without zeroing it, so
    // only an execute resets it.
    return registry::queuedOps(adapter, phy);
}

int TesselControl::getBlockQueuePosInfo(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*)
{
    // Always 0, and none of the outputs is written.
    return 0;
}

// The default-adapter forms.
uint32_t TesselControl::read(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // The default index is used as it stands, so an unlisted one surfaces as NoDevice from the
    // look-up.
    return readAdapter(defaultAdapterIndex, phy, mmd, reg);
}

void TesselControl::write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    writeAdapter(defaultAdapterIndex, phy, mmd, reg, value);
}

uint32_t TesselControl::read_c22(uint32_t phy, uint32_t reg)
{
    return readAdapter_c22(defaultAdapterIndex, phy, reg);
}

void TesselControl::write_c22(uint32_t phy, uint32_t reg, uint32_t value)
{
    writeAdapter_c22(defaultAdapterIndex, phy, reg, value);
}

void TesselControl::blockRead(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    blockReadAdapter(defaultAdapterIndex, phy, mmd, reg);
}

void TesselControl::blockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    blockWriteAdapter(defaultAdapterIndex, phy, mmd, reg, value);
}

void TesselControl::blockRead_c22(uint32_t phy, uint32_t reg)
{
    blockReadAdapter_c22(defaultAdapterIndex, phy, reg);
}

void TesselControl::blockWrite_c22(uint32_t phy, uint32_t reg, uint32_t value)
{
    blockWriteAdapter_c22(defaultAdapterIndex, phy, reg, value);
}

uint32_t* TesselControl::blockOperationExecute(uint32_t phy)
{
    return blockOperationExecuteAdapter(defaultAdapterIndex, phy);
}

uint32_t TesselControl::read32(uint32_t phy, uint32_t address)
{
    return read32Adapter(defaultAdapterIndex, phy, address);
}

void TesselControl::write32(uint32_t phy, uint32_t address, uint32_t value)
{
    write32Adapter(defaultAdapterIndex, phy, address, value);
}

uint32_t TesselControl::boardRead(uint32_t address)
{
    return boardReadAdapter(defaultAdapterIndex, address);
}

void TesselControl::boardWrite(uint32_t address, uint32_t value)
{
    boardWriteAdapter(defaultAdapterIndex, address, value);
}

// Board registers exist on Tessel boards only (std::bad_cast on a J3 adapter).
uint32_t TesselControl::boardReadAdapter(uint32_t adapter, uint32_t address)
{
    // The address is passed unchanged, and the Tessel board read keeps only its low byte.
    return dynamic_cast<FTDI::Tessel::Device&>(openLookUp(adapter)).boardRead(address);
}

void TesselControl::boardWriteAdapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    dynamic_cast<FTDI::Tessel::Device&>(openLookUp(adapter)).boardWrite(address, value);
}

void TesselControl::i2cWriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<uint8_t>& bytes)
{
    // On an adapter that is not J3, the write does nothing and raises no error.
    if (auto* j3 = dynamic_cast<FTDI::J3::Device*>(&openLookUp(adapter))) {
        j3->i2cWrite(i2cAddress, bytes);
    }
}

std::vector<uint8_t> TesselControl::i2cReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                                   uint8_t regAddressLength, uint32_t readLength)
{
    if (auto* j3 = dynamic_cast<FTDI::J3::Device*>(&openLookUp(adapter))) {
        return j3->i2cRead(i2cAddress, regAddress, regAddressLength, readLength);
    }
    // An adapter that is not J3 returns an empty vector.
    return {};
}

int TesselControl::gpioSet(uint32_t adapter, uint8_t pin, uint8_t level)
{
    if (auto* j3 = dynamic_cast<FTDI::J3::Device*>(&openLookUp(adapter))) {
        return j3->gpio_set(pin, level);
    }
    // Returns 0 for an adapter that is not J3, otherwise the J3 result.
    return 0;
}

int TesselControl::gpioGet(uint32_t adapter, uint8_t pin, uint8_t* level)
{
    if (auto* j3 = dynamic_cast<FTDI::J3::Device*>(&openLookUp(adapter))) {
        return j3->gpio_get(pin, level);
    }
    return 0;
}

void TesselControl::gpioSetAdapter(uint32_t adapter, uint8_t pin, uint8_t level)
{
    // The result is dropped, so a failure or an adapter that is not J3 goes unreported.
    gpioSet(adapter, pin, level);
}

void TesselControl::gpioGetAdapter(uint32_t adapter, uint8_t pin, uint8_t* level)
{
    // level is left unwritten when the adapter is not J3.
    gpioGet(adapter, pin, level);
}
