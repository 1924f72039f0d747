// brisklinkBB's board register entries. The adapter board's own registers are reached through its
// board-control functions only: every access here is refused with a message, recorded as
// "Interface Error." and answered with 0.
#include "brisklink_layer.h"
#include "device_entries.h"
#include "failure_guard.h"
#include "plugin_object.h"

using Beaglebone::HWInterface;

uint32_t Board_Read(uint32_t address)
{
    // The caller's answer is the 0u fallback passed to guarded, given once the refused board read
    // has been recorded and printed.
    return guarded(Print, 0u, [=]() -> uint32_t { HWInterface::boardRead(address); });
}

void Board_Write(uint32_t address, uint32_t value)
{
    // Writes are refused on the same Print path; with no return value, the printed line and the
    // failure record are the caller's only sign of it.
    guardedVoid(Print, [=] { HWInterface::boardWrite(address, value); });
}

uint32_t Board_Read32(uint32_t address)
{
    return guarded(Print, 0u, [=]() -> uint32_t { HWInterface::boardRead32(address); });
}

void Board_Write32(uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HWInterface::boardWrite32(address, value); });
}

uint64_t Board_Read64(uint32_t address)
{
    // The 64-bit forms pass a uint64_t zero so that the fallback matches the entry's return type.
    return guarded(Print, uint64_t{0}, [=]() -> uint64_t { HWInterface::boardRead64(address); });
}

void Board_Write64(uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] { HWInterface::boardWrite64(address, value); });
}

uint32_t Board_ReadAdapter(uint32_t adapter, uint32_t address)
{
    // The adapter forms name an adapter's board, yet they are refused in the same way.
    return guarded(Print, 0u, [=]() -> uint32_t { HWInterface::boardReadAdapter(adapter, address); });
}

void Board_WriteAdapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HWInterface::boardWriteAdapter(adapter, address, value); });
}

uint32_t Board_Read32Adapter(uint32_t adapter, uint32_t address)
{
    return guarded(Print, 0u, [=]() -> uint32_t { HWInterface::boardRead32Adapter(adapter, address); });
}

void Board_Write32Adapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HWInterface::boardWrite32Adapter(adapter, address, value); });
}

uint64_t Board_Read64Adapter(uint32_t adapter, uint32_t address)
{
    // Same pattern: the adapter is passed through, and the answer is a 64-bit zero.
    return guarded(Print, uint64_t{0}, [=]() -> uint64_t { HWInterface::boardRead64Adapter(adapter, address); });
}

void Board_Write64Adapter(uint32_t adapter, uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] { HWInterface::boardWrite64Adapter(adapter, address, value); });
}
