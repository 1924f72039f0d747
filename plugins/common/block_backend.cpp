// Back-end entries of the block operation queues over the interface object: queueing, executing and
// the count of values. The default-adapter forms ask the object for its default adapter and call the
// adapter entry with the first argument unchanged (a selector is not decoded there). 64-bit queued
// accesses are not supported by an interface object and always fail.
#include "backend_guard.h"
#include "brisklink_layer.h"
#include "phy_selector.h"

void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // Any throw, whether from the default-adapter lookup or from the queue call, is caught here,
    // recorded and printed; the operation is then not queued, and the caller learns of it only
    // through HW_Fail and HW_Error.
    guardedVoid(Print, [=] {
        // The default adapter is looked up inside the same guard. A failed lookup is therefore one
        // recorded failure, and the queue call never runs.
        HW_Interface_Object.blockReadAdapter(HW_Interface_Object.defaultAdapter(), phy, mmd, reg);
    });
}

void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        HW_Interface_Object.blockWriteAdapter(HW_Interface_Object.defaultAdapter(), phy, mmd, reg, value);
    });
}

void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockReadAdapter(adapter, phy, mmd, reg); });
}

void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockWriteAdapter(adapter, phy, mmd, reg, value); });
}

void KV_API_MDIO_BlockRead_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    guardedVoid(Print, [=] {
        // When the selector names an adapter, its adapter and PHY parts go to the adapter form;
        // otherwise the whole value is a plain PHY on the object's default adapter.
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockReadAdapter(selectorAdapter(phySelector), selectorPhy(phySelector), mmd, reg);
        } else {
            HW_Interface_Object.blockRead(phySelector, mmd, reg);
        }
    });
}

void KV_API_MDIO_BlockWrite_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    guardedVoid(Print, [=] {
        if (selectorNamesAdapter(phySelector)) {
            HW_Interface_Object.blockWriteAdapter(selectorAdapter(phySelector), selectorPhy(phySelector), mmd, reg,
                                                  value);
        } else {
            HW_Interface_Object.blockWrite(phySelector, mmd, reg, value);
        }
    });
}

// The object queues 32-bit accesses only in adapter form, so the default-adapter forms below first
// resolve the adapter and then come here.
void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockRead32Adapter(adapter, phy, address); });
}

void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.blockWrite32Adapter(adapter, phy, address, value); });
}

namespace {

// The interface object's default adapter for the default-adapter forms; a failure there is recorded
// and the operation is dropped.
bool defaultAdapter(uint32_t* adapter)
{
    // Resolving the adapter apart from the operation lets callers skip the operation, or return
    // null, when the lookup throws.
    try {
        *adapter = HW_Interface_Object.defaultAdapter();
        return true;
    } catch (...) {
        // reportCaughtException rethrows the exception being handled in order to inspect it, so it
        // must be called inside this handler.
        reportCaughtException(Print);
        return false;
    }
}

}  // namespace

void HW_BlockRead32_Abstracted(uint32_t phy, uint32_t address)
{
    // The zero is never used: when the lookup fails, the call below is skipped.
    uint32_t adapter = 0;
    if (defaultAdapter(&adapter)) {
        HW_BlockRead32Adapter_Abstracted(adapter, phy, address);
    }
}

void KV_API_BlockRead32_Abstracted(uint32_t phySelector, uint32_t address)
{
    HW_BlockRead32_Abstracted(phySelector, address);
}

void HW_BlockWrite32_Abstracted(uint32_t phy, uint32_t address, uint32_t value)
{
    uint32_t adapter = 0;
    if (defaultAdapter(&adapter)) {
        HW_BlockWrite32Adapter_Abstracted(adapter, phy, address, value);
    }
}

void KV_API_BlockWrite32_Abstracted(uint32_t phySelector, uint32_t address, uint32_t value)
{
    HW_BlockWrite32_Abstracted(phySelector, address, value);
}

void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address)
{
    (void)adapter;
    (void)phy;
    (void)address;
    // The arguments are ignored. Every call records and prints this failure, because the object
    // has no 64-bit queue entry.
    reportFailure("Error: HW_BlockRead64Adapter() is not supported.");
}

void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    (void)adapter;
    (void)phy;
    (void)address;
    (void)value;
    reportFailure("Error: HW_BlockWrite64Adapter() is not supported.");
}

