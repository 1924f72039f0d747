// The executor: runs the entries of one queue whose kind shares a bit with the kind mask, in queue
// order, and keeps the others in their order for a later run. The values read are collected in one
// results array shared by all adapters. A 64-bit access is a pair of entries (low half, then high
// half) that runs or stays as one.
#include <cstring>

#include "block_queues.h"

namespace {

struct Run {
    uint32_t adapter;
    uint32_t queue;
    DEVICE_INFO* record;
    uint32_t results;  // values stored so far
};

constexpr const char* ReadFailure = "Unable to read data in HW_BlockOperationExecuteAdapter()";
constexpr const char* WriteFailure = "Unable to write data in HW_BlockOperationExecuteAdapter()";

bool readFailed(const Run& run, uint32_t position)
{
    setError(1, ReadFailure);
    HW_Log(LogError, CatInterface, "Unable to read data on block read #%i from adapter %i in HW_BlockOperationExecuteAdapter()",
           static_cast<int>(position), static_cast<int>(run.adapter));
    return false;
}

bool writeFailed()
{
    setError(1, WriteFailure);
    HW_Log(LogError, CatInterface, "Unable to write data in HW_BlockOperationExecuteAdapter()");
    return false;
}

void fetched(const Run& run, uint32_t value)
{
    HW_Logging_BlockFetch32(run.adapter, run.queue, 0, 0, value);
}

bool runRegister32(Run& run, const BlockOpEntry& e, uint32_t position)
{
    const int bar = static_cast<int>(run.queue);
    if ((e.kind & KindWrite) != 0) {
        if (WriteMacRegister32(run.record, bar, e.address, e.value) != 0) {
            return writeFailed();
        }
        fetched(run, e.value);
        return true;
    }
    uint32_t value = 0;
    if (ReadMacRegister32(run.record, bar, e.address, &value) != 0) {
        return readFailed(run, position);
    }
    blockQueues.results[run.results] = value;
    HW_Log(LogDetail, CatInterface, "  %i: read 0x%.4X from %.8X on adapter %i", static_cast<int>(run.results), value,
           e.address, static_cast<int>(run.adapter));
    fetched(run, value);
    ++run.results;
    return true;
}

uint32_t halfOf(uint64_t value, uint32_t kind)
{
    return (kind & KindHigh64) != 0 ? static_cast<uint32_t>(value >> 32) : static_cast<uint32_t>(value);
}

uint64_t placed(uint32_t half, uint32_t kind)
{
    return (kind & KindHigh64) != 0 ? static_cast<uint64_t>(half) << 32 : half;
}

bool runPair(Run& run, const BlockOpEntry& first, const BlockOpEntry& second, uint32_t position)
{
    if ((first.kind & KindWrite) != 0) {
        const uint64_t value = placed(first.value, first.kind) | placed(second.value, second.kind);
        if (WriteMacRegister64(run.record, first.address, value) != 0) {
            return writeFailed();
        }
        HW_Logging_BlockFetch64(run.adapter, run.queue, 0, 0, value);
        return true;
    }
    uint64_t value = 0;
    if (ReadMacRegister64(run.record, first.address, &value) != 0) {
        return readFailed(run, position);
    }
    blockQueues.results[run.results] = halfOf(value, first.kind);
    blockQueues.results[run.results + 1] = halfOf(value, second.kind);
    HW_Logging_BlockFetch64(run.adapter, run.queue, 0, 0, value);
    run.results += 2;
    return true;
}

// Configuration entries run in mode 0, the mode the configuration-space functions serve.
bool runConfig(Run& run, const BlockOpEntry& e, uint32_t position)
{
    if ((e.kind & KindWrite) != 0) {
        if (WritePciExConfig32(run.record, e.address, e.mask, 0, e.value) != 0) {
            setError(1, "Unable to write data in config space in HW_BlockOperationExecuteAdapter()");
            HW_Log(LogError, CatInterface, "Unable to write data in config space HW_BlockOperationExecuteAdapter()");
            return false;
        }
        fetched(run, e.value);
        return true;
    }
    uint32_t value = 0;
    if (ReadPciExConfig32(run.record, e.address, e.mask, 0, &value) != 0) {
        return readFailed(run, position);
    }
    blockQueues.results[run.results] = value;
    HW_Log(LogDetail, CatInterface, "  %i: CS read 0x%.4X from %.8X on adapter %i", static_cast<int>(run.results),
           value, e.address, static_cast<int>(run.adapter));
    fetched(run, value);
    ++run.results;
    return true;
}

// The MMD is everything above the register's 16 bits: the engine refuses one wider than its field.
bool runMdio(Run& run, const BlockOpEntry& e, uint32_t position)
{
    const uint32_t mmd = e.address >> 16;
    const uint32_t reg = e.address & 0xFFFF;
    if ((e.kind & KindWrite) != 0) {
        if (MdioWriteData(run.record, run.queue, mmd, reg, e.value) != 0) {
            return writeFailed();
        }
        fetched(run, e.value);
        return true;
    }
    uint32_t value = 0;
    if (MdioReadData(run.record, run.queue, mmd, reg, &value) != 0) {
        return readFailed(run, position);
    }
    blockQueues.results[run.results] = value;
    HW_Log(LogDetail, CatInterface, "  %i: MDIO read 0x%.4X from %.8X on adapter %i", static_cast<int>(run.results),
           value, e.address, static_cast<int>(run.adapter));
    fetched(run, value);
    ++run.results;
    return true;
}

// Entry i and the one after it form a 64-bit pair: a low half followed by its high half.
bool pairAt(const BlockOpEntry* q, uint32_t count, uint32_t i)
{
    return i + 1 < count && (q[i].kind & KindLow64) != 0 && (q[i + 1].kind & KindHigh64) != 0 &&
           q[i].address == q[i + 1].address && ((q[i].kind ^ q[i + 1].kind) & KindWrite) == 0;
}

}  // namespace

