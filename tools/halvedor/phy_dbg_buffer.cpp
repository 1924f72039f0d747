// One chunk of the PHY firmware's debug buffer: ask the firmware to prepare it, wait for it to say
// ready, learn where the data lie and how many bytes wait, copy them out of PHY memory and tell the
// firmware how many remain. The firmware keeps what was not taken for the next call.
#include <cstdio>

#include "kv/hwsem.h"
#include "kv/phy.h"
#include "kv/plugin.h"
#include "kv/status.h"
#include "kv/util.h"
#include "phy_dbg_buffer.h"

namespace {

constexpr uint32_t BufferMmd = 0x0A;
constexpr uint32_t BufferPresent = 0x0048;
constexpr uint32_t BufferAddressLow = 0x0041;
constexpr uint32_t BufferAddressHigh = 0x0042;
constexpr uint32_t BufferRequest = 0x0043;   // write 1: prepare; read: status
constexpr uint32_t BufferAvailable = 0x004B; // read: bytes waiting; write: bytes left

constexpr uint32_t WindowMmd = 0x1E;
constexpr uint32_t IndirectRegister = 0xC47C;
constexpr uint32_t IndirectData = 0xC47D;
constexpr uint32_t IndirectCommand = 0xC47E;
constexpr uint32_t IndirectStatus = 0xC47F;
constexpr uint32_t MemoryCommand = 0x0200;
constexpr uint32_t MemoryAddressHigh = 0x0202;
constexpr uint32_t MemoryAddressLow = 0x0203;
constexpr uint32_t MemoryDataHigh = 0x0204;
constexpr uint32_t MemoryDataLow = 0x0205;
constexpr uint16_t MemoryReadDword = 0x8000;

// The firmware's answers and the indirect window's polls are bounded by time, not by a count.
constexpr uint64_t PollBudgetUs = 999999;

int routeRead(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value, int route)
{
    return route == PhyRouteMac ? macMdioRead(handle, mmd, reg, value) : phyRegReadPluginOld(handle, mmd, reg, value);
}

int routeWrite(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value, int route)
{
    return route == PhyRouteMac ? macMdioWrite(handle, mmd, reg, value) : phyRegWritePluginOld(handle, mmd, reg, value);
}

int indirectAccess(DeviceHandle* handle, uint32_t mmd, uint32_t reg, bool write, uint16_t* value, int route)
{
    int status = routeWrite(handle, WindowMmd, IndirectStatus, 0, route);
    if (status == StatusOk && write) {
        status = routeWrite(handle, WindowMmd, IndirectData, *value, route);
    }
    if (status == StatusOk) {
        status = routeWrite(handle, WindowMmd, IndirectRegister, static_cast<uint16_t>(reg), route);
    }
    if (status == StatusOk) {
        status = routeWrite(handle, WindowMmd, IndirectCommand,
                            static_cast<uint16_t>((mmd & 0xFFu) | (write ? 0x200u : 0x100u)), route);
    }
    if (status != StatusOk) {
        return status;
    }
    const uint64_t start = timeNowUs();
    for (;;) {
        uint16_t done = 0;
        status = routeRead(handle, WindowMmd, IndirectStatus, &done, route);
        if (status != StatusOk) {
            return status;
        }
        const uint32_t state = done & 0xFu;
        if (state == 1) {
            break;
        }
        if (state != 0 || timeNowUs() - start > PollBudgetUs) {
            return IndirectFailed;
        }
    }
    return write ? StatusOk : routeRead(handle, WindowMmd, IndirectData, value, route);
}

int pluginFailure(const char* what)
{
    const int status = pluginApi.HW_Fail();
    if (status != 0) {
        const char* text = pluginApi.HW_Error();
        std::printf("Error while %s PHY register: %s\n", what, text != nullptr ? text : "");
    }
    return status;
}

bool indirectOnly(uint32_t mmd) { return mmd == 10 || mmd == 27; }

}  // namespace

int phyIndirectReadOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value, int route)
{
    return indirectAccess(handle, mmd, reg, false, value, route);
}

int phyIndirectWriteOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value, int route)
{
    return indirectAccess(handle, mmd, reg, true, &value, route);
}

int phyRegReadPluginOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t* value)
{
    if (indirectOnly(mmd)) {
        return phyIndirectReadOld(handle, mmd, reg, value, PhyRoutePlugin);
    }
    *value = static_cast<uint16_t>(pluginApi.HW_Read(handle->adapter, handle->phyAddress, mmd, reg));
    return pluginFailure("reading");
}

