// The register back ends of the shared wrappers, by adapter: the argument the other plug-ins take as
// a bus selector is a BAR index here (0 to 5, or 0xFFFFFFFF for the default BAR); the 64-bit forms
// always use the default BAR.
#include "diag_internal.h"

namespace {

// Callers get a null record for any adapter that adapterCheck does not call usable; writes then do
// nothing and reads return 0, with no further error handling here.
DEVICE_INFO* usableRecord(uint32_t adapter, const char* functionName)
{
    return adapterCheck(adapter, functionName) == AdapterUsable ? adapters.devices[adapter] : nullptr;
}

// Status 0 clears the error state and any other status goes through failLogged, so after each
// write the error state reflects that write alone.
void writeDone(int status, const char* failure)
{
    if (status == 0) {
        clearError();
    } else {
        failLogged(failure);
    }
}

// A read's result: the value after a success, 0 after a failure.
uint64_t readDone(int status, uint32_t adapter, uint64_t value)
{
    // The same failure text and log line serve every read width; the log line adds the adapter
    // number.
    if (status == 0) {
        clearError();
        return value;
    }
    setError(1, "Unable to read data in HW_Read_Abstracted()");
    HW_Log(LogError, CatInterface, "Unable to read data from %i in HW_Read_Abstracted()", static_cast<int>(adapter));
    return 0;
}

// A plain cast: 3 stays 3, and the default-BAR marker 0xFFFFFFFF becomes -1. No range check is
// made here.
int barIndex(uint32_t bar)
{
    return static_cast<int>(bar);
}

}  // namespace

void HW_Write8_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Write8_Abstracted");
    if (record != nullptr) {
        // The cast keeps the low byte, so 0x1234 is written as 0x34.
        writeDone(WriteMacRegister8(record, barIndex(bar), address, static_cast<uint8_t>(value)),
                  "Unable to write data in HW_Write8_Abstracted()");
    }
}

void HW_Write16_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Write16_Abstracted");
    if (record != nullptr) {
        // The cast keeps the low 16 bits, so 0x12345678 is written as 0x5678.
        writeDone(WriteMacRegister16(record, barIndex(bar), address, static_cast<uint16_t>(value)),
                  "Unable to write data in HW_Write16_Abstracted()");
    }
}

void HW_Write32_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Write32_Abstracted");
    if (record != nullptr) {
        writeDone(WriteMacRegister32(record, barIndex(bar), address, value),
                  "Unable to write data in HW_Write32_Abstracted()");
    }
}

void HW_Write64_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address, uint64_t value)
{
    (void)bar;
    // The bar argument is ignored because WriteMacRegister64 takes no BAR and always uses the
    // default one.
    DEVICE_INFO* record = usableRecord(adapter, "HW_Write64_Abstracted");
    if (record != nullptr) {
        writeDone(WriteMacRegister64(record, address, value), "Unable to write data in HW_Write64_Abstracted()");
    }
}

uint32_t HW_Read8_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Read8_Abstracted");
    if (record == nullptr) {
        return 0;
    }
    // Starts at 0, but on a failure readDone returns 0 anyway, so the start value is never
    // returned.
    uint8_t value = 0;
    const int status = ReadMacRegister8(record, barIndex(bar), address, &value);
    // The byte is widened to 64 bits and cast back to 32 with zero high bits, so 0xAB becomes
    // 0x000000AB.
    return static_cast<uint32_t>(readDone(status, adapter, value));
}

uint32_t HW_Read16_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Read16_Abstracted");
    if (record == nullptr) {
        return 0;
    }
    uint16_t value = 0;
    const int status = ReadMacRegister16(record, barIndex(bar), address, &value);
    return static_cast<uint32_t>(readDone(status, adapter, value));
}

uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address)
{
    DEVICE_INFO* record = usableRecord(adapter, "HW_Read32_Abstracted");
    if (record == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    const int status = ReadMacRegister32(record, barIndex(bar), address, &value);
    return static_cast<uint32_t>(readDone(status, adapter, value));
}

uint64_t HW_Read64_Abstracted(uint32_t adapter, uint32_t bar, uint32_t address)
{
    (void)bar;
    // As with the 64-bit write, bar is unused and the default BAR applies.
    DEVICE_INFO* record = usableRecord(adapter, "HW_Read64_Abstracted");
    if (record == nullptr) {
        return 0;
    }
    uint64_t value = 0;
    const int status = ReadMacRegister64(record, address, &value);
    // The 64-bit form returns readDone's value whole, with no narrowing.
    return readDone(status, adapter, value);
}
