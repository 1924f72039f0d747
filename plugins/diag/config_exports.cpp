// Configuration-space exports: the back ends by adapter and their wrappers with trace rows. An
// adapter that exists but is not open passes the check and then fails at the access.
#include "diag_internal.h"

namespace {

// Offsets 0 through 0xFFF pass. The test covers only the start offset, not the three bytes after
// it.
constexpr uint32_t ConfigSpaceLimit = 0x1000;

// The record a configuration access goes to, or null when the check ends the call.
DEVICE_INFO* configRecord(uint32_t adapter, const char* functionName)
{
    // Only AdapterUnusable ends the call here. A present adapter that is not open still gets a
    // record from adapterRecord, and its access then fails in the back end with "Device not
    // opened".
    const AdapterCheck check = adapterCheck(adapter, functionName);
    return check == AdapterUnusable ? nullptr : adapterRecord(adapter);
}

}  // namespace

void HW_ConfigSpaceWrite_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    DEVICE_INFO* record = configRecord(adapter, "HW_ConfigSpaceWrite_Abstracted");
    if (record == nullptr) {
        return;
    }
    if (offset >= ConfigSpaceLimit) {
        failLogged("Invalif offset in HW_ConfigSpaceWrite_Abstracted()");
        return;
    }
    // Mode 0 is the only mode the back end serves. A mask other than all ones makes it read the
    // dword first and merge, so bits outside the mask keep their current value.
    if (WritePciExConfig32(record, offset, mask, 0, value) != 0) {
        failLogged("Unable to write data in HW_ConfigSpaceWrite_Abstracted()");
        return;
    }
    // The detail line is written before the error state is cleared, and only on success.
    HW_Log(LogDetail, CatInterface, "HW_ConfigSpaceWrite_Abstracted(%i): wrote 0x%.8X by mask 0x%.8X to %.8X",
           static_cast<int>(adapter), value, mask, offset);
    clearError();
}

uint32_t HW_ConfigSpaceRead_Abstracted(uint32_t adapter, uint32_t offset)
{
    DEVICE_INFO* record = configRecord(adapter, "HW_ConfigSpaceRead_Abstracted");
    if (record == nullptr) {
        return 0;
    }
    if (offset >= ConfigSpaceLimit) {
        failLogged("Invalif offset in HW_ConfigSpaceRead_Abstracted()");
        return 0;
    }
    uint32_t value = 0;
    // The full mask returns the whole dword. Every failure path returns 0, so a caller cannot tell
    // a failed read from a stored 0 without checking the error flag.
    if (ReadPciExConfig32(record, offset, 0xFFFFFFFF, 0, &value) != 0) {
        setError(1, "Unable to read data in HW_ConfigSpaceRead_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from %i in HW_ConfigSpaceRead_Abstracted()",
               static_cast<int>(adapter));
        return 0;
    }
    HW_Log(LogDetail, CatInterface, "HW_ConfigSpaceRead_Abstracted(%i): read 0x%.8X from %.8X",
           static_cast<int>(adapter), value, offset);
    clearError();
    return value;
}

void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    // The trace row is written whatever the back end's outcome, with the arguments exactly as
    // passed.
    HW_ConfigSpaceWrite_Abstracted(adapter, offset, mask, value);
    HW_Logging_MacConfigSpaceWrite(adapter, offset, mask, value);
}

uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset)
{
    const uint32_t value = HW_ConfigSpaceRead_Abstracted(adapter, offset);
    // The trace row gets the value the back end returned, which is 0 after any failure.
    HW_Logging_MacConfigSpaceRead(adapter, offset, value);
    return value;
}
