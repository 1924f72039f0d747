// eFuse reading, the programming power ramp and bit burning through the eFuse mailbox of block 0x3000.
#include <cstdio>

#include "kv/efuse.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// Time budget for a single request in waitDone, in microseconds. It applies to each dword read or
// each bit burn separately, not to a whole call, so a long burn can run for many multiples of it.
constexpr uint64_t RequestBudgetUs = 500000;
constexpr uint32_t StepPauseUs = 100;   // after each level of the power ramp
// Shadow copies of the fuse dwords sit 4 bytes apart in MAC register space from here. Dword 3, for
// example, is read at 0x9000 + 4 * 3 = 0x900C.
constexpr uint32_t ShadowBase = 0x9000;
constexpr int LevelCount = EfuseVddqLevelCount;

// Lowers both request bits before a run of transfers, so each transfer in the loops below starts
// by raising its own request from 0 to 1.
void clearRequests(DeviceHandle* handle)
{
    efuseMailboxReadRequestSet(handle, 0);
    efuseMailboxBurnRequestSet(handle, 0);
}

// Waits until the mailbox reports the operation at address done; false after 500 ms.
bool waitDone(DeviceHandle* handle, uint32_t address, bool burn)
{
    const uint64_t start = timeNowUs();
    for (;;) {
        // The deadline is checked before each poll, so the busy loop always ends. A done flag
        // counts only when the mailbox also reports this exact address, so a flag still standing
        // from an earlier address is not taken for this one.
        if (timeNowUs() - start > RequestBudgetUs) {
            return false;
        }
        const uint32_t done = burn ? efuseMailboxBurnDoneGet(handle) : efuseMailboxReadDoneGet(handle);
        if (efuseMailboxDoneAddressGet(handle) == address && done == 1) {
            return true;
        }
    }
}

// The mailbox takes the dword index modulo 256: a range past the array would wrap round into low
// dwords (and a burn would set bits nobody asked for). Refused before any access.
bool rangeInArray(uint32_t first, uint32_t count)
{
    // Testing first against EfuseDwords before subtracting keeps the subtraction from wrapping,
    // and no sum first + count is formed. For example, first = 0xFFFFFFF0 with count = 0x20 would
    // sum to 0x10, but it is refused here. An empty range (count 0) is accepted for any first up
    // to EfuseDwords.
    if (first <= EfuseDwords && count <= EfuseDwords - first) {
        return true;
    }
    // The last dword in 64 bits: a range that wraps past 0xFFFFFFFF is shown as it was asked for.
    const unsigned long long last = static_cast<unsigned long long>(first) + (count == 0 ? 0 : count - 1);
    std::printf("Error: eFuse dwords %u to %llu lie outside the %u dwords of the array\n", first, last,
                EfuseDwords);
    return false;
}

}  // namespace

int efuseShadowRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count)
{
    // Reads go straight through macRegRead with no mailbox handshake and no timeout. A count of 0
    // reads nothing and returns StatusOk.
    if (!rangeInArray(first, count)) {
        return StatusBadArgument;
    }
    for (uint32_t k = 0; k < count; ++k) {
        buffer[k] = macRegRead(handle, ShadowBase + 4 * (first + k));
    }
    return StatusOk;
}

int efuseMailboxRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count)
{
    if (!rangeInArray(first, count)) {
        return StatusBadArgument;
    }
    clearRequests(handle);
    // Each dword follows the same handshake: set the address, raise the read request, wait for
    // done at that address, take the data, then lower the request. On a timeout the request is
    // lowered as well, so the mailbox is idle for the next call. Entries before k are then filled
    // and the rest of buffer is left untouched.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = (first + k) % 256;
        efuseMailboxAddressSet(handle, index);
        efuseMailboxReadRequestSet(handle, 1);
        if (!waitDone(handle, index, false)) {
            efuseMailboxReadRequestSet(handle, 0);
            return StatusEfuseTimeout;
        }
        buffer[k] = efuseMailboxReadDataGet(handle);
        efuseMailboxReadRequestSet(handle, 0);
    }
    return StatusOk;
}

int efuseRead(DeviceHandle* handle, uint32_t* buffer, uint32_t first, uint32_t count)
{
    if (!rangeInArray(first, count)) {
        return StatusBadArgument;
    }
    // The range is checked here before the source is chosen, so a bad range prints one error and
    // reaches neither reader. The shadow registers are used only when the disabled flag reads
    // exactly 1.
    if (glbEfuseMailboxDisabledGet(handle) == 1) {
        std::printf("WARNING: HW eFuse mailbox is disabled, reading from shadow registers\n");
        return efuseShadowRead(handle, buffer, first, count);
    }
    return efuseMailboxRead(handle, buffer, first, count);
}

void efusePowerRamp(DeviceHandle* handle, uint32_t up)
{
    // Finds the present level in EfuseVddqLevels and walks the table from there, re-setting that
    // level first. With 4 levels and the present level at index 2, ramping up sets 2 then 3, and
    // ramping down sets 2, 1, 0. An unknown present level starts the walk from the far end: index
    // 0 going up, the last index going down. Control is enabled before any level is written, and
    // each step, including the last, is followed by a 100 µs pause.
    const uint32_t current = efuseVddqLevelGet(handle);
    int position = -1;
    for (int i = 0; i < LevelCount; ++i) {
        if (EfuseVddqLevels[i] == current) {
            position = i;
            break;
        }
    }
    efuseVddqControlEnableSet(handle, 1);
    if (up) {
        for (int i = position < 0 ? 0 : position; i < LevelCount; ++i) {
            efuseVddqLevelSet(handle, EfuseVddqLevels[i]);
            sleepUs(StepPauseUs);
        }
    } else {
        for (int i = position < 0 ? LevelCount - 1 : position; i >= 0; --i) {
            efuseVddqLevelSet(handle, EfuseVddqLevels[i]);
            sleepUs(StepPauseUs);
        }
    }
}

void efusePowerSet(DeviceHandle* handle, uint32_t on)
{
    // The order is mirrored so the ramp always runs while the power-down bit is clear. Power-down
    // is cleared before ramping up and set only after ramping down.
    if (on) {
        efuseVddqPowerDownSet(handle, 0);
        efusePowerRamp(handle, 1);
    } else {
        efusePowerRamp(handle, 0);
        efuseVddqPowerDownSet(handle, 1);
    }
}

// Each set bit is a separate mailbox burn. Clear bits are skipped, so a zero word burns nothing
// and no call can turn a 1 into a 0.
int efuseBurn(DeviceHandle* handle, const uint32_t* words, uint32_t first, uint32_t count)
{
    if (!rangeInArray(first, count)) {
        return StatusBadArgument;
    }
    clearRequests(handle);
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if (((words[k] >> bit) & 1u) == 0) {
                continue;
            }
            // The address packs the bit number above bit 8 and the dword index into the low 8
            // bits. For dword 5 with value 0x9, bits 0 and 3 give addresses 0x005 and 0x305. On a
            // timeout, bits already burned stay burned and the loop stops at once.
            const uint32_t address = bit << 8 | ((first + k) % 256);
            efuseMailboxAddressSet(handle, address);
            efuseMailboxBurnRequestSet(handle, 1);
            if (!waitDone(handle, address, true)) {
                efuseMailboxBurnRequestSet(handle, 0);
                return StatusEfuseTimeout;
            }
            efuseMailboxBurnRequestSet(handle, 0);
        }
    }
    return StatusOk;
}
