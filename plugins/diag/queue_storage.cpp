// The storage of the block queues: one zeroed block for all adapter slots, made by HW_Initialize and
// freed by HW_Close. The fuzz build links queue_storage_fuzz.cpp in its place.
#include <cstdlib>

#include "block_queues.h"

BlockOpEntry* allocateQueueStorage(size_t count)
{
    return static_cast<BlockOpEntry*>(std::calloc(count, sizeof(BlockOpEntry)));
}

void releaseQueueStorage(BlockOpEntry* entries, size_t count)
{
    (void)count;
    std::free(entries);
}
