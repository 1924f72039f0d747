// The PHY exports over the MDIO engine: the clause-45 back ends of the shared layer, by adapter and
// on the default adapter, and KV_API_MDIO_Read/Write, the shared routes without a clause-22 path.
#include <cstdio>

#include "adapter_tables.h"
#include "diag_internal.h"
#include "mdio_routes.h"

uint32_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // When adapterCheck finds the adapter not usable, the read stops here and returns 0 without
    // touching the bus, and the error state is left as adapterCheck set it.
    if (adapterCheck(adapter, "HW_Read_Abstracted") != AdapterUsable) {
        return 0;
    }
    uint32_t value = 0;
    // A nonzero status is a failure: the error code 1 is set, the log line names the adapter, and
    // 0 is returned in place of whatever value holds.
    if (MdioReadData(adapters.devices[adapter], phy, mmd, reg, &value) != 0) {
        setError(1, "Unable to read data in HW_Read_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to read data from %i in HW_Read_Abstracted()", static_cast<int>(adapter));
        return 0;
    }
    // Only the by-adapter forms clear the error state after a success, so a caller's error check
    // describes this call alone.
    clearError();
    return value;
}

void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (adapterCheck(adapter, "HW_Write_Abstracted") != AdapterUsable) {
        return;
    }
    // Unlike the read above, the write's failure goes through failLogged, whose message carries no
    // adapter number.
    if (MdioWriteData(adapters.devices[adapter], phy, mmd, reg, value) != 0) {
        failLogged("Unable to write data in HW_Write_Abstracted()");
        return;
    }
    clearError();
}

// On the default adapter; the selector is the PHY. A success leaves the error state as it was.
void KV_API_MDIO_Write_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // Only deviceOpened is checked here; the default adapter gets no adapterCheck.
    if (adapters.deviceOpened == 0) {
        failLogged("No devices opened KV_API_MDIO_Write_Abstracted()");
        return;
    }
    // Kept only for the log lines; the bus access itself goes through defaultAdapterDevice().
    const int adapter = static_cast<int>(adapters.defaultAdapter);
    if (MdioWriteData(defaultAdapterDevice(), phySelector, mmd, reg, value) != 0) {
        setError(1, "Unable to write data in KV_API_MDIO_Write_Abstracted()");
        HW_Log(LogError, CatInterface, "Unable to write data to %i in KV_API_MDIO_Write_Abstracted()", adapter);
        return;
    }
    // The MMD is printed with at least two hex digits and the register with six, for example 01.
    // 100.
    HW_Log(LogDetail, CatInterface, "KV_API_MDIO_Write_Abstracted(): wrote 0x%.8X to %02X.%6X in PHY %i on default adapter %i",
           value, mmd, reg, static_cast<int>(phySelector), adapter);
}

uint32_t KV_API_MDIO_Read_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    // The start value, 0xFFFF, is returned when no device is open or the read fails, unlike the 0
    // of HW_Read_Abstracted.
    uint32_t value = 0xFFFF;
    if (adapters.deviceOpened == 0) {
        failLogged("No devices opened KV_API_MDIO_Read_Abstracted()");
        return value;
    }
    const int adapter = static_cast<int>(adapters.defaultAdapter);
    if (MdioReadData(defaultAdapterDevice(), phySelector, mmd, reg, &value) != 0) {
        failLogged("Unable to read data in KV_API_MDIO_Read_Abstracted()");
        return value;
    }
    HW_Log(LogDetail, CatInterface, "KV_API_MDIO_Read_Abstracted(): read 0x%.8X to %.6X from PHY %i on default adapter %i",
           value, reg, static_cast<int>(phySelector), adapter);
    return value;
}

uint32_t KV_API_MDIO_Read(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    // An invalid default-adapter row returns 0 without setting an error or printing anything.
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (!adapterRowValid(adapter)) {
        return 0;
    }
    // A clause-22 adapter is refused on stdout only, with no error state set and 0 returned.
    if (clause22Set(adapter)) {
        std::printf("Clause22 Support is not implemented!\n");
        return 0;
    }
    // All other cases take the shared clause-45 route.
    return routedMdioRead(adapter, phySelector, mmd, reg);
}

void KV_API_MDIO_Write(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (!adapterRowValid(adapter)) {
        return;
    }
    // Same refusal as the read: the write is dropped after the message.
    if (clause22Set(adapter)) {
        std::printf("Clause22 Support is not implemented!\n");
        return;
    }
    routedMdioWrite(adapter, phySelector, mmd, reg, value);
}
