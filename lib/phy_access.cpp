// PHY register access: the route by MMD and family, the MAC MDIO master, the indirect window, the
// nested MDIO semaphore and the PHY probe.
#include <cstdio>

#include "kv/hwsem.h"
#include "kv/phy.h"
#include "kv/plugin.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

constexpr uint32_t MdioControlForTransaction = 0x20D;   // enable, clock divider 3, preamble 16
// Busy reads with no pause between them, so the time-out lasts as long as 10000 register reads
// take.
constexpr uint32_t MdioBusyReads = 10000;
// Operation codes for the MDIO command register; cycle() ORs the PHY address and MMD into the low
// ten bits.
constexpr uint32_t MdioAddressCycle = 0xB000;
constexpr uint32_t MdioReadCycle = 0x9000;
constexpr uint32_t MdioWriteCycle = 0xA000;

// The indirect window lives in MMD 0x1E: register number, data, command and status at
// 0xC47C-0xC47F.
constexpr uint32_t WindowMmd = 0x1E;
constexpr uint32_t WindowRegister = 0xC47C;
constexpr uint32_t WindowData = 0xC47D;
constexpr uint32_t WindowCommand = 0xC47E;
constexpr uint32_t WindowStatus = 0xC47F;
// Status reads before the window is given up on, with no pause between them.
constexpr uint32_t WindowPolls = 1001;
// A status of 2 means the window refused the access; any other nonzero status counts as done.
constexpr uint16_t WindowFailed = 2;

// The PCI and DIAG families (1 and 5) drive the MAC's MDIO master themselves.
bool macDrivesMdio(const DeviceHandle* handle) { return (handle->family & 3u) == 1u; }

// These MMDs are reached only through the indirect window, never by a direct MDIO cycle.
bool indirectMmd(uint32_t mmd) { return mmd == 0x0A || mmd == 0x0B || mmd == 0x1B; }

uint32_t cycle(const DeviceHandle* handle, uint32_t operation, uint32_t mmd)
{
    // Bits 9:5 take the low five bits of the PHY address and bits 4:0 the MMD; for example, PHY
    // address 3 and MMD 1 in a read give 0x9000 | 0x61 = 0x9061.
    return operation | ((static_cast<uint32_t>(handle->phyAddress) << 5 | mmd) & 0x3FFu);
}

// 0 once the MDIO master is idle, 66 when it stays busy for every one of the reads.
int mdioWaitIdle(DeviceHandle* handle)
{
    for (uint32_t i = 0; i < MdioBusyReads; ++i) {
        if (glbMdioBusyGet(handle) == 0) {
            return StatusOk;
        }
    }
    return StatusMdioTimeout;
}

// The address cycle and then the read or write cycle; the control register is saved and restored
// around the whole transaction, time-outs included.
int macMdioTransaction(DeviceHandle* handle, uint32_t mmd, uint32_t reg, bool write, uint16_t* value)
{
    // Saved before the transaction's own setting is written, so the caller's MDIO configuration
    // comes back on every path, time-outs included.
    const uint32_t savedControl = glbMdioControlRead(handle);
    glbMdioControlWrite(handle, MdioControlForTransaction);
    // The master must be idle before the address cycle; a time-out here skips both cycles.
    int status = mdioWaitIdle(handle);
    if (status == StatusOk) {
        // The register number goes in before the address-cycle command that latches it into the
        // PHY.
        glbMdioRegisterAddressWrite(handle, reg);
        glbMdioCommandWrite(handle, cycle(handle, MdioAddressCycle, mmd));
        status = mdioWaitIdle(handle);
    }
    if (status == StatusOk) {
        if (write) {
            // The data must be in place before the write cycle is started.
            glbMdioWriteDataWrite(handle, *value);
        }
        glbMdioCommandWrite(handle, cycle(handle, write ? MdioWriteCycle : MdioReadCycle, mmd));
        status = mdioWaitIdle(handle);
    }
    // *value is written only when every cycle finished; on a time-out the caller's value is left
    // as it was.
    if (status == StatusOk && !write) {
        *value = static_cast<uint16_t>(glbMdioReadDataGet(handle) & 0xFFFFu);
    }
    glbMdioControlWrite(handle, savedControl);
    return status;
}

