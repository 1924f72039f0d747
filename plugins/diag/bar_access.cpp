// BAR register access: every load and store of the plug-in passes the same check (device open, BAR
// index, BAR mapped, the whole access inside the BAR) and is then one access of exactly its width.
#include "diag_internal.h"

namespace {

// Passing -1 as the BAR selects record->defaultBar, which map_bars sets, instead of an entry of
// record->bars. The 64-bit functions below always pass it.
constexpr int DefaultBarIndex = -1;

// The BAR an access of `width` bytes at `address` may use, or null after logging why not.
const BarMapping* checkBarAccess(DEVICE_INFO* record, int bar, uint32_t address, uint32_t width)
{
    // A null or unopened record is logged and rejected, so every caller returns -1 before any load
    // or store.
    if (record == nullptr || record->opened == 0) {
        HW_Log(LogError, CatDriver, "Device not opened");
        return nullptr;
    }
    // Valid BAR values run from -1 to DIAG_BARS - 1. An index outside that range is rejected
    // without a log line.
    if (bar < DefaultBarIndex || bar >= DIAG_BARS) {
        return nullptr;
    }
    const BarMapping* selected = bar == DefaultBarIndex ? record->defaultBar : &record->bars[bar];
    // An explicit index whose BAR is not mapped also ends here and logs the same message as a
    // missing default BAR.
    if (selected == nullptr || selected->mapped == nullptr) {
        HW_Log(LogError, CatDriver, "Default BAR not mapped");
        return nullptr;
    }
    // The sum is widened to 64 bits so it cannot wrap. Address 0xFFFFFFFE with width 4 gives
    // 0x100000002 and is rejected, where a 32-bit sum would be 2. With length 0x1000, a 4-byte
    // access at 0xFFC ends exactly at 0x1000 and passes, while one at 0xFFD is rejected.
    if (static_cast<uint64_t>(address) + width > selected->length) {
        HW_Log(LogError, CatDriver, "Address 0x%08x out of range (max 0x%08x)", address, selected->length);
        return nullptr;
    }
    return selected;
}

}  // namespace

int WriteMacRegister32(DEVICE_INFO* record, int bar, uint32_t address, uint32_t value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 4);
    if (mapping == nullptr) {
        return -1;
    }
    barStore32(mapping, address, value);
    return 0;
}

int ReadMacRegister32(DEVICE_INFO* record, int bar, uint32_t address, uint32_t* value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 4);
    // The BAR check runs first, so a bad BAR is logged even when value is null. A null value alone
    // returns -1 without logging and without touching the BAR.
    if (mapping == nullptr || value == nullptr) {
        return -1;
    }
    *value = barLoad32(mapping, address);
    return 0;
}

int WriteMacRegister16(DEVICE_INFO* record, int bar, uint32_t address, uint16_t value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 2);
    if (mapping == nullptr) {
        return -1;
    }
    barStore16(mapping, address, value);
    return 0;
}

int ReadMacRegister16(DEVICE_INFO* record, int bar, uint32_t address, uint16_t* value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 2);
    if (mapping == nullptr || value == nullptr) {
        return -1;
    }
    *value = barLoad16(mapping, address);
    return 0;
}

int WriteMacRegister8(DEVICE_INFO* record, int bar, uint32_t address, uint8_t value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 1);
    if (mapping == nullptr) {
        return -1;
    }
    barStore8(mapping, address, value);
    return 0;
}

int ReadMacRegister8(DEVICE_INFO* record, int bar, uint32_t address, uint8_t* value)
{
    const BarMapping* mapping = checkBarAccess(record, bar, address, 1);
    if (mapping == nullptr || value == nullptr) {
        return -1;
    }
    *value = barLoad8(mapping, address);
    return 0;
}

int WriteMacRegister64(DEVICE_INFO* record, uint32_t address, uint64_t value)
{
    // A 64-bit access has no BAR parameter and always goes through the default BAR.
    const BarMapping* mapping = checkBarAccess(record, DefaultBarIndex, address, 8);
    if (mapping == nullptr) {
        return -1;
    }
    barStore64(mapping, address, value);
    return 0;
}

int ReadMacRegister64(DEVICE_INFO* record, uint32_t address, uint64_t* value)
{
    const BarMapping* mapping = checkBarAccess(record, DefaultBarIndex, address, 8);
    if (mapping == nullptr || value == nullptr) {
        return -1;
    }
    *value = barLoad64(mapping, address);
    return 0;
}
