// Queueing block operations: every back end logs its call, passes the adapter check, checks the
// queue index and the room left, then appends its entry or entries.
#include <cstdlib>
#include <cstring>

#include "block_queues.h"

// Holds the state that the queueing functions here and the executor share: the entry storage, the
// per adapter and queue counts, and the results array with its count.
BlockQueues blockQueues;

namespace {

// Used only to choose the overrun message.
enum class Op { Read, Write, ConfigRead, ConfigWrite };

struct Queued {
    uint32_t adapter;
    uint32_t queue;
    const char* functionName;
    Op op;
    // Set for the read64 and write64 requests, whose two entries must be appended together.
    bool wide;  // a 64-bit pair, queued as two entries
};

// The default case covers Op::ConfigWrite.
const char* overrunText(Op op)
{
    switch (op) {
    case Op::Read:
        return "Overrun of buffer in HW_BlockReadAdapter_Abstracted()";
    case Op::Write:
        return "Overrun of buffer in HW_BlockWriteAdapter_Abstracted()";
    case Op::ConfigRead:
        return "Overrun of buffer in HW_BlockConfigSpaceReadAdapter_Abstracted()";
    default:
        return "Overrun of buffer in HW_BlockConfigSpaceWriteAdapter_Abstracted()";
    }
}

// Appends `count` entries to the queue when everything allows it; the queue is unchanged otherwise.
void append(const Queued& q, const BlockOpEntry* entries, uint32_t count)
{
    if (q.wide) {
        failLogged("Unsupported operation");
    }
    // Both checks log and set the error themselves. On failure the queue is left untouched.
    if (adapterCheck(q.adapter, q.functionName) != AdapterUsable || !queueIndexValid(q.queue, q.functionName)) {
        return;
    }
    uint32_t& queued = blockQueues.counts[q.adapter][q.queue];
    // A request is appended whole or not at all. With QueueCapacity - 1 entries already queued, a
    // one-entry request still fits, but a 64-bit pair (count 2) overruns and neither half is
    // queued, so the executor never sees a lone half from this path.
    if (queued + count > QueueCapacity) {
        failLogged(overrunText(q.op));
        return;
    }
    // New entries go after the ones already queued in this queue's own slice, which keeps queue
    // order for the executor.
    std::memcpy(queueEntries(q.adapter, q.queue) + queued, entries, count * sizeof(BlockOpEntry));
    queued += count;
    // Runs only after a successful append, so an earlier error does not outlive a later success.
    clearError();
}

void mdioRead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // The MMD sits above bit 16 and the register in the low 16 bits, which the executor's runMdio
    // splits again. MMD 1, register 0x0008 gives 0x00010008. A register above 0xFFFF would spill
    // into the MMD bits.
    const uint32_t address = mmd << 16 | reg;
    HW_Log(LogDetail, CatInterface, "HW_BlockReadAdapter_Abstracted(%i, %i)", static_cast<int>(adapter),
           static_cast<int>(address));
    // Fields are address, value, mask, kind. A read carries value 0, and its result is produced
    // only when the queue is executed.
    const BlockOpEntry entry = {address, 0, 0xFFFF, KindMdio | KindRead};
    // For MDIO the queue index is the PHY, so the PHY must be below QueueIndexes.
    append({adapter, phy, "HW_BlockReadAdapter_Abstracted", Op::Read, false}, &entry, 1);
}

void mdioWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    const uint32_t address = mmd << 16 | reg;
    HW_Log(LogDetail, CatInterface, "HW_BlockWriteAdapter_Abstracted(%i, %i, %i)", static_cast<int>(adapter),
           static_cast<int>(address), static_cast<int>(value));
    const BlockOpEntry entry = {address, value, 0xFFFF, KindMdio | KindWrite};
    append({adapter, phy, "HW_BlockWriteAdapter_Abstracted", Op::Write, false}, &entry, 1);
}

void read32(uint32_t adapter, uint32_t queue, uint32_t address)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockReadAdapter_Abstracted(%i, %i)", static_cast<int>(adapter),
           static_cast<int>(address));
    const BlockOpEntry entry = {address, 0, 0xFFFFFFFF, KindReg32 | KindRead};
    append({adapter, queue, "HW_BlockRead32Adapter_Abstracted", Op::Read, false}, &entry, 1);
}

void write32(uint32_t adapter, uint32_t queue, uint32_t address, uint32_t value)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockWriteAdapter_Abstracted(%i, %i, %i)", static_cast<int>(adapter),
           static_cast<int>(address), static_cast<int>(value));
    const BlockOpEntry entry = {address, value, 0xFFFFFFFF, KindReg32 | KindWrite};
    append({adapter, queue, "HW_BlockWrite32Adapter_Abstracted", Op::Write, false}, &entry, 1);
}

