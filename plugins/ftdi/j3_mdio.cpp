// The J3 board's MDIO engine: clause-45, clause-22 and the controller's 32-bit register frames, queued
// per PHY and sent in one USB exchange per flush.
#include <cstdio>

#include "j3.h"

namespace FTDI::J3 {

namespace {

// An exchange stays below the chip's 64 KB transfers: the queue is flushed early before it gets there.
constexpr uint64_t CommandMargin = 100;
// A queue is flushed early once its commands reach more than 65435 bytes (this limit minus the
// margin).
constexpr uint64_t MaxCommandBytes = 65535;
// The other trigger is when the replies its reply sizes account for pass this many bytes.
constexpr uint64_t MaxReplyBytes = 65530;

}  // namespace

// Without a count, the engine covers PHYs 0 to 31.
MDIO::MDIO(Device& device_) : MDIO(device_, 31) {}

// Both stamps start at construction. No acknowledge report can print during the first second, and
// no contention check runs during the first ~101 ms.
MDIO::MDIO(Device& device_, uint32_t phyCount_)
    : FTDI::MDIO(device_, phyCount_), lastFlush(monotonicNs()), j3Device(device_), lastAckReport(monotonicNs())
{
}

// Closes the engine on destruction, so destroying it from Device::close also closes it.
MDIO::~MDIO()
{
    close();
}

// The address is checked before any overflow test, so an early flush only ever runs for a valid
// PHY, and it happens before the new frames are appended.
void MDIO::admit(uint32_t phy)
{
    check_phyid(phy);
    check_overflow(phy);
}

// Clause 45 needs an address frame and then a data frame, both using the PHY's stored preamble
// length. Only the low 16 bits of value are sent.
void MDIO::write(uint32_t phy, uint32_t mmd, uint16_t reg, uint32_t value)
{
    admit(phy);
    clause45_mdio_writeAddr_cmds(preamble[phy], phy, mmd, reg, commands[phy], replySizes[phy]);
    clause45_mdio_write_cmds(preamble[phy], phy, mmd, static_cast<uint16_t>(value), commands[phy], replySizes[phy]);
}

void MDIO::read(uint32_t phy, uint32_t mmd, uint16_t reg)
{
    admit(phy);
    clause45_mdio_writeAddr_cmds(preamble[phy], phy, mmd, reg, commands[phy], replySizes[phy]);
    clause45_mdio_read_cmds(preamble[phy], phy, mmd, commands[phy], replySizes[phy]);
}

void MDIO::write_c22(uint32_t phy, uint8_t reg, uint16_t value)
{
    admit(phy);
    clause22_mdio_write_cmds(preamble[phy], phy, reg, value, commands[phy], replySizes[phy]);
}

void MDIO::read_c22(uint32_t phy, uint8_t reg)
{
    admit(phy);
    clause22_mdio_read_cmds(preamble[phy], phy, reg, commands[phy], replySizes[phy]);
}

// The controller's 32-bit registers are reached through clause-22 frames. The pre-increment and
// current-address variants below reuse an address set earlier.
void MDIO::read32(uint32_t phy, uint32_t address)
{
    admit(phy);
    clause22_32bit_mdio_read_cmds(preamble[phy], phy, address, commands[phy], replySizes[phy]);
}

void MDIO::read32PreincrementAddress(uint32_t phy)
{
    admit(phy);
    clause22_32bit_mdio_read_preinc_addr_cmds(preamble[phy], phy, commands[phy], replySizes[phy]);
}

void MDIO::read32CurrentAddress(uint32_t phy)
{
    admit(phy);
    clause22_32bit_mdio_read_current_addr_cmds(preamble[phy], phy, commands[phy], replySizes[phy]);
}

void MDIO::write32(uint32_t phy, uint32_t address, uint32_t value)
{
    admit(phy);
    clause22_32bit_mdio_write_cmds(preamble[phy], phy, address, value, commands[phy], replySizes[phy]);
}

void MDIO::write32PreincrementAddress(uint32_t phy, uint32_t value)
{
    admit(phy);
    clause22_32bit_mdio_write_preinc_addr_cmds(preamble[phy], phy, value, commands[phy], replySizes[phy]);
}

void MDIO::write32CurrentAddress(uint32_t phy, uint32_t value)
{
    admit(phy);
    clause22_32bit_mdio_write_current_addr_cmds(preamble[phy], phy, value, commands[phy], replySizes[phy]);
}

// Holds the FTDI mutex across the exchange. The non-forced ping with a contention check runs
// inside it, and lastFlush is stamped only after it.
std::vector<uint32_t> MDIO::flush(uint32_t phy)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    check_phyid(phy);
    std::vector<uint32_t> values = guardedExchange(phy, [&] {
        j3Device.ping(false, true);
        return mdio_flush(j3Device, commands[phy], replySizes[phy]);
    });
    values = withSavedValues(phy, std::move(values));
    lastFlush = monotonicNs();
    return values;
}

// The test is inclusive, so with 31 PHYs index 31 is accepted.
void MDIO::set_preamble(uint32_t phy, uint8_t length)
{
    if (phy <= phyCount) {
        preamble[phy] = length;
    }
}

// Example: 65436 queued command bytes plus the 100-byte margin exceed 65535, so the queue is
// flushed before more is added.
void MDIO::check_overflow(uint32_t phy)
{
    if (commands[phy].size() + CommandMargin > MaxCommandBytes || mdioReplyBytes(replySizes[phy]) > MaxReplyBytes) {
        flushEarly(phy);
    }
}

// At most one report per second per engine. Reports inside that window are dropped, not counted.
void MDIO::print_ack_err(uint32_t phy)
{
    const int64_t now = monotonicNs();
    if (now - lastAckReport < 1000000000) {
        return;
    }
    lastAckReport = now;
    std::fprintf(stderr, "\n%s: Phy ID %u isn't acknowledging mdio.\n", j3Device.name.c_str(), phy);
    std::fflush(stderr);
}

}  // namespace FTDI::J3
