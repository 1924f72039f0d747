// Register accesses that are not PHY accesses: each is one back-end call followed by one trace row.
// The 8- and 16-bit forms use the 32-bit rows: writes mask the value before both, reads show only the
// low bits in the row and return what the back end gave. The forms by PHY selector of 8, 16 and 64 bits
// live in plugins/diag/wide_registers.cpp.
#include "brisklink_layer.h"

uint32_t HW_Read32(uint32_t adapter, uint32_t busAddress, uint32_t address)
{
    const uint32_t value = HW_Read32_Abstracted(adapter, busAddress, address);
    HW_Logging_Read32(adapter, busAddress, address, value);
    return value;
}

void HW_Write32(uint32_t adapter, uint32_t busAddress, uint32_t address, uint32_t value)
{
    HW_Write32_Abstracted(adapter, busAddress, address, value);
    HW_Logging_Write32(adapter, busAddress, address, value);
}

uint32_t HW_API_Read32(uint32_t phySelector, uint32_t address)
{
    const uint32_t value = KV_API_Read32_Abstracted(phySelector, address);
    HW_Logging_Read32(HW_GetDefaultAdapter(), phySelector, address, value);
    return value;
}

void HW_API_Write32(uint32_t phySelector, uint32_t address, uint32_t value)
{
    KV_API_Write32_Abstracted(phySelector, address, value);
    HW_Logging_Write32(HW_GetDefaultAdapter(), phySelector, address, value);
}

uint32_t HW_Read8(uint32_t adapter, uint32_t phy, uint32_t address)
{
    const uint32_t value = HW_Read8_Abstracted(adapter, phy, address);
    HW_Logging_Read32(adapter, phy, address, value & 0xFF);
    return value;
}

uint32_t HW_Read16(uint32_t adapter, uint32_t phy, uint32_t address)
{
    const uint32_t value = HW_Read16_Abstracted(adapter, phy, address);
    HW_Logging_Read32(adapter, phy, address, value & 0xFFFF);
    return value;
}

void HW_Write8(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    value &= 0xFF;
    HW_Write8_Abstracted(adapter, phy, address, value);
    HW_Logging_Write32(adapter, phy, address, value);
}

void HW_Write16(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    value &= 0xFFFF;
    HW_Write16_Abstracted(adapter, phy, address, value);
    HW_Logging_Write32(adapter, phy, address, value);
}

uint64_t HW_Read64(uint32_t adapter, uint32_t busAddress, uint32_t address)
{
    const uint64_t value = HW_Read64_Abstracted(adapter, busAddress, address);
    HW_Logging_Read64(adapter, busAddress, address, value);
    return value;
}

void HW_Write64(uint32_t adapter, uint32_t busAddress, uint32_t address, uint64_t value)
{
    HW_Write64_Abstracted(adapter, busAddress, address, value);
    HW_Logging_Write64(adapter, busAddress, address, value);
}