void read64(uint32_t adapter, uint32_t queue, uint32_t address)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockReadAdapter_Abstracted(%i, %i)", static_cast<int>(adapter),
           static_cast<int>(address));
    // The executor recognises a pair only as a low half immediately followed by a high half with
    // the same address and the same read or write bit. Both entries are built that way here and
    // appended together.
    const BlockOpEntry entries[2] = {{address, 0, 0xFFFFFFFF, KindLow64 | KindRead},
                                     {address, 0, 0xFFFFFFFF, KindHigh64 | KindRead}};
    append({adapter, queue, "HW_BlockRead64Adapter_Abstracted", Op::Read, true}, entries, 2);
}

void write64(uint32_t adapter, uint32_t queue, uint32_t address, uint64_t value)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockWriteAdapter_Abstracted(%i, %i, %i)", static_cast<int>(adapter),
           static_cast<int>(address), static_cast<int>(value));
    // The value is split low half first. 0x1122334455667788 becomes 0x55667788 in the first entry
    // and 0x11223344 in the second, and the executor rebuilds it with placed().
    const BlockOpEntry entries[2] = {
        {address, static_cast<uint32_t>(value), 0xFFFFFFFF, KindLow64 | KindWrite},
        {address, static_cast<uint32_t>(value >> 32), 0xFFFFFFFF, KindHigh64 | KindWrite}};
    append({adapter, queue, "HW_BlockWrite64Adapter_Abstracted", Op::Write, true}, entries, 2);
}

}  // namespace

// The counts and results are zeroed even when allocation fails. A false return means entries is
// null, and queueEntries must not be used until this succeeds.
bool createBlockQueues()
{
    blockQueues.entries = allocateQueueStorage(QueueStorageCount);
    std::memset(blockQueues.counts, 0, sizeof blockQueues.counts);
    std::memset(blockQueues.results, 0, sizeof blockQueues.results);
    blockQueues.resultCount = 0;
    return blockQueues.entries != nullptr;
}

// The counts are reset together with the storage so that no queue claims entries in freed memory.
// The results array and resultCount are left as they were.
void freeBlockQueues()
{
    releaseQueueStorage(blockQueues.entries, QueueStorageCount);
    blockQueues.entries = nullptr;
    std::memset(blockQueues.counts, 0, sizeof blockQueues.counts);
}

BlockOpEntry* queueEntries(uint32_t adapter, uint32_t queue)
{
    // Adapter-major layout, with QueueIndexes queues of QueueCapacity entries per adapter. Adapter
    // 2, queue 3 starts at entry (2 * QueueIndexes + 3) * QueueCapacity. The size_t cast keeps the
    // product from overflowing 32 bits. Nothing here checks the adapter, so callers run
    // adapterCheck and queueIndexValid first.
    return blockQueues.entries + (static_cast<size_t>(adapter) * QueueIndexes + queue) * QueueCapacity;
}

bool queueIndexValid(uint32_t queue, const char* functionName)
{
    if (queue < QueueIndexes) {
        return true;
    }
    // The error text names the calling function, so the caller shows up in the log.
    setErrorf(1, "Queue index %u out of range in %s()", queue, functionName);
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format directive.
    HW_Log(LogError, CatInterface, "%s", HW_ErrorMessage);
    return false;
}

// ---- MDIO entries: the queue is the PHY ----

void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    mdioRead(adapter, phy, mmd, reg);
}

void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    mdioWrite(adapter, phy, mmd, reg, value);
}

void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    // Default-adapter variants use adapters.defaultAdapter as it stands at queueing time.
    mdioRead(adapters.defaultAdapter, phy, mmd, reg);
}

void KV_API_MDIO_BlockRead_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    mdioRead(adapters.defaultAdapter, phySelector, mmd, reg);
}

void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    mdioWrite(adapters.defaultAdapter, phy, mmd, reg, value);
}

void KV_API_MDIO_BlockWrite_Abstracted(uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    mdioWrite(adapters.defaultAdapter, phySelector, mmd, reg, value);
}

// ---- 32-bit entries: the queue is the BAR ----

void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t queue, uint32_t address)
{
    read32(adapter, queue, address);
}

void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t queue, uint32_t address, uint32_t value)
{
    write32(adapter, queue, address, value);
}

