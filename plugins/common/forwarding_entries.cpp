// Entries that only forward to the back-end entry of the same name with _Abstracted added, whose
// handler records any failure; they write no trace row.
#include "brisklink_layer.h"

uint32_t HW_Read_C22(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    return HW_Read_C22_Abstracted(adapter, phy, reg);
}

void HW_Write_C22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    HW_Write_C22_Abstracted(adapter, phy, reg, value);
}

uint32_t KV_API_MDIO_Read_C22(uint32_t phySelector, uint32_t reg)
{
    return KV_API_MDIO_Read_C22_Abstracted(phySelector, reg);
}

void KV_API_MDIO_Write_C22(uint32_t phySelector, uint32_t reg, uint32_t value)
{
    KV_API_MDIO_Write_C22_Abstracted(phySelector, reg, value);
}

uint32_t HW_Read32PreIncrementAddress(uint32_t adapter, uint32_t phy)
{
    return HW_Read32PreIncrementAddress_Abstracted(adapter, phy);
}

uint32_t HW_Read32CurrentAddress(uint32_t adapter, uint32_t phy)
{
    return HW_Read32CurrentAddress_Abstracted(adapter, phy);
}

void HW_Write32PreIncrementAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    HW_Write32PreIncrementAddress_Abstracted(adapter, phy, value);
}

void HW_Write32CurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    HW_Write32CurrentAddress_Abstracted(adapter, phy, value);
}
