// The two text queries of an adapter, written into one 1024-byte name arena that is never reset,
// and the device-level entries that brisklinkPCI only answers: clause 45 over clause 22 and the
// adapter board's registers.
#include <cstdio>
#include <cstring>

#include "diag_internal.h"

namespace {

constexpr uint32_t ArenaSize = 1024;
constexpr uint32_t RevisionBytes = 3;  // two digits and a terminator

// The arena is never reset. Each returned text stays valid, but every successful call uses up room
// for good.
char arena[ArenaSize];
uint32_t arenaOffset = 0;
uint32_t arenaFree = ArenaSize;

// takeArena does no bounds check, so callers must take no more than arenaFree.
void takeArena(uint32_t bytes)
{
    arenaOffset += bytes;
    arenaFree -= bytes;
}

}  // namespace

const char* HW_Device_FullName(uint32_t adapter)
{
    // The offset is logged before the adapter number is checked.
    HW_Log(LogDetail, CatInterface, "Get full device name. Buf offset 0x%X", arenaOffset);
    if (adapter >= adapters.count) {
        failLogged("Attempting to reference a non-existant adapter");
        return nullptr;
    }
    char* text = arena + arenaOffset;
    // size goes in as the room left. The call then takes size + 1 bytes, so the returned size is
    // treated as the text length without its terminator. For example, a 20-character name at
    // offset 0 moves the offset to 21.
    uint32_t size = arenaFree;
    const int status =
        getDeviceBrandingString(static_cast<uint32_t>(adapters.names[adapter].driverIndex), text, &size);
    if (status != 0) {
        failWithStatus("Unable to get brand name of device", static_cast<uint32_t>(status));
        // On failure, flag 1 is set and the adapter's stored name is returned with the arena
        // untouched.
        return adapters.names[adapter].name;
    }
    HW_Log(LogDetail, CatInterface, "Full device name: %s. Size 0x%X", text, size);
    takeArena(size + 1);
    clearError();
    return text;
}

const char* HW_Device_Revision(uint32_t adapter)
{
    if (adapter >= adapters.count) {
        failLogged("Attempting to reference a non-existant adapter in HW_Device()");
        return nullptr;
    }
    uint32_t revision = 0;
    if (adapters.deviceOpened == 0 || adapters.names[adapter].opened == 0) {
        // Flag 1 is set, but the call goes on and returns "00".
        failLogged("Unable to get Nth device information in HW_OpenAdapter(). The device is not opened.");
    } else {
        // The low byte of the dword at offset 8. For example, a read of 0x02000001 gives "01".
        // This call also writes a configuration-read trace row.
        revision = HW_ConfigSpaceRead(adapter, 8) & 0xFF;
        // A failed read keeps its failure: 00 is then no revision.
        if (HW_ErrorFlag == 0) {
            clearError();
        }
    }
    // Three bytes are enough because "%02X" of a value up to 0xFF gives two digits plus NUL.
    if (arenaFree < RevisionBytes) {
        failLogged("No room left for the revision text in HW_Device_Revision()");
        return nullptr;
    }
    char* text = arena + arenaOffset;
    std::snprintf(text, RevisionBytes, "%02X", revision);
    takeArena(RevisionBytes);
    return text;
}

void HW_EnableClause45OverClause22(uint32_t adapter)
{
    (void)adapter;
    // Printed to standard output rather than through HW_Log. The adapter is ignored and the error
    // state is left as it was.
    std::printf("Clause22 support is not implemented\n");
}

void HW_DisableClause45OverClause22(uint32_t adapter)
{
    (void)adapter;
    std::printf("Clause22 support is not implemented\n");
}

void Board_Write(uint32_t address, uint32_t value)
{
    (void)address;
    (void)value;
    // Only logs. No access is made and the error state is untouched.
    HW_Log(LogProgress, CatInterface, "Board_Write()");
}

uint32_t Board_Read(uint32_t address)
{
    (void)address;
    HW_Log(LogProgress, CatInterface, "Board_Read()");
    // Always 0, with no error flag set.
    return 0;
}

void Board_WriteAdapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    (void)adapter;
    (void)address;
    (void)value;
    // Only logs, like Board_Write.
    HW_Log(LogProgress, CatInterface, "Board_WriteAdapter()");
}

uint32_t Board_ReadAdapter(uint32_t adapter, uint32_t address)
{
    (void)adapter;
    (void)address;
    HW_Log(LogProgress, CatInterface, "Board_ReadAdapter()");
    // Always 0, like Board_Read.
    return 0;
}