void HW_BlockRead64_Abstracted(uint32_t phy, uint32_t address)
{
    // The default adapter is still resolved first. If that lookup throws, its failure is recorded
    // instead of the unsupported-width one.
    uint32_t adapter = 0;
    if (defaultAdapter(&adapter)) {
        HW_BlockRead64Adapter_Abstracted(adapter, phy, address);
    }
}

void KV_API_BlockRead64_Abstracted(uint32_t phySelector, uint32_t address)
{
    HW_BlockRead64_Abstracted(phySelector, address);
}

void HW_BlockWrite64_Abstracted(uint32_t phy, uint32_t address, uint64_t value)
{
    uint32_t adapter = 0;
    if (defaultAdapter(&adapter)) {
        HW_BlockWrite64Adapter_Abstracted(adapter, phy, address, value);
    }
}

void KV_API_BlockWrite64_Abstracted(uint32_t phySelector, uint32_t address, uint64_t value)
{
    HW_BlockWrite64_Abstracted(phySelector, address, value);
}

// ---- Executing ----

uint32_t* HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t phy)
{
    // A throw gives null. This is also what an execute that read nothing returns, so only HW_Fail
    // tells the two apart.
    return guarded(Print, static_cast<uint32_t*>(nullptr),
                   [=] { return HW_Interface_Object.blockOperationExecuteAdapter(adapter, phy); });
}

uint32_t* HW_BlockOperationExecute(uint32_t phy)
{
    uint32_t adapter = 0;
    // A failed lookup gives null, the same result the guarded execute gives on a throw.
    if (!defaultAdapter(&adapter)) {
        return nullptr;
    }
    return HW_BlockOperationExecuteAdapter(adapter, phy);
}

// The clause-22 execute writes one fetch row per value read.
uint32_t* HW_BlockOperationExecuteAdapter_C22(uint32_t adapter, uint32_t phy)
{
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        uint32_t* values = HW_Interface_Object.blockOperationExecuteAdapter_c22(adapter, phy);
        // Null means nothing was read. No rows are written, and values is never indexed.
        if (values != nullptr) {
            // blockReadQueueSize counts the values of the last execute of any queue, which is the
            // one just run, so it matches the returned array. For example, three queued reads give
            // count 3 and fetch rows for values[0], values[1] and values[2]. MMD and register are
            // logged as 0 because the array carries only values.
            const int count = HW_Interface_Object.blockReadQueueSize();
            for (int i = 0; i < count; ++i) {
                HW_Logging_BlockMDIOFetch(adapter, phy, 0, 0, 0, values[i]);
            }
        }
        return values;
    });
}

uint32_t* HW_BlockOperationExecute_C22(uint32_t phy)
{
    uint32_t adapter = 0;
    if (!defaultAdapter(&adapter)) {
        return nullptr;
    }
    return HW_BlockOperationExecuteAdapter_C22(adapter, phy);
}

uint32_t* KV_API_MDIO_BlockOperationExecute_Abstarcted(uint32_t phySelector)
{
    // A plain PHY takes the default-adapter execute. A selector that names an adapter is split and
    // executed on that adapter directly.
    if (!selectorNamesAdapter(phySelector)) {
        return HW_BlockOperationExecute(phySelector);
    }
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        return HW_Interface_Object.blockOperationExecuteAdapter(selectorAdapter(phySelector), selectorPhy(phySelector));
    });
}

uint32_t* KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(uint32_t phySelector)
{
    if (!selectorNamesAdapter(phySelector)) {
        return HW_BlockOperationExecute_C22(phySelector);
    }
    // This branch calls the object directly rather than HW_BlockOperationExecuteAdapter_C22, so it
    // writes no fetch rows, unlike the plain-PHY branch.
    return guarded(Print, static_cast<uint32_t*>(nullptr), [=] {
        return HW_Interface_Object.blockOperationExecuteAdapter_c22(selectorAdapter(phySelector),
                                                                    selectorPhy(phySelector));
    });
}

int HW_BlockReadQueueSize(void)
{
    // Zero on a throw, which is also the count after an execute that read nothing.
    return guarded(Print, 0, [] { return HW_Interface_Object.blockReadQueueSize(); });
}
