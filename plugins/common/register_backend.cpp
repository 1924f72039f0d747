// Back-end entries of the register accesses over the interface object: 32-bit registers by adapter
// and by selector, the address-stepping forms, and the 8-, 16- and 64-bit widths, which an interface
// object does not offer: those fail on every call with their own text.
#include "backend_guard.h"
#include "brisklink_layer.h"
#include "phy_selector.h"

// The adapter and PHY go straight to the interface object. The lambda captures every argument by
// value, and 0u is the value handed to guarded beside it, of the same type as the lambda's result.
uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.read32Adapter(adapter, phy, address); });
}

void HW_Write32_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.write32Adapter(adapter, phy, address, value); });
}

uint32_t KV_API_Read32_Abstracted(uint32_t phySelector, uint32_t address)
{
    // Bit 31 of the selector picks the call. Example: 0x80020005 becomes read32Adapter(2, 5,
    // address), since bits 30-16 give adapter 2 and bits 15-0 give PHY 5. 0x00000005 becomes
    // read32(5, address) on the default adapter. With bit 31 clear, the whole unmasked value is
    // passed as the PHY.
    return guarded(Print, 0u, [=] {
        if (selectorNamesAdapter(phySelector)) {
            return HW_Interface_Object.read32Adapter(selectorAdapter(phySelector), selectorPhy(phySelector), address);
        }
        return HW_Interface_Object.read32(phySelector, address);
    });
}

void KV_API_Write32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    // Decodes the selector exactly as KV_API_Read32_Abstracted does, so a selector names the same
    // register for reads and writes.
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.write32Adapter(selectorAdapter(phySelector), selectorPhy(phySelector), address, value);
        } else {
            HW_Interface_Object.write32(phySelector, address, value);
        }
    });
}

// ---- Address stepping: at the engine's current address, or the one after it; no trace rows ----

uint32_t HW_Read32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy)
{
    // Takes no address: the interface object steps its own current address. In the fake interface,
    // read32Adapter or write32Adapter sets that address, and each pre-increment call adds 4 to it
    // before the access. For example, after 0x100 the next two reads go to 0x104 and 0x108.
    return guarded(Print, 0u, [=] { return HW_Interface_Object.read32AdapterPreincrementAddress(adapter, phy); });
}

uint32_t HW_Read32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy)
{
    // Uses the current address without moving it, so repeated calls reach the same register.
    return guarded(Print, 0u, [=] { return HW_Interface_Object.read32AdapterCurrentAddress(adapter, phy); });
}

void HW_Write32PreIncrementAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value)
{
    // Moves the current address on by 4 first, then writes there.
    guardedVoid(Print, [=] { HW_Interface_Object.write32AdapterPreincrementAddress(adapter, phy, value); });
}

void HW_Write32CurrentAddress_Abstracted(uint32_t adapter, uint32_t phy, uint32_t value)
{
    // Writes at the current address and leaves it where it is.
    guardedVoid(Print, [=] { HW_Interface_Object.write32AdapterCurrentAddress(adapter, phy, value); });
}

// ---- Widths the interface object does not carry ----

uint32_t HW_Read8_Abstracted(uint32_t, uint32_t, uint32_t)
{
    // Every argument is ignored and the interface object is never called. HW_Read8 in
    // register_wrappers.cpp masks this 0 and writes it to its trace row.
    reportFailure("Error: HW_Read8() is not supported.");
    return 0;
}

uint32_t HW_Read16_Abstracted(uint32_t, uint32_t, uint32_t)
{
    reportFailure("Error: HW_Read16() is not supported.");
    return 0;
}

uint64_t HW_Read64_Abstracted(uint32_t, uint32_t, uint32_t)
{
    // The 64-bit form also returns 0; its caller logs that value with the 64-bit row.
    reportFailure("Error: HW_Read64() is not supported.");
    return 0;
}

void HW_Write8_Abstracted(uint32_t, uint32_t, uint32_t, uint32_t)
{
    reportFailure("Error: HW_Write8() is not supported.");
}

void HW_Write16_Abstracted(uint32_t, uint32_t, uint32_t, uint32_t)
{
    reportFailure("Error: HW_Write16() is not supported.");
}

void HW_Write64_Abstracted(uint32_t, uint32_t, uint32_t, uint64_t)
{
    reportFailure("Error: HW_Write64() is not supported.");
}

// The by-selector forms fail the same way, each naming its own function in the text.
uint32_t KV_API_Read8_Abstracted(uint32_t, uint32_t)
{
    reportFailure("Error: KV_API_Read8() is not supported.");
    return 0;
}

uint32_t KV_API_Read16_Abstracted(uint32_t, uint32_t)
{
    reportFailure("Error: KV_API_Read16() is not supported.");
    return 0;
}

uint64_t KV_API_Read64_Abstracted(uint32_t, uint32_t)
{
    reportFailure("Error: KV_API_Read64() is not supported.");
    return 0;
}

void KV_API_Write8_Abstracted(uint32_t, uint32_t, uint32_t)
{
    reportFailure("Error: KV_API_Write8() is not supported.");
}

void KV_API_Write16_Abstracted(uint32_t, uint32_t, uint32_t)
{
    reportFailure("Error: KV_API_Write16() is not supported.");
}

void KV_API_Write64_Abstracted(uint32_t, uint32_t, uint64_t)
{
    reportFailure("Error: KV_API_Write64() is not supported.");
}