int indirectAccess(DeviceHandle* handle, uint32_t mmd, uint32_t reg, bool write, uint16_t* value)
{
    // Held across the whole window sequence; the inner MMD 0x1E accesses re-enter mdioSemAcquire
    // and only raise the nesting depth.
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    // Status is cleared first so that a leftover nonzero status is not taken as the end of this
    // command.
    status = phyRegWrite(handle, WindowMmd, WindowStatus, 0);
    if (status == StatusOk) {
        status = phyRegWrite(handle, WindowMmd, WindowRegister, static_cast<uint16_t>(reg));
    }
    if (status == StatusOk && write) {
        status = phyRegWrite(handle, WindowMmd, WindowData, *value);
    }
    if (status == StatusOk) {
        // 0x200 asks for a write and 0x100 for a read, ORed with the target MMD: a read of MMD
        // 0x1B sends 0x11B.
        status = phyRegWrite(handle, WindowMmd, WindowCommand, static_cast<uint16_t>((write ? 0x200u : 0x100u) | mmd));
    }
    if (status == StatusOk) {
        uint16_t windowStatus = 0;
        uint32_t polls = 0;
        do {
            status = phyRegRead(handle, WindowMmd, WindowStatus, &windowStatus);
            ++polls;
        } while (status == StatusOk && windowStatus == 0 && polls < WindowPolls);
        // Still 0 after all 1001 polls, or 2, turns into StatusMailbox.
        if (status == StatusOk && (windowStatus == 0 || windowStatus == WindowFailed)) {
            status = StatusMailbox;
        }
    }
    if (status == StatusOk && !write) {
        status = phyRegRead(handle, WindowMmd, WindowData, value);
    }
    // Reached on every path once the semaphore is held, so each acquire is matched.
    mdioSemRelease(handle);
    return status;
}

// An MMD of more than five bits or a register of more than sixteen would spill into other fields of
// the MDIO command and reach another PHY or register.
int checkRegister(uint32_t mmd, uint32_t reg)
{
    if (mmd > 31 || reg > 0xFFFF) {
        std::printf("Error: PHY register %X.%X is out of range (MMD 0-1F, register 0-FFFF)\n", mmd, reg);
        return StatusBadArgument;
    }
    return StatusOk;
}

}  // namespace

// Only families 1 and 5 take the hardware semaphore. mdioSemDepth counts nested acquires on the
// handle, and the hardware is asked only at depth 0.
int mdioSemAcquire(DeviceHandle* handle)
{
    if (!macDrivesMdio(handle)) {
        return StatusOk;
    }
    if (handle->mdioSemDepth != 0) {
        ++handle->mdioSemDepth;
        return StatusOk;
    }
    // On failure the depth stays 0, so the matching release must not be called.
    int status = semAcquire(handle, HwSemaphoreMdio);
    if (status != StatusOk) {
        std::printf("Error: Couldn't acquire MDIO semaphore\n");
        std::printf("Power cycle setup, or release MDIO semaphore: wr 0x3A0 0x1\n");
        return status;
    }
    handle->mdioSemDepth = 1;
    return StatusOk;
}

void mdioSemRelease(DeviceHandle* handle)
{
    if (!macDrivesMdio(handle)) {
        return;
    }
    // The hardware semaphore is released when the depth reaches 0; a release made at depth 0 also
    // releases it.
    if (handle->mdioSemDepth != 0) {
        --handle->mdioSemDepth;
        if (handle->mdioSemDepth != 0) {
            return;
        }
    }
    semRelease(handle, HwSemaphoreMdio);
}

// Take no semaphore themselves; the Locked versions wrap them in mdioSemAcquire and
// mdioSemRelease.
int macMdioRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value)
{
    return macMdioTransaction(handle, mmd, reg, false, value);
}

int macMdioWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value)
{
    return macMdioTransaction(handle, mmd, reg, true, &value);
}

int macMdioReadLocked(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value)
{
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    status = macMdioRead(handle, mmd, reg, value);
    mdioSemRelease(handle);
    return status;
}

int macMdioWriteLocked(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value)
{
    int status = mdioSemAcquire(handle);
    if (status != StatusOk) {
        return status;
    }
    status = macMdioWrite(handle, mmd, reg, value);
    mdioSemRelease(handle);
    return status;
}

int phyIndirectRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value)
{
    return indirectAccess(handle, mmd, reg, false, value);
}

int phyIndirectWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value)
{
    return indirectAccess(handle, mmd, reg, true, &value);
}

// Range check, then the indirect window for MMDs 0x0A, 0x0B and 0x1B, the MAC's MDIO master for
// families 1 and 5, and otherwise the plugin's HW_Read.
int phyRegRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value)
{
    int status = checkRegister(mmd, reg);
    if (status != StatusOk) {
        return status;
    }
    if (indirectMmd(mmd)) {
        return phyIndirectRead(handle, mmd, reg, value);
    }
    if (macDrivesMdio(handle)) {
        return macMdioReadLocked(handle, mmd, reg, value);
    }
    *value = static_cast<uint16_t>(pluginApi.HW_Read(handle->adapter, handle->phyAddress, mmd, reg));
    // The plugin's read returns the value, and its success or failure comes from HW_Fail
    // afterwards; the value is cut to 16 bits.
    return pluginApi.HW_Fail();
}

int phyRegWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value)
{
    int status = checkRegister(mmd, reg);
    if (status != StatusOk) {
        return status;
    }
    if (indirectMmd(mmd)) {
        return phyIndirectWrite(handle, mmd, reg, value);
    }
    if (macDrivesMdio(handle)) {
        return macMdioWriteLocked(handle, mmd, reg, value);
    }
    // As with reads, the write's result is taken from HW_Fail once the write has returned.
    pluginApi.HW_Write(handle->adapter, handle->phyAddress, mmd, reg, value);
    return pluginApi.HW_Fail();
}

namespace {

bool phyAnswers(DeviceHandle* handle, uint32_t address)
{
    // The probe stores each tried address in the handle, so a PHY that answers leaves its address
    // there for later accesses.
    handle->phyAddress = address & 0x7Fu;
    uint16_t status2 = 0;
    // PMA/PMD status 2 (1.8) has 10b in bits 15:14 when a device is present; a failed read counts
    // as no answer.
    return phyRegRead(handle, 1, 0x0008, &status2) == StatusOk && (status2 & 0xC000u) == 0x8000u;
}

}  // namespace

int phyProbe(DeviceHandle* handle)
{
    const uint64_t start = timeNowUs();
    // Address 0 is tried first, before the 3 s budget matters.
    if (phyAnswers(handle, 0)) {
        return StatusOk;
    }
    const char* name = handle->deviceName != nullptr ? handle->deviceName : "";
    // J3 devices named with ":I2C" and Bb devices named with ":11" or ":12" try address 0x25 next.
    const bool smbusAttached = (handle->family == J3 && strEndsWith(name, ":I2C")) ||
                               (handle->family == Bb && (strEndsWith(name, ":11") || strEndsWith(name, ":12")));
    if (smbusAttached && phyAnswers(handle, 0x25)) {
        return StatusOk;
    }
    for (uint32_t address = 1; address <= 31; ++address) {
        if (phyAnswers(handle, address)) {
            return StatusOk;
        }
        // Checked after each failed address, so the scan stops at the first address tried once 3 s
        // have passed.
        if (timeNowUs() - start > 3000000) {
            break;
        }
    }
    // With no answer, the handle is left at address 0.
    handle->phyAddress = 0;
    return StatusMdioTimeout;
}
