// Queued block operations: the generic entries. The queues and their execution belong to the back
// end; these entries pass each operation on and write its trace row. MMD 0x0A and 0x1C are never
// queued. A queued write to MMD 0x0B or 0x1B by adapter and PHY cannot wait in a queue: it first runs
// what is queued for the PHY, then takes the indirect route at once.
#include "adapter_tables.h"
#include "brisklink_layer.h"
#include "mdio_routes.h"

namespace {

constexpr uint32_t MmdPhyMemory = 0x0A;
constexpr uint32_t MmdTge = 0x0B;
constexpr uint32_t MmdSerdes = 0x1B;
constexpr uint32_t MmdPaged = 0x1C;

bool notQueued(uint32_t mmd)
{
    return mmd == MmdPhyMemory || mmd == MmdPaged;
}

// MMD 0x0B and 0x1B of HW_BlockWrite and HW_BlockWriteAdapter.
void immediateWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // An invalid adapter row drops the write silently: nothing is executed, written or logged, and
    // no failure is recorded.
    if (!adapterRowValid(adapter)) {
        return;
    }
    // Running the PHY's queue first means operations queued before this write reach the device
    // ahead of it. The values this execute returns are discarded.
    HW_BlockOperationExecuteAdapter(adapter, phy);
    // The write leaves through the indirect route instead of the queue, and these entries write no
    // block trace row for it.
    indirectMmdWrite(adapter, phy, mmd, reg, value);
}

}  // namespace

void HW_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // Reads of MMD 0x0A or 0x1C return at once, with no trace row and no recorded failure. The
    // next execute's values hold no entry for them, so a caller counting positions must skip them
    // too.
    if (notQueued(mmd)) {
        return;
    }
    HW_BlockRead_Abstracted(phy, mmd, reg);
    // The row is written even when the queue call failed and recorded a failure. The default
    // adapter is asked for again here, separately from the back end's own lookup.
    HW_Logging_BlockMDIORead(HW_GetDefaultAdapter(), phy, mmd, reg);
}

void HW_BlockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    if (notQueued(mmd)) {
        return;
    }
    HW_BlockReadAdapter_Abstracted(adapter, phy, mmd, reg);
    HW_Logging_BlockMDIORead(adapter, phy, mmd, reg);
}

void KV_API_MDIO_BlockRead(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    if (notQueued(mmd)) {
        return;
    }
    KV_API_MDIO_BlockRead_Abstracted(phySelector, mmd, reg);
    // The row gets the default adapter and the whole selector as its PHY, whatever adapter the
    // selector names.
    HW_Logging_BlockMDIORead(HW_GetDefaultAdapter(), phySelector, mmd, reg);
}

void HW_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (notQueued(mmd)) {
        return;
    }
    // The adapter is resolved before the MMD test because immediateWrite needs it. If the lookup
    // throws, HW_GetDefaultAdapter returns 0.
    const uint32_t adapter = HW_GetDefaultAdapter();
    if (mmd == MmdTge || mmd == MmdSerdes) {
        immediateWrite(adapter, phy, mmd, reg, value);
        return;
    }
    HW_BlockWrite_Abstracted(phy, mmd, reg, value);
    HW_Logging_BlockMDIOWrite(adapter, phy, mmd, reg, value);
}

void HW_BlockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (notQueued(mmd)) {
        return;
    }
    if (mmd == MmdTge || mmd == MmdSerdes) {
        immediateWrite(adapter, phy, mmd, reg, value);
        return;
    }
    HW_BlockWriteAdapter_Abstracted(adapter, phy, mmd, reg, value);
    HW_Logging_BlockMDIOWrite(adapter, phy, mmd, reg, value);
}

void KV_API_MDIO_BlockWrite(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (notQueued(mmd)) {
        return;
    }
    // This entry has no MMD 0x0B/0x1B branch, so by selector those MMDs are queued like any other.
    KV_API_MDIO_BlockWrite_Abstracted(phySelector, mmd, reg, value);
    HW_Logging_BlockMDIOWrite(HW_GetDefaultAdapter(), phySelector, mmd, reg, value);
}

void HW_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg)
{
    HW_BlockRead(Default_PHY_ID, mmd, reg);
}

void KV_API_MDIO_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg)
{
    KV_API_MDIO_BlockRead(Default_PHY_ID, mmd, reg);
}

void HW_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value)
{
    HW_BlockWrite(Default_PHY_ID, mmd, reg, value);
}

void KV_API_MDIO_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value)
{
    KV_API_MDIO_BlockWrite(Default_PHY_ID, mmd, reg, value);
}

// ---- 32-bit and 64-bit queued register accesses ----

void HW_BlockRead32(uint32_t phy, uint32_t address)
{
    // The 32-bit and 64-bit entries have no MMD filter. Every call is passed on and logged, even
    // when the back end recorded a failure.
    HW_BlockRead32_Abstracted(phy, address);
    HW_Logging_BlockRead32(HW_GetDefaultAdapter(), phy, address);
}

void HW_BlockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    HW_BlockRead32Adapter_Abstracted(adapter, phy, address);
    HW_Logging_BlockRead32(adapter, phy, address);
}

void KV_API_BlockRead32(uint32_t phySelector, uint32_t address)
{
    KV_API_BlockRead32_Abstracted(phySelector, address);
    HW_Logging_BlockRead32(HW_GetDefaultAdapter(), phySelector, address);
}

void HW_BlockWrite32(uint32_t phy, uint32_t address, uint32_t value)
{
    HW_BlockWrite32_Abstracted(phy, address, value);
    HW_Logging_BlockWrite32(HW_GetDefaultAdapter(), phy, address, value);
}

void HW_BlockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    HW_BlockWrite32Adapter_Abstracted(adapter, phy, address, value);
    HW_Logging_BlockWrite32(adapter, phy, address, value);
}

void KV_API_BlockWrite32(uint32_t phySelector, uint32_t address, uint32_t value)
{
    KV_API_BlockWrite32_Abstracted(phySelector, address, value);
    HW_Logging_BlockWrite32(HW_GetDefaultAdapter(), phySelector, address, value);
}

void HW_BlockRead64Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    // The back end always records an unsupported-width failure here, yet the trace row is still
    // written.
    HW_BlockRead64Adapter_Abstracted(adapter, phy, address);
    HW_Logging_BlockRead64(adapter, phy, address);
}

void HW_BlockWrite64Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint64_t value)
{
    HW_BlockWrite64Adapter_Abstracted(adapter, phy, address, value);
    HW_Logging_BlockWrite64(adapter, phy, address, value);
}

int KV_API_MDIO_SupportsBlockOperations(void)
{
    // Support is reported unconditionally.
    return 1;
}
