// The storage of the block queues in the fuzz build. Every input initialises and closes the plug-in,
// and a fresh 16 MiB block each time costs the sanitizer far more than the input's own work. So the
// block is made once and kept: released, it is poisoned, so that a use after HW_Close is still
// caught; taken again, it is unpoisoned but not zeroed (no entry past a queue's count is ever read).
#include <sanitizer/asan_interface.h>

#include <cstdlib>

#include "block_queues.h"

namespace {

BlockOpEntry* block = nullptr;
size_t blockCount = 0;

}  // namespace

BlockOpEntry* allocateQueueStorage(size_t count)
{
    if (block == nullptr) {
        block = static_cast<BlockOpEntry*>(std::calloc(count, sizeof(BlockOpEntry)));
        blockCount = block != nullptr ? count : 0;
        return block;
    }
    if (count > blockCount) {
        return nullptr;
    }
    ASAN_UNPOISON_MEMORY_REGION(block, count * sizeof(BlockOpEntry));
    return block;
}

void releaseQueueStorage(BlockOpEntry* entries, size_t count)
{
    if (entries != nullptr) {
        ASAN_POISON_MEMORY_REGION(entries, count * sizeof(BlockOpEntry));
    }
}
