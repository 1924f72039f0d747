// brisklinkBB's clause-45 and clause-22 PHY entries: by adapter, and by PHY selector (bit 31 set: the
// adapter form with the adapter and PHY it carries; clear: the default-adapter form with the whole
// selector as the PHY).
#include "brisklink_layer.h"
#include "failure_guard.h"
#include "phy_selector.h"
#include "plugin_object.h"

namespace {

// Gives the interface the int PHY it takes; an unsigned argument up to INT_MAX converts to the
// same value.
int phyOf(uint32_t phy)
{
    return static_cast<int>(phy);
}

}  // namespace

uint32_t HW_Read_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // The braces make the compiler reject any read result type that would narrow into uint32_t; a
    // failed read answers 0, the same value a register reading 0 gives.
    return guarded(Print, 0u, [=] { return uint32_t{HW_Interface_Object.readAdapter(adapter, phyOf(phy), mmd, reg)}; });
}

void HW_Write_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.writeAdapter(adapter, phyOf(phy), mmd, reg, value); });
}

uint32_t HW_Read_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    // Clause-22 reads take no MMD argument.
    return guarded(Print, 0u, [=] { return uint32_t{HW_Interface_Object.readAdapter_c22(adapter, phyOf(phy), reg)}; });
}

void HW_Write_C22_Abstracted(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.writeAdapter_c22(adapter, phyOf(phy), reg, value); });
}

uint32_t KV_API_MDIO_Read_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    return guarded(Print, 0u, [=] {
        // Both returns are wrapped the same way so that the lambda deduces one uint32_t return
        // type, matching the 0u fallback.
        if (selectorNamesAdapter(phySelector)) {
            return uint32_t{HW_Interface_Object.readAdapter(selectorAdapter(phySelector),
                                                            phyOf(selectorPhy(phySelector)), mmd, reg)};
        }
        // A plain selector reaches the default-adapter read unchanged.
        return uint32_t{HW_Interface_Object.read(phyOf(phySelector), mmd, reg)};
    });
}

void KV_API_MDIO_Write_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.writeAdapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), mmd, reg,
                                             value);
        } else {
            // The plain write takes no adapter argument.
            HW_Interface_Object.write(phyOf(phySelector), mmd, reg, value);
        }
    });
}

uint32_t KV_API_MDIO_Read_C22_Abstracted(uint32_t phySelector, uint32_t reg)
{
    return guarded(Print, 0u, [=] {
        if (selectorNamesAdapter(phySelector)) {
            return uint32_t{HW_Interface_Object.readAdapter_c22(selectorAdapter(phySelector),
                                                                phyOf(selectorPhy(phySelector)), reg)};
        }
        // Wrapped for the same single return type as the branch above.
        return uint32_t{HW_Interface_Object.read_c22(phyOf(phySelector), reg)};
    });
}

void KV_API_MDIO_Write_C22_Abstracted(uint32_t phySelector, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.writeAdapter_c22(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), reg,
                                                 value);
        } else {
            HW_Interface_Object.write_c22(phyOf(phySelector), reg, value);
        }
    });
}
