// The block-operation queues: per adapter slot and queue index, up to 1024 entries of MDIO, 32-bit
// and 64-bit register and configuration-space accesses, run by the executor of block_execute.cpp.
#pragma once

#include <cstdint>

#include "diag_internal.h"

struct BlockOpEntry {
    uint32_t address;
    uint32_t value;
    uint32_t mask;
    uint32_t kind;
};

constexpr uint32_t KindWrite = 0x1;
constexpr uint32_t KindRead = 0x2;
constexpr uint32_t KindMdio = 0x10;
constexpr uint32_t KindReg32 = 0x20;
constexpr uint32_t KindLow64 = 0x40;
constexpr uint32_t KindHigh64 = 0x80;
constexpr uint32_t KindConfig = 0x100;

constexpr uint32_t QueueIndexes = 16;
// The fuzz build's queues hold 64 entries: an input of at most 64 calls can then fill one and run past
// it, and the block it poisons and unpoisons per input is 1 MiB instead of 16.
#ifdef KV_FUZZ_BUILD
constexpr uint32_t QueueCapacity = 64;
#else
constexpr uint32_t QueueCapacity = 1024;
#endif

struct BlockQueues {
    BlockOpEntry* entries;  // MaxAdapters x QueueIndexes x QueueCapacity, null while not created
    uint32_t counts[MaxAdapters][QueueIndexes];
    uint32_t results[QueueCapacity];
    uint32_t resultCount;
};
extern BlockQueues blockQueues;

// The entries of all queues, and where they come from: queue_storage.cpp (the fuzz build's
// queue_storage_fuzz.cpp keeps one block for the process).
constexpr size_t QueueStorageCount = static_cast<size_t>(MaxAdapters) * QueueIndexes * QueueCapacity;
BlockOpEntry* allocateQueueStorage(size_t count);
void releaseQueueStorage(BlockOpEntry* entries, size_t count);

// The first entry of one queue (adapter < MaxAdapters, queue < QueueIndexes).
BlockOpEntry* queueEntries(uint32_t adapter, uint32_t queue);
// A queue index that does not name one of the sixteen queues fails the call (flag 1).
bool queueIndexValid(uint32_t queue, const char* functionName);