int phyRegWritePluginOld(DeviceHandle* handle, uint32_t mmd, uint32_t reg, uint16_t value)
{
    if (indirectOnly(mmd)) {
        return phyIndirectWriteOld(handle, mmd, reg, value, PhyRoutePlugin);
    }
    pluginApi.HW_Write(handle->adapter, handle->phyAddress, mmd, reg, value);
    return pluginFailure("writing");
}

int phyMemReadOld(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length, int route)
{
    int status = routeWrite(handle, WindowMmd, MemoryAddressHigh, static_cast<uint16_t>(address >> 16), route);
    if (status == StatusOk) {
        status = routeWrite(handle, WindowMmd, MemoryAddressLow, static_cast<uint16_t>(address), route);
    }
    if (status != StatusOk) {
        return status;
    }
    // The window moves on to the next dword after each read; an unaligned start takes the upper
    // bytes of its first dword.
    uint32_t dword = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t k = (address + i) & 3u;
        if (k == 0 || i == 0) {
            uint16_t high = 0;
            uint16_t low = 0;
            status = routeWrite(handle, WindowMmd, MemoryCommand, MemoryReadDword, route);
            if (status == StatusOk) {
                status = routeRead(handle, WindowMmd, MemoryDataHigh, &high, route);
            }
            if (status == StatusOk) {
                status = routeRead(handle, WindowMmd, MemoryDataLow, &low, route);
            }
            if (status != StatusOk) {
                return status;
            }
            dword = uint32_t{high} << 16 | low;
        }
        buffer[i] = static_cast<uint8_t>(dword >> (8 * k));
    }
    return StatusOk;
}

int phyDbgBufferReadOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count, uint32_t* overflow,
                        int route)
{
    *count = 0;
    *overflow = 0;
    uint16_t present = 0;
    if (phyIndirectReadOld(handle, BufferMmd, BufferPresent, &present, route) != StatusOk || present == 0) {
        return StatusOk;   // no buffer: nothing to read, and no error
    }
    uint16_t low = 0;
    uint16_t high = 0;
    if (phyIndirectReadOld(handle, BufferMmd, BufferAddressLow, &low, route) != StatusOk ||
        phyIndirectReadOld(handle, BufferMmd, BufferAddressHigh, &high, route) != StatusOk ||
        phyIndirectWriteOld(handle, BufferMmd, BufferRequest, 1, route) != StatusOk) {
        return DbgBufferStepFailed;
    }
    // A buffer that does not say ready within the budget is read all the same, with the last status.
    uint16_t state = 0;
    const uint64_t start = timeNowUs();
    do {
        if (phyIndirectReadOld(handle, BufferMmd, BufferRequest, &state, route) != StatusOk) {
            return DbgBufferStepFailed;
        }
    } while ((state & 0xF00u) != 0x100u && timeNowUs() - start <= PollBudgetUs);
    uint16_t available = 0;
    if (phyIndirectReadOld(handle, BufferMmd, BufferAvailable, &available, route) != StatusOk || available == 0) {
        return DbgBufferStepFailed;
    }
    const uint32_t n = available < limit ? available : limit;
    const uint32_t lost = (state & 0x1000u) != 0 ? 1u : (state >> 9) & 1u;
    // A read that fails part-way hands over nothing: the firmware is not told that anything was
    // taken, so the bytes wait for the next call instead of reaching the file half read.
    int status = phyMemReadOld(handle, uint32_t{high} << 16 | low, buffer, n, route);
    if (status != StatusOk) {
        return status;
    }
    *count = n;
    *overflow = lost;
    if (phyIndirectWriteOld(handle, BufferMmd, BufferAvailable, static_cast<uint16_t>(available - n), route) !=
        StatusOk) {
        return DbgBufferStepFailed;
    }
    return StatusOk;
}

int phyDbgBufferReadMacOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count,
                           uint32_t* overflow)
{
    *count = 0;
    *overflow = 0;
    int status = semAcquire(handle, HwSemaphoreMdio);
    if (status != StatusOk) {
        return status;
    }
    status = phyDbgBufferReadOld(handle, buffer, limit, count, overflow, PhyRouteMac);
    semRelease(handle, HwSemaphoreMdio);
    return status;
}

int phyDbgBufferReadPluginOld(DeviceHandle* handle, uint8_t* buffer, uint32_t limit, uint32_t* count,
                              uint32_t* overflow)
{
    return phyDbgBufferReadOld(handle, buffer, limit, count, overflow, PhyRoutePlugin);
}
