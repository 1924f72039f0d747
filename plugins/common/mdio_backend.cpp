// Back-end entries of clause-45 and clause-22 PHY access over the interface object. The selector
// forms call the adapter form of the method for a selector with bit 31 set, else the default-adapter
// form with the whole selector as the PHY.
#include "backend_guard.h"
#include "brisklink_layer.h"
#include "phy_selector.h"

// The adapter forms pass their arguments straight through, and the lambda captures them by value,
// so only copies of the scalars reach guarded.
uint32_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.readAdapter(adapter, phy, mmd, reg); });
}

void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.writeAdapter(adapter, phy, mmd, reg, value); });
}

// Example: selector 0x80030005 has bit 31 set, so it reads adapter 3, PHY 5 through readAdapter,
// while selector 0x0005 goes to read with PHY 5 on the default adapter. The plain accesses of
// mdio_routes.cpp call this with the caller's selector, so an adapter named in the selector wins
// over the default adapter whose flags chose the route.
uint32_t KV_API_MDIO_Read_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    return guarded(Print, 0u, [=] {
        if (selectorNamesAdapter(phySelector)) {
            return HW_Interface_Object.readAdapter(selectorAdapter(phySelector), selectorPhy(phySelector), mmd, reg);
        }
        return HW_Interface_Object.read(phySelector, mmd, reg);
    });
}

void KV_API_MDIO_Write_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.writeAdapter(selectorAdapter(phySelector), selectorPhy(phySelector), mmd, reg, value);
        } else {
            HW_Interface_Object.write(phySelector, mmd, reg, value);
        }
    });
}

uint32_t HW_Read_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.readAdapter_c22(adapter, phy, reg); });
}

void HW_Write_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.writeAdapter_c22(adapter, phy, reg, value); });
}

// The split matches the clause-45 selector form but has no MMD: 0x80030005 reads register reg of
// adapter 3, PHY 5 through readAdapter_c22, and 0x0005 goes to read_c22.
uint32_t KV_API_MDIO_Read_C22_Abstracted(uint32_t phySelector, uint32_t reg)
{
    return guarded(Print, 0u, [=] {
        if (selectorNamesAdapter(phySelector)) {
            return HW_Interface_Object.readAdapter_c22(selectorAdapter(phySelector), selectorPhy(phySelector), reg);
        }
        return HW_Interface_Object.read_c22(phySelector, reg);
    });
}

void KV_API_MDIO_Write_C22_Abstracted(uint32_t phySelector, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.writeAdapter_c22(selectorAdapter(phySelector), selectorPhy(phySelector), reg, value);
        } else {
            HW_Interface_Object.write_c22(phySelector, reg, value);
        }
    });
}
