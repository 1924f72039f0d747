/*
 * Replaces the plug-in's 32-bit register access with a fake. install clears all state, zeroes
 * pluginApi and points its HW_Read32 and HW_Write32 here, so it must run before library code
 * touches registers; uninstall zeroes the table again. Each access is matched first against the
 * semaphore range, then against the two MSM windows, and otherwise goes to the plain register map;
 * every one is logged with its time.
 */
#include "fake_device.h"

#include <cstring>

#include "kv/plugin.h"

namespace fake {

std::map<uint32_t, uint32_t> registers;
std::map<uint32_t, uint32_t> msm;
std::map<uint32_t, uint32_t> ncsiMsm;
std::vector<Access> log;
bool semaphoreHeldElsewhere = false;

namespace {

constexpr uint32_t FirstSemaphore = 0x3A0;
constexpr uint32_t LastSemaphore = 0x3DC;
constexpr uint32_t ReadCommand = 0x200;

DeviceHandle handle;
std::map<uint32_t, bool> taken;

uint32_t& registerAt(uint32_t address)
{
    return registers[address];
}

uint32_t read32(uint32_t /*adapter*/, uint32_t /*bus*/, uint32_t address)
{
    uint32_t value;
    if (address >= FirstSemaphore && address <= LastSemaphore && address % 4 == 0) {
        // A semaphore reads 1 once, then 0 until it is written with bit 0 set: reading 0x3A0 gives
        // 1, a second read gives 0, and writing 1 there frees it.
        value = !semaphoreHeldElsewhere && !taken[address] ? 1 : 0;
        taken[address] = taken[address] || value == 1;
    } else if (address == 0x4400 || address == 0xB004) {
        value = 0;   // never busy
    } else {
        value = registerAt(address);
    }
    log.push_back({'r', address, value, std::chrono::steady_clock::now()});
    return value;
}

void write32(uint32_t /*adapter*/, uint32_t /*bus*/, uint32_t address, uint32_t value)
{
    log.push_back({'w', address, value, std::chrono::steady_clock::now()});
    if (address >= FirstSemaphore && address <= LastSemaphore && address % 4 == 0) {
        if ((value & 1) != 0) {
            taken[address] = false;
        }
        return;
    }
    if ((address == 0x4400 || address == 0xB004) && (value & ReadCommand) != 0) {
        std::map<uint32_t, uint32_t>& file = address == 0x4400 ? msm : ncsiMsm;
        // A read command copies a dword of the window's MSM file into the register 8 above the
        // window. For example, 0x205 written to 0x4400 picks index 5, key 0x14, and stores it at
        // 0x4408. A window write without the command bit is stored as a plain register.
        registerAt(address + 8) = file[(value & 0xFF) * 4];
        return;
    }
    registerAt(address) = value;
}

}  // namespace

DeviceHandle* install()
{
    registers.clear();
    msm.clear();
    ncsiMsm.clear();
    log.clear();
    taken.clear();
    semaphoreHeldElsewhere = false;
    std::memset(&pluginApi, 0, sizeof pluginApi);
    pluginApi.HW_Read32 = read32;
    pluginApi.HW_Write32 = write32;
    std::memset(&handle, 0, sizeof handle);
    return &handle;
}

void uninstall()
{
    std::memset(&pluginApi, 0, sizeof pluginApi);
}

std::vector<uint32_t> reads()
{
    std::vector<uint32_t> out;
    for (const Access& a : log) {
        if (a.kind == 'r') {
            out.push_back(a.address);
        }
    }
    return out;
}

std::vector<uint32_t> writes()
{
    std::vector<uint32_t> out;
    for (const Access& a : log) {
        if (a.kind == 'w') {
            out.push_back(a.address);
        }
    }
    return out;
}

}  // namespace fake
