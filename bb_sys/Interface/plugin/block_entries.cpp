// brisklinkBB's block operation entries: queueing by adapter, on the default adapter and by PHY
// selector, and executing a PHY's queue. An adapter execute writes one fetch row of the trace log per
// value it returns; the values stay valid until the next execute on that PHY or until its session is
// closed. The boards carry no 64-bit queued access: those entries do nothing.
#include "brisklink_layer.h"
#include "device_entries.h"
#include "failure_guard.h"
#include "phy_selector.h"
#include "plugin_object.h"

using namespace Beaglebone;

namespace {

// Converts to the int PHY that the interface methods take; adapter, MMD, register and address
// arguments pass through unconverted.
int phyOf(uint32_t phy)
{
    return static_cast<int>(phy);
}

// One fetch row per value of the execute that just returned.
uint32_t* traced(uint32_t adapter, uint32_t phy, uint32_t* values)
{
    // The count is read after the execute has returned, so it must still describe the queue whose
    // values came back; with a count of 3, values[0] through values[2] each become one row.
    const uint32_t count = HW_Interface_Object.blockReadQueueSize();
    // A null result from the execute writes no rows and is passed back unchanged.
    for (uint32_t i = 0; values != nullptr && i < count; ++i) {
        // The three zero fields are fixed, so a fetch row here records only the adapter, the PHY
        // and the value.
        HW_Logging_BlockMDIOFetch(adapter, phy, 0, 0, 0, values[i]);
    }
    // Hands back the very pointer it was given, so tracing never changes what the caller receives.
    return values;
}

}  // namespace

// ---- Queueing by adapter ----

void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // A failure is handled on the Print path, so it is printed as well as recorded; a void entry
    // has no fallback value to give back.
    guardedVoid(Print, [=] { HW_Interface_Object.blockReadAdapter(adapter, phyOf(phy), mmd, reg); });
}

void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockWriteAdapter(adapter, phyOf(phy), mmd, reg, value); });
}

void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockRead32Adapter(adapter, phyOf(phy), address); });
}

void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockWrite32Adapter(adapter, phyOf(phy), address, value); });
}

void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    // The 64-bit forms are static members of HWInterface, reached without the interface object.
    guardedVoid(Print, [=] { HWInterface::blockRead64Adapter(adapter, phyOf(phy), address); });
}

void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    // The value is taken whole as a uint64_t, with no split into 32-bit halves.
    guardedVoid(Print, [=] { HWInterface::blockWrite64Adapter(adapter, phyOf(phy), address, value); });
}

// ---- Queueing on the default adapter (the first argument is the PHY, never decoded) ----

void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    guardedVoid(Print, [=] {
        // The default adapter is read inside the guard on each call, so a failing lookup is
        // recorded like a failing queue call, and a later HW_SetDefaultAdapter changes where the
        // next entry queues.
        HW_Interface_Object.blockReadAdapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), mmd, reg);
    });
}

void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        HW_Interface_Object.blockWriteAdapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), mmd, reg, value);
    });
}

void HW_BlockRead32_Abstracted(uint32_t phy, uint32_t address)
{
    guardedVoid(Print, [=] {
        HW_Interface_Object.blockRead32Adapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), address);
    });
}

void HW_BlockWrite32_Abstracted(uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        HW_Interface_Object.blockWrite32Adapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), address, value);
    });
}

void HW_BlockRead64_Abstracted(uint32_t phy, uint32_t address)
{
    guardedVoid(Print, [=] {
        HWInterface::blockRead64Adapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), address);
    });
}

void HW_BlockWrite64_Abstracted(uint32_t phy, uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] {
        HWInterface::blockWrite64Adapter(HW_Interface_Object.defaultAdapter(), phyOf(phy), address, value);
    });
}

// ---- Queueing by PHY selector ----

void KV_API_MDIO_BlockRead_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    // The whole choice runs inside the guard, so a failure while decoding the selector is recorded
    // like a failing queue call.
    guardedVoid(Print, [=] {
        // Splitting happens only on this branch; selectorAdapter and selectorPhy are never applied
        // to a plain selector.
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockReadAdapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), mmd,
                                                 reg);
        } else {
            // The plain form takes no adapter argument, unlike the default-adapter entries above,
            // which pass defaultAdapter() to the adapter form.
            HW_Interface_Object.blockRead(phyOf(phySelector), mmd, reg);
        }
    });
}

void KV_API_MDIO_BlockWrite_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockWriteAdapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), mmd,
                                                  reg, value);
        } else {
            HW_Interface_Object.blockWrite(phyOf(phySelector), mmd, reg, value);
        }
    });
}