void HW_BlockRead32_Abstracted(uint32_t queue, uint32_t address)
{
    read32(adapters.defaultAdapter, queue, address);
}

void KV_API_BlockRead32_Abstracted(uint32_t queue, uint32_t address)
{
    read32(adapters.defaultAdapter, queue, address);
}

void HW_BlockWrite32_Abstracted(uint32_t queue, uint32_t address, uint32_t value)
{
    write32(adapters.defaultAdapter, queue, address, value);
}

void KV_API_BlockWrite32_Abstracted(uint32_t queue, uint32_t address, uint32_t value)
{
    write32(adapters.defaultAdapter, queue, address, value);
}

// ---- 64-bit entries: a pair on the default BAR; the queue only groups them ----

void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t queue, uint32_t address)
{
    read64(adapter, queue, address);
}

void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t queue, uint32_t address, uint64_t value)
{
    write64(adapter, queue, address, value);
}

void HW_BlockRead64_Abstracted(uint32_t queue, uint32_t address)
{
    read64(adapters.defaultAdapter, queue, address);
}

void KV_API_BlockRead64_Abstracted(uint32_t queue, uint32_t address)
{
    read64(adapters.defaultAdapter, queue, address);
}

void HW_BlockWrite64_Abstracted(uint32_t queue, uint32_t address, uint64_t value)
{
    write64(adapters.defaultAdapter, queue, address, value);
}

void KV_API_BlockWrite64_Abstracted(uint32_t queue, uint32_t address, uint64_t value)
{
    write64(adapters.defaultAdapter, queue, address, value);
}

// ---- Configuration-space entries: always queue 0 ----

void HW_BlockConfigSpaceReadAdapter_Abstracted(uint32_t adapter, uint32_t offset)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockConfigSpaceReadAdapter_Abstracted(%i, %i)", static_cast<int>(adapter),
           static_cast<int>(offset));
    const BlockOpEntry entry = {offset, 0, 0xFFFFFFFF, KindConfig | KindRead};
    // Configuration entries always go to queue 0 of the adapter, whatever queue the caller later
    // executes.
    append({adapter, 0, "HW_BlockConfigSpaceReadAdapter_Abstracted", Op::ConfigRead, false}, &entry, 1);
}

void HW_BlockConfigSpaceWriteAdapter_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    HW_Log(LogDetail, CatInterface, "HW_BlockConfigSpaceWriteAdapter_Abstracted(%i, %i, %i, %i)",
           static_cast<int>(adapter), static_cast<int>(offset), static_cast<int>(mask), static_cast<int>(value));
    // Only configuration writes carry a caller-supplied mask. runConfig passes it to
    // WritePciExConfig32.
    const BlockOpEntry entry = {offset, value, mask, KindConfig | KindWrite};
    append({adapter, 0, "HW_BlockConfigSpaceWriteAdapter_Abstracted", Op::ConfigWrite, false}, &entry, 1);
}

void HW_BlockConfigSpaceRead_Abstracted(uint32_t offset)
{
    HW_BlockConfigSpaceReadAdapter_Abstracted(adapters.defaultAdapter, offset);
}

void HW_BlockConfigSpaceWrite_Abstracted(uint32_t offset, uint32_t mask, uint32_t value)
{
    HW_BlockConfigSpaceWriteAdapter_Abstracted(adapters.defaultAdapter, offset, mask, value);
}

void HW_BlockConfigSpaceRead(uint32_t offset)
{
    HW_BlockConfigSpaceRead_Abstracted(offset);
    // The logging call runs even when the append was refused by the adapter check or by an
    // overrun.
    HW_Logging_BlockMacConfigSpaceRead(adapters.defaultAdapter, offset);
}

void HW_BlockConfigSpaceWrite(uint32_t offset, uint32_t mask, uint32_t value)
{
    HW_BlockConfigSpaceWrite_Abstracted(offset, mask, value);
    HW_Logging_BlockMacConfigSpaceWrite(adapters.defaultAdapter, offset, mask, value);
}

void HW_BlockConfigSpaceReadAdapter(uint32_t adapter, uint32_t offset)
{
    HW_BlockConfigSpaceReadAdapter_Abstracted(adapter, offset);
    HW_Logging_BlockMacConfigSpaceRead(adapter, offset);
}

void HW_BlockConfigSpaceWriteAdapter(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value)
{
    HW_BlockConfigSpaceWriteAdapter_Abstracted(adapter, offset, mask, value);
    // Like the default-adapter version: queue first, then log the request for the given adapter.
    HW_Logging_BlockMacConfigSpaceWrite(adapter, offset, mask, value);
}
