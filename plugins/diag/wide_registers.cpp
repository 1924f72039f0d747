// The 8-, 16- and 64-bit register functions of brisklinkPCI, by PHY selector (the default adapter's
// trace rows): one back-end call each, then one row of the access trace log. The 8- and 16-bit forms
// use the 32-bit rows: writes mask the value before both, reads show only the low bits in the row and
// return what the back end gave. Compiled into every plug-in's interface layer, so that a plug-in
// that exports them (brisklinkBB too) defines them from this one source.
#include "brisklink_layer.h"

uint32_t HW_API_Read8(uint32_t phySelector, uint32_t address)
{
    const uint32_t value = KV_API_Read8_Abstracted(phySelector, address);
    HW_Logging_Read32(HW_GetDefaultAdapter(), phySelector, address, value & 0xFF);
    return value;
}

uint32_t HW_API_Read16(uint32_t phySelector, uint32_t address)
{
    const uint32_t value = KV_API_Read16_Abstracted(phySelector, address);
    HW_Logging_Read32(HW_GetDefaultAdapter(), phySelector, address, value & 0xFFFF);
    return value;
}

void HW_API_Write8(uint32_t phySelector, uint32_t address, uint32_t value)
{
    value &= 0xFF;
    KV_API_Write8_Abstracted(phySelector, address, value);
    HW_Logging_Write32(HW_GetDefaultAdapter(), phySelector, address, value);
}

void HW_API_Write16(uint32_t phySelector, uint32_t address, uint32_t value)
{
    value &= 0xFFFF;
    KV_API_Write16_Abstracted(phySelector, address, value);
    HW_Logging_Write32(HW_GetDefaultAdapter(), phySelector, address, value);
}

uint64_t HW_API_Read64(uint32_t phySelector, uint32_t address)
{
    const uint64_t value = KV_API_Read64_Abstracted(phySelector, address);
    HW_Logging_Read64(HW_GetDefaultAdapter(), phySelector, address, value);
    return value;
}

void HW_API_Write64(uint32_t phySelector, uint32_t address, uint64_t value)
{
    KV_API_Write64_Abstracted(phySelector, address, value);
    HW_Logging_Write64(HW_GetDefaultAdapter(), phySelector, address, value);
}

void KV_API_BlockRead64(uint32_t phySelector, uint32_t address)
{
    KV_API_BlockRead64_Abstracted(phySelector, address);
    HW_Logging_BlockRead64(HW_GetDefaultAdapter(), phySelector, address);
}

void KV_API_BlockWrite64(uint32_t phySelector, uint32_t address, uint64_t value)
{
    KV_API_BlockWrite64_Abstracted(phySelector, address, value);
    HW_Logging_BlockWrite64(HW_GetDefaultAdapter(), phySelector, address, value);
}

void HW_BlockRead64(uint32_t phy, uint32_t address)
{
    HW_BlockRead64_Abstracted(phy, address);
    HW_Logging_BlockRead64(HW_GetDefaultAdapter(), phy, address);
}

void HW_BlockWrite64(uint32_t phy, uint32_t address, uint64_t value)
{
    HW_BlockWrite64_Abstracted(phy, address, value);
    HW_Logging_BlockWrite64(HW_GetDefaultAdapter(), phy, address, value);
}