void KV_API_BlockRead32_Abstracted(uint32_t phySelector, uint32_t address)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockRead32Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)),
                                                   address);
        } else {
            HW_Interface_Object.blockRead32(phyOf(phySelector), address);
        }
    });
}

void KV_API_BlockWrite32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockWrite32Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)),
                                                    address, value);
        } else {
            HW_Interface_Object.blockWrite32(phyOf(phySelector), address, value);
        }
    });
}

void KV_API_BlockRead64_Abstracted(uint32_t phySelector, uint32_t address)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HWInterface::blockRead64Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), address);
        } else {
            // The plain 64-bit form is static too, so this entry never touches the interface
            // object on either branch.
            HWInterface::blockRead64(phyOf(phySelector), address);
        }
    });
}

void KV_API_BlockWrite64_Abstracted(uint32_t phySelector, uint32_t address, uint64_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HWInterface::blockWrite64Adapter(selectorAdapter(phySelector), phyOf(selectorPhy(phySelector)), address,
                                             value);
        } else {
            HWInterface::blockWrite64(phyOf(phySelector), address, value);
        }
    });
}

// ---- Executing ----

uint32_t* HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t phy)
{
    // On failure the entry answers a null pointer and writes no fetch rows, since traced runs only
    // after the execute returns.
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        // traced runs inside the guard, so a failure while writing the rows is handled the same
        // way and also yields null.
        return traced(adapter, phy, HW_Interface_Object.blockOperationExecuteAdapter(adapter, phyOf(phy)));
    });
}

uint32_t* HW_BlockOperationExecuteAdapter_C22(uint32_t adapter, uint32_t phy)
{
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        // The clause-22 execute gets the same tracing as the clause-45 one.
        return traced(adapter, phy, HW_Interface_Object.blockOperationExecuteAdapter_c22(adapter, phyOf(phy)));
    });
}

uint32_t* HW_BlockOperationExecuteAdapter_C22_KvExt32(uint32_t adapter, uint32_t phy)
{
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        // The KvExt32 form is traced with the same row count, taken from blockReadQueueSize.
        return traced(adapter, phy,
                      HW_Interface_Object.blockOperationExecuteAdapter_c22_KvExt32(adapter, phyOf(phy)));
    });
}

uint32_t* HW_BlockOperationExecute(uint32_t phy)
{
    // The default adapter is read when the call is made, and its number is the one the fetch rows
    // carry.
    return HW_BlockOperationExecuteAdapter(HW_Interface_Object.defaultAdapter(), phy);
}

uint32_t* HW_BlockOperationExecute_C22(uint32_t phy)
{
    return HW_BlockOperationExecuteAdapter_C22(HW_Interface_Object.defaultAdapter(), phy);
}

uint32_t* HW_BlockOperationExecute_C22_KvExt32(uint32_t phy)
{
    return HW_BlockOperationExecuteAdapter_C22_KvExt32(HW_Interface_Object.defaultAdapter(), phy);
}

// A selector naming an adapter calls the method itself (no fetch rows); a plain PHY goes through the
// traced default-adapter entry.
uint32_t* KV_API_MDIO_BlockOperationExecute_Abstarcted(uint32_t phySelector)
{
    if (!selectorNamesAdapter(phySelector)) {
        // A plain selector is passed whole as the PHY, so its fetch rows carry the selector value
        // in the PHY field.
        return HW_BlockOperationExecute(phySelector);
    }
    // No rows are written on this path, but the guard and its null fallback are the same as for
    // the traced entries.
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        return HW_Interface_Object.blockOperationExecuteAdapter(selectorAdapter(phySelector),
                                                                phyOf(selectorPhy(phySelector)));
    });
}

uint32_t* KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(uint32_t phySelector)
{
    if (!selectorNamesAdapter(phySelector)) {
        // Same split as the clause-45 entry above: only a plain selector is traced.
        return HW_BlockOperationExecute_C22(phySelector);
    }
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        return HW_Interface_Object.blockOperationExecuteAdapter_c22(selectorAdapter(phySelector),
                                                                    phyOf(selectorPhy(phySelector)));
    });
}

uint32_t* KV_API_MDIO_BlockOperationExecute_C22_KvExt32_Abstarcted(uint32_t phySelector)
{
    if (!selectorNamesAdapter(phySelector)) {
        // Same split again for the KvExt32 form.
        return HW_BlockOperationExecute_C22_KvExt32(phySelector);
    }
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        return HW_Interface_Object.blockOperationExecuteAdapter_c22_KvExt32(selectorAdapter(phySelector),
                                                                            phyOf(selectorPhy(phySelector)));
    });
}
