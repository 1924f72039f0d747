// brisklinkBB's register entries: 32-bit registers by adapter and by PHY selector, the address-stepping
// forms, the 64-bit forms (which the boards do not carry: writes do nothing, reads give all ones), and
// the 8- and 16-bit forms, each a read of the aligned 32-bit word and, for a write, a write of it back
// with the lane replaced. The read and the write are two board transactions; nothing holds other
// users of the board off between them.
#include "brisklink_layer.h"
#include "byte_lanes.h"
#include "failure_guard.h"
#include "phy_selector.h"
#include "plugin_object.h"

using namespace Beaglebone;

namespace {

int phyOf(uint32_t phy)
{
    return static_cast<int>(phy);
}

// The 32-bit read and write that a selector names: the adapter forms with its adapter and PHY, or the
// default-adapter forms with the whole selector as the PHY.
uint32_t selectedRead32(uint32_t phySelector, uint32_t address)
{
    if (selectorNamesAdapter(phySelector)) {
        return HW_Interface_Object.read32Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)),
                                                 address);
    }
    return HW_Interface_Object.read32(phyOf(phySelector), address);
}

void selectedWrite32(uint32_t phySelector, uint32_t address, uint32_t value)
{
    if (selectorNamesAdapter(phySelector)) {
        HW_Interface_Object.write32Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), address,
                                           value);
    } else {
        HW_Interface_Object.write32(phyOf(phySelector), address, value);
    }
}

}  // namespace

// ---- 32 bits ----

uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.read32Adapter(adapter, phyOf(phy), address); });
}

void HW_Write32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.write32Adapter(adapter, phyOf(phy), address, value); });
}

uint32_t KV_API_Read32_Abstracted(uint32_t phySelector, uint32_t address)
{
    return guarded(Print, 0u, [=] { return selectedRead32(phySelector, address); });
}

void KV_API_Write32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { selectedWrite32(phySelector, address, value); });
}

// ---- Address stepping: at the engine's current address, or the one after it ----

uint32_t HW_Read32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy)
{
    return guarded(Print, 0u,
                   [=] { return HW_Interface_Object.read32AdapterPreincrementAddress(adapter, phyOf(phy)); });
}

uint32_t HW_Read32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.read32AdapterCurrentAddress(adapter, phyOf(phy)); });
}

void HW_Write32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.write32AdapterPreincrementAddress(adapter, phyOf(phy), value); });
}

void HW_Write32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.write32AdapterCurrentAddress(adapter, phyOf(phy), value); });
}

// ---- 64 bits ----

uint64_t HW_Read64_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    return guarded(Print, uint64_t{0}, [=] { return HWInterface::read64Adapter(adapter, phyOf(phy), address); });
}

void HW_Write64_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] { HWInterface::write64Adapter(adapter, phyOf(phy), address, value); });
}

uint64_t KV_API_Read64_Abstracted(uint32_t phySelector, uint32_t address)
{
    return guarded(Print, uint64_t{0}, [=] {
        if (selectorNamesAdapter(phySelector)) {
            return HWInterface::read64Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), address);
        }
        return HWInterface::read64(phyOf(phySelector), address);
    });
}

void KV_API_Write64_Abstracted(uint32_t phySelector, uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HWInterface::write64Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), address,
                                        value);
        } else {
            HWInterface::write64(phyOf(phySelector), address, value);
        }
    });
}

// ---- 8 and 16 bits over the aligned 32-bit word ----

uint32_t HW_Read8_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    return guarded(Print, 0u, [=] {
        return ByteLanes::readByte(HW_Interface_Object.read32Adapter(adapter, phyOf(phy), ByteLanes::aligned(address)),
                                   address);
    });
}

uint32_t HW_Read16_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    return guarded(Print, 0u, [=] {
        return ByteLanes::readHalf(HW_Interface_Object.read32Adapter(adapter, phyOf(phy), ByteLanes::aligned(address)),
                                   address);
    });
}

void HW_Write8_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        const uint32_t at = ByteLanes::aligned(address);
        const uint32_t word = HW_Interface_Object.read32Adapter(adapter, phyOf(phy), at);
        HW_Interface_Object.write32Adapter(adapter, phyOf(phy), at, ByteLanes::withByte(word, address, value));
    });
}

void HW_Write16_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        const uint32_t at = ByteLanes::aligned(address);
        const uint32_t word = HW_Interface_Object.read32Adapter(adapter, phyOf(phy), at);
        HW_Interface_Object.write32Adapter(adapter, phyOf(phy), at, ByteLanes::withHalf(word, address, value));
    });
}

uint32_t KV_API_Read8_Abstracted(uint32_t phySelector, uint32_t address)
{
    return guarded(Print, 0u, [=] {
        return ByteLanes::readByte(selectedRead32(phySelector, ByteLanes::aligned(address)), address);
    });
}

uint32_t KV_API_Read16_Abstracted(uint32_t phySelector, uint32_t address)
{
    return guarded(Print, 0u, [=] {
        return ByteLanes::readHalf(selectedRead32(phySelector, ByteLanes::aligned(address)), address);
    });
}

void KV_API_Write8_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        const uint32_t at = ByteLanes::aligned(address);
        selectedWrite32(phySelector, at, ByteLanes::withByte(selectedRead32(phySelector, at), address, value));
    });
}

void KV_API_Write16_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        const uint32_t at = ByteLanes::aligned(address);
        selectedWrite32(phySelector, at, ByteLanes::withHalf(selectedRead32(phySelector, at), address, value));
    });
}