uint32_t* HW_BlockOperationExecuteAdapterEx(uint32_t adapter, uint32_t queue, uint32_t kindMask)
{
    const char* name = "HW_BlockOperationExecuteAdapterEx";
    if (adapterCheck(adapter, name) != AdapterUsable || !queueIndexValid(queue, name)) {
        return nullptr;
    }
    BlockOpEntry* q = queueEntries(adapter, queue);
    const uint32_t count = blockQueues.counts[adapter][queue];
    // Which entries stay; the queue itself changes only once every selected entry has run, so a
    // failed run leaves it exactly as it was.
    bool stays[QueueCapacity];
    Run run = {adapter, queue, adapters.devices[adapter], 0};
    for (uint32_t i = 0; i < count;) {
        const BlockOpEntry& e = q[i];
        const bool pair = pairAt(q, count, i);
        const uint32_t size = pair ? 2 : 1;
        const bool selected = (e.kind & kindMask) != 0 || (pair && (q[i + 1].kind & kindMask) != 0);
        for (uint32_t k = 0; k < size; ++k) {
            stays[i + k] = !selected;
        }
        bool ok = true;
        if (!selected) {
            // Stays for a later run.
        } else if ((e.kind & KindReg32) != 0) {
            ok = runRegister32(run, e, i);
        } else if (pair) {
            ok = runPair(run, e, q[i + 1], i);
        } else if ((e.kind & (KindLow64 | KindHigh64)) != 0) {
            // Half of a pair without its other half: nothing to run.
        } else if ((e.kind & KindConfig) != 0) {
            ok = runConfig(run, e, i);
        } else if ((e.kind & KindMdio) != 0) {
            ok = runMdio(run, e, i);
        }
        if (!ok) {
            return nullptr;
        }
        i += size;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (stays[i]) {
            if (kept != i) {
                q[kept] = q[i];
            }
            ++kept;
        }
    }
    blockQueues.counts[adapter][queue] = kept;
    blockQueues.resultCount = run.results;
    clearError();
    return blockQueues.results;
}

uint32_t* HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t queue)
{
    return HW_BlockOperationExecuteAdapterEx(adapter, queue, KindMdio);
}

uint32_t* HW_BlockOperationExecute(uint32_t queue)
{
    return HW_BlockOperationExecuteAdapterEx(adapters.defaultAdapter, queue, KindMdio | KindReg32);
}

uint32_t* KV_API_MDIO_BlockOperationExecute(uint32_t queue)
{
    return HW_BlockOperationExecuteAdapterEx(adapters.defaultAdapter, queue, KindMdio);
}

int HW_BlockReadQueueSize(void)
{
    return static_cast<int>(blockQueues.resultCount);
}

int KV_API_MDIO_MaxBlockOperations(void)
{
    return static_cast<int>(QueueCapacity);
}
