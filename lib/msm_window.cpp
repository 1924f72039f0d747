// The two MSM windows: the MAC's MSM behind window 1 (0x4400-0x4408) and the NCSI unit's MSM behind
// window 2 (0xB004-0xB00C). A command word is the MSM register's dword index in bits 7:0 with bit 9
// for a read or bit 8 for a write; the window shows busy in bit 12 of its control register until
// the operation is done. The windows are shared hardware and take no lock here: the callers that
// share window 1 with other processes hold hardware semaphore 1 around these calls.
#include "kv/device.h"
#include "kv/regaccess.h"
#include "kv/util.h"

namespace {

struct MsmWindow {
    uint32_t control;     // command word in, busy bit out
    uint32_t writeData;
    uint32_t readData;
};

constexpr MsmWindow MacWindow = {0x4400, 0x4404, 0x4408};
constexpr MsmWindow NcsiWindow = {0xB004, 0xB008, 0xB00C};

constexpr uint32_t BusyMask = 0x1000;
constexpr uint32_t BusyShift = 12;
constexpr uint32_t ReadCommand = 0x200;
constexpr uint32_t WriteCommand = 0x100;
constexpr uint32_t BusyPolls = 8;

// The command carries the dword index in bits 7:0 only: an MSM address above 0x3FF would spill into
// the command bits (0x400 would turn a read into a read of register 0 with a write request), so the
// window is left untouched for it. An unaligned address up to 0x3FF names the dword that holds it.
constexpr uint32_t RefusedRead = 0xFFFFFFFF;

// Up to eight polls of the busy bit, 1 us apart; a window still busy after them is not reported.
void waitIdle(DeviceHandle* handle, const MsmWindow& window)
{
    for (uint32_t poll = 0; poll < BusyPolls; ++poll) {
        if (macBitRead(handle, window.control, BusyMask, BusyShift) == 0) {
            return;
        }
        sleepUs(1);
    }
}

uint32_t windowRead(DeviceHandle* handle, const MsmWindow& window, uint32_t msmAddress)
{
    if (!msmAddressFits(msmAddress)) {
        return RefusedRead;
    }
    macRegWrite(handle, window.control, (msmAddress >> 2) | ReadCommand);
    waitIdle(handle, window);
    return macRegRead(handle, window.readData);
}

void windowWrite(DeviceHandle* handle, const MsmWindow& window, uint32_t msmAddress, uint32_t value)
{
    if (!msmAddressFits(msmAddress)) {
        return;
    }
    macRegWrite(handle, window.writeData, value);
    macRegWrite(handle, window.control, (msmAddress >> 2) | WriteCommand);
    waitIdle(handle, window);
}

uint32_t windowBitRead(DeviceHandle* handle, const MsmWindow& window, uint32_t msmAddress, uint32_t mask,
                       uint32_t shift)
{
    uint32_t value = windowRead(handle, window, msmAddress);
    return shift < 32 ? (value & mask) >> shift : 0;
}

void windowBitWrite(DeviceHandle* handle, const MsmWindow& window, uint32_t msmAddress, uint32_t mask,
                    uint32_t shift, uint32_t value)
{
    if (!msmAddressFits(msmAddress)) {
        return;
    }
    uint32_t old = windowRead(handle, window, msmAddress);
    uint32_t placed = shift < 32 ? value << shift : 0;
    windowWrite(handle, window, msmAddress, (old & ~mask) | (placed & mask));
}

}  // namespace

bool msmAddressFits(uint32_t msmAddress)
{
    return msmAddress <= MsmLastAddress;
}

void msmWaitIdle(DeviceHandle* handle)
{
    waitIdle(handle, MacWindow);
}

uint32_t msmRegRead(DeviceHandle* handle, uint32_t msmAddress)
{
    return windowRead(handle, MacWindow, msmAddress);
}

void msmRegWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t value)
{
    windowWrite(handle, MacWindow, msmAddress, value);
}

uint32_t msmBitRead(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift)
{
    return windowBitRead(handle, MacWindow, msmAddress, mask, shift);
}

void msmBitWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift, uint32_t value)
{
    windowBitWrite(handle, MacWindow, msmAddress, mask, shift, value);
}

void ncsiMsmWaitIdle(DeviceHandle* handle)
{
    waitIdle(handle, NcsiWindow);
}

uint32_t ncsiMsmRegRead(DeviceHandle* handle, uint32_t msmAddress)
{
    return windowRead(handle, NcsiWindow, msmAddress);
}

void ncsiMsmRegWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t value)
{
    windowWrite(handle, NcsiWindow, msmAddress, value);
}

uint32_t ncsiMsmBitRead(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift)
{
    return windowBitRead(handle, NcsiWindow, msmAddress, mask, shift);
}

void ncsiMsmBitWrite(DeviceHandle* handle, uint32_t msmAddress, uint32_t mask, uint32_t shift, uint32_t value)
{
    windowBitWrite(handle, NcsiWindow, msmAddress, mask, shift, value);
}
