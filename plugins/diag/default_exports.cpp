// The register back ends without an adapter argument (KV_API_ forms, reached through the HW_API_
// wrappers): they act on the default adapter, as a PhySelector without bit 31 means. Their argument
// is a BAR index, as for the adapter forms. Before any open, writes fail and reads give all ones.
#include "diag_internal.h"

namespace {

// Passes the BAR argument through unchanged as the int the register primitives take.
int barIndex(uint32_t bar)
{
    return static_cast<int>(bar);
}

// Used only in log lines; the default adapter's record comes from defaultAdapterDevice.
int defaultAdapterNumber()
{
    return static_cast<int>(adapters.defaultAdapter);
}

// The default adapter's record for a write; false after "No devices opened <function>()".
bool writeTarget(const char* noDevice, DEVICE_INFO** record)
{
    // deviceOpened says only that some adapter is open. The record then comes from
    // defaultAdapterDevice, which the header gives as null unless the default adapter itself is
    // open.
    if (adapters.deviceOpened == 0) {
        failLogged(noDevice);
        return false;
    }
    *record = defaultAdapterDevice();
    return true;
}

}  // namespace

void KV_API_Write8_Abstracted(uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = nullptr;
    if (!writeTarget("No devices opened KV_API_Write8_Abstracted()", &record)) {
        return;
    }
    // The cast keeps the low 8 bits, so a value of 0x1234 writes 0x34.
    if (WriteMacRegister8(record, barIndex(bar), address, static_cast<uint8_t>(value)) != 0) {
        setError(1, "Unable to write data in KV_API_Write8_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to write data to %i in KV_API_Write8_Abstracted()",
               defaultAdapterNumber());
        return;
    }
    // The error state is cleared before the detail line. The line masks the value to 0xFF so it
    // shows what was actually written.
    clearError();
    HW_Log(LogDetail, CatInterface, "KV_API_Write8_Abstracted(): wrote 0x%.2X to %.6X in BAR %i on default adapter %i",
           value & 0xFF, address, barIndex(bar), defaultAdapterNumber());
}

void KV_API_Write16_Abstracted(uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = nullptr;
    if (!writeTarget("No devices opened KV_API_Write16_Abstracted()", &record)) {
        return;
    }
    // The cast keeps the low 16 bits, so 0x12345 writes 0x2345. This width writes no detail line
    // on success.
    if (WriteMacRegister16(record, barIndex(bar), address, static_cast<uint16_t>(value)) != 0) {
        setError(1, "Unable to write data in KV_API_Write16_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to write data to %i in KV_API_Write16_Abstracted()",
               defaultAdapterNumber());
        return;
    }
    clearError();
}

void KV_API_Write32_Abstracted(uint32_t bar, uint32_t address, uint32_t value)
{
    DEVICE_INFO* record = nullptr;
    if (!writeTarget("No devices opened KV_API_Write32_Abstracted()", &record)) {
        return;
    }
    if (WriteMacRegister32(record, barIndex(bar), address, value) != 0) {
        setError(1, "Unable to write data in KV_API_Write32_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to write data to %i in KV_API_Write32_Abstracted()",
               defaultAdapterNumber());
        return;
    }
    clearError();
    HW_Log(LogDetail, CatInterface, "KV_API_Write32_Abstracted(): wrote 0x%.8X to %.6X in BAR %i on default adapter %i",
           value, address, barIndex(bar), defaultAdapterNumber());
}

// The BAR argument is ignored, because the 64-bit primitive takes only the record and the address.
void KV_API_Write64_Abstracted(uint32_t bar, uint32_t address, uint64_t value)
{
    (void)bar;
    DEVICE_INFO* record = nullptr;
    if (!writeTarget("No devices opened KV_API_Write64_Abstracted()", &record)) {
        return;
    }
    if (WriteMacRegister64(record, address, value) != 0) {
        setError(1, "Unable to write data in KV_API_Write64_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to write data to %i in KV_API_Write64_Abstracted()",
               defaultAdapterNumber());
        return;
    }
    clearError();
}

uint32_t KV_API_Read8_Abstracted(uint32_t bar, uint32_t address)
{
    // Starts at all ones. With no device opened the condition is false and the read is skipped, so
    // the call clears the error and returns 0xFF. A failed read instead returns 0 with flag 1.
    uint8_t value = 0xFF;
    if (adapters.deviceOpened != 0 && ReadMacRegister8(defaultAdapterDevice(), barIndex(bar), address, &value) != 0) {
        setError(1, "Unable to read data from adapter in KV_API_Read8_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from adapter %i in KV_API_Read8_Abstracted()",
               defaultAdapterNumber());
        return 0;
    }
    clearError();
    HW_Log(LogDetail, CatInterface, "KV_API_Read8_Abstracted(): read 0x%.2X from %.6X in BAR %i on default adapter %i",
           value, address, barIndex(bar), defaultAdapterNumber());
    return value;
}

uint32_t KV_API_Read16_Abstracted(uint32_t bar, uint32_t address)
{
    // As for 8 bits: 0xFFFF when no device is opened, 0 after a failed read.
    uint16_t value = 0xFFFF;
    if (adapters.deviceOpened != 0 &&
        ReadMacRegister16(defaultAdapterDevice(), barIndex(bar), address, &value) != 0) {
        setError(1, "Unable to read data from adapter in KV_API_Read16_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from adapter %i in KV_API_Read16_Abstracted()",
               defaultAdapterNumber());
        return 0;
    }
    clearError();
    HW_Log(LogDetail, CatInterface, "KV_API_Read16_Abstracted(): read 0x%.4X from %.6X in BAR %i on default adapter %i",
           value, address, barIndex(bar), defaultAdapterNumber());
    return value;
}

uint32_t KV_API_Read32_Abstracted(uint32_t bar, uint32_t address)
{
    // All ones when nothing is opened. The detail line below labels the BAR index "DEV", unlike
    // the other widths.
    uint32_t value = 0xFFFFFFFF;
    if (adapters.deviceOpened != 0 &&
        ReadMacRegister32(defaultAdapterDevice(), barIndex(bar), address, &value) != 0) {
        setError(1, "Unable to read data from adapter in KV_API_Read32_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from adapter %i in KV_API_Read32_Abstracted()",
               defaultAdapterNumber());
        return 0;
    }
    clearError();
    HW_Log(LogDetail, CatInterface, "KV_API_Read32_Abstracted(): read 0x%.8X from %.6X in DEV %i on default adapter %i",
           value, address, barIndex(bar), defaultAdapterNumber());
    return value;
}

uint64_t KV_API_Read64_Abstracted(uint32_t bar, uint32_t address)
{
    (void)bar;
    // All 64 bits set when nothing is opened. The BAR argument is ignored as for the 64-bit write,
    // and success writes no detail line.
    uint64_t value = ~0ull;
    if (adapters.deviceOpened != 0 && ReadMacRegister64(defaultAdapterDevice(), address, &value) != 0) {
        setError(1, "Unable to read data from adapter in KV_API_Read64_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from adapter %i in KV_API_Read64_Abstracted()",
               defaultAdapterNumber());
        return 0;
    }
    clearError();
    return value;
}
