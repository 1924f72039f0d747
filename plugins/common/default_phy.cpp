// The default PHY and the entries that address it, and the multi-adapter write.
#include "brisklink_layer.h"

uint32_t Default_PHY_ID = 0;

uint32_t HW_GetDefault_PHY_ID(void)
{
    return Default_PHY_ID;
}

void HW_SetDefault_PHY_ID(uint32_t phy)
{
    Default_PHY_ID = phy;
}

// Kept for hosts that bind it; it has nothing to do.
void HW_CallException(void)
{
}

uint32_t KV_API_MDIO_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg)
{
    return KV_API_MDIO_Read(Default_PHY_ID, mmd, reg);
}

uint32_t HW_Read_Default_PHY_ID(uint32_t mmd, uint32_t reg)
{
    return KV_API_MDIO_Read(Default_PHY_ID, mmd, reg);
}

void KV_API_MDIO_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value)
{
    KV_API_MDIO_Write(Default_PHY_ID, mmd, reg, value);
}

void HW_Write_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value)
{
    KV_API_MDIO_Write(Default_PHY_ID, mmd, reg, value);
}

// Element i goes to adapter i for the first two and to i + 2 after them (adapters 0, 1, 4, 5, ...);
// the last adapter set stays the default.
void KV_API_MDIO_Write_Multi(const uint32_t* phySelectors, uint32_t count, uint32_t mmd, uint32_t reg,
                             uint32_t value)
{
    for (uint32_t i = 0; i < count; ++i) {
        HW_SetDefaultAdapter(i < 2 ? i : i + 2);
        KV_API_MDIO_Write(phySelectors[i], mmd, reg, value);
    }
}
