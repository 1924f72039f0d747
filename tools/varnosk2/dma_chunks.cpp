// DMA memory in chunks from the DIAG plug-in: as large as the driver gives (1 MiB down to 4 KiB),
// carved sequentially into descriptor arrays and buffers.
#include <cstdio>
#include <cstring>

#include "kv/plugin.h"
#include "kv/status.h"
#include "varnosk2/rings.h"

// Shared by every function below: allocation fills it, carving takes its chunks in order through
// carveIndex, and freeing empties it.
DmaChunkTable dmaChunkTable;

namespace {

constexpr uint32_t FirstChunkSize = 1048576;
constexpr uint32_t SmallestChunkSize = 4096;
// All ones: the value treated as a failed bus-address lookup.
constexpr uint64_t NoBusAddress = ~0ull;

}  // namespace

uint64_t dmaBytesNeeded(uint32_t txRing, uint32_t rxRing, uint32_t maxPacketSize)
{
    // Each buffer takes whole 4096-byte pages and each descriptor 16 bytes. With 512-entry rings
    // and 2048-byte packets: 1 page per buffer, 2 descriptor pages per ring (the -1s cancel the
    // +2), and 512 + 512 + 128 buffers, so 4096 * 1156 = 4734976 bytes.
    const uint64_t pagesPerBuffer = (static_cast<uint64_t>(maxPacketSize) + 4095) / 4096;
    const uint64_t descriptorPages = (static_cast<uint64_t>(rxRing) * 16 + 4095) / 4096 - 1 +
                                     (static_cast<uint64_t>(txRing) * 16 + 4095) / 4096 - 1;
    return 4096 * (descriptorPages + 2 + pagesPerBuffer * (static_cast<uint64_t>(rxRing) + txRing + 128));
}

int dmaChunksAllocate(uint32_t adapter, uint32_t needed, FILE* debug)
{
    DmaChunkTable& table = dmaChunkTable;
    // The table must be empty; a second allocation without dmaChunksFree() in between is refused.
    if (table.count != 0) {
        std::printf("\nError! DMA memory has been already allocated.");
        return StatusDmaAlloc;
    }
    // The size only shrinks: after a failure halves it, later slots keep asking for the smaller
    // size.
    uint32_t size = FirstChunkSize;
    uint64_t total = 0;
    // attempts counts successes and failures together, across all slots, against the single
    // DmaChunkAttempts limit.
    uint32_t attempts = 0;
    bool lastFailed = false;
    table.carveIndex = 0;
    for (uint32_t slot = 0; slot < DmaChunkSlots; ++slot) {
        bool filled = false;
        while (attempts < DmaChunkAttempts && !filled) {
            void* memory = pluginApi.HW_AllocateSharedMemory(adapter, size);
            if (debug != nullptr) {
                std::fprintf(debug, "Allocated virtual addr: %p ", memory);
            }
            if (memory != nullptr) {
                const uint64_t bus = pluginApi.HW_GetPhysicalAddress(adapter, memory);
                if (debug != nullptr) {
                    std::fprintf(debug, " phys/bus addr: 0x%016lx size = %u\n", static_cast<unsigned long>(bus), size);
                }
                if (bus == NoBusAddress) {
                    std::printf("\nError: Failed to get phys/bus address for virtual address: %p.\n", memory);
                    // The region is no chunk: give it back here, as no table entry holds it.
                    pluginApi.HW_FreeSharedMemory(adapter, memory);
                    return StatusDmaAlloc;
                }
                // Stored before the total is checked, so chunks from a run that later fails stay
                // in the table for dmaChunksFree() to release.
                table.chunks[slot] = {bus, reinterpret_cast<uint64_t>(memory), 0, size};
                table.count = slot + 1;
                total += size;
                attempts += 1;
                filled = true;
                lastFailed = false;
                // Success needs strictly more than needed bytes in total.
                if (total > needed) {
                    return StatusOk;
                }
            } else if (size >= SmallestChunkSize) {
                size /= 2;
                attempts += 1;
                lastFailed = true;
            } else {
                std::printf("\nError: Failed to allocate DMA memory of size %u bytes or larger.\n", size);
                lastFailed = true;
                // break leaves only the inner loop, so the next slot retries the same size; once
                // the slots run out, lastFailed returns the error.
                break;
            }
        }
        if (!filled && attempts >= DmaChunkAttempts) {
            std::printf("\nError! Max number of attempts (%u) exceeded for allocation!\n", DmaChunkAttempts);
            return StatusDmaAlloc;
        }
    }
    if (lastFailed) {
        return StatusDmaAlloc;
    }
    // Reached when every slot holds a chunk yet the total is still at or below needed.
    table.count = DmaChunkSlots;
    std::printf("\nError! Insufficient number of chunks (%d) allocated %u out of %u bytes.\n",
                static_cast<int>(DmaChunkSlots), static_cast<uint32_t>(total), needed);
    return StatusDmaAlloc;
}

int dmaChunkCarve(DmaChunk* chunk, uint32_t size, uint8_t** virt, uint64_t* bus, uint32_t alignment)
{
    uint64_t gap = 0;
    if (alignment != 0) {
        // gap rounds the chunk's next bus address up to the alignment, and virt moves by the same
        // offset: bus 0x1000, used 0x30 and alignment 0x80 give gap 0x50 and bus 0x1080.
        gap = (chunk->used + chunk->bus) % alignment;
        gap = gap != 0 ? alignment - gap : 0;
    }
    // An exact fit is refused: the chunk must keep at least one byte.
    if (static_cast<uint64_t>(chunk->size) - chunk->used <= static_cast<uint64_t>(size) + gap ||
        chunk->used > chunk->size) {
        // Returns 0 when the request plus its gap does not fit, leaving the chunk unchanged, and 1
        // after advancing used.
        return 0;
    }
    const uint64_t offset = chunk->used + gap;
    *virt = reinterpret_cast<uint8_t*>(chunk->virt + offset);
    *bus = chunk->bus + offset;
    chunk->used = static_cast<uint32_t>(offset + size);
    return 1;
}

int dmaBufferGet(uint32_t size, uint8_t** virt, uint64_t* bus, uint32_t alignment)
{
    *virt = nullptr;
    *bus = 0;
    // With the outputs cleared above, a failure leaves a null pointer and bus address 0.
    DmaChunkTable& table = dmaChunkTable;
    // carveIndex only moves forward: a chunk that cannot fit one request is never used again, even
    // for a smaller later one.
    for (; table.carveIndex < table.count; ++table.carveIndex) {
        DmaChunk& chunk = table.chunks[table.carveIndex];
        // Chunks with no virtual address are skipped.
        if (chunk.virt != 0 && dmaChunkCarve(&chunk, size, virt, bus, alignment) == 1) {
            return StatusOk;
        }
    }
    return StatusDmaAlloc;
}

void dmaChunksFree(uint32_t adapter)
{
    DmaChunkTable& table = dmaChunkTable;
    for (uint32_t i = 0; i < table.count && i < DmaChunkSlots; ++i) {
        if (table.chunks[i].virt != 0) {
            pluginApi.HW_FreeSharedMemory(adapter, reinterpret_cast<void*>(table.chunks[i].virt));
        }
        // Entries are zeroed and count and carveIndex reset, so dmaChunksAllocate() can run again.
        table.chunks[i] = {};
    }
    table.count = 0;
    table.carveIndex = 0;
}

int dmaDescriptorsGet(uint32_t descriptors, uint8_t** virt, uint64_t* bus, const char* ring, FILE* debug)
{
    // Each descriptor takes 16 bytes, carved at DmaDescriptorAlignment.
    if (dmaBufferGet(descriptors * 16, virt, bus, DmaDescriptorAlignment) != StatusOk) {
        // The Tx message is a line of its own; the Rx one starts a new line.
        std::printf(ring[0] == 'T' ? "Error: Failed to allocate DMA memory for %s descriptors.\n"
                                   : "\nError: Failed to allocate DMA memory for %s descriptors.",
                    ring);
        return StatusDmaAlloc;
    }
    if (*bus % DmaDescriptorAlignment != 0) {
        std::printf("Error: %s descriptors base address (0x%016lx) is not aligned by %u\n", ring,
                    static_cast<unsigned long>(*bus), DmaDescriptorAlignment);
        return StatusDmaAlloc;
    }
    if (debug != nullptr) {
        std::fprintf(debug, "\n  %s Descriptors array: virtual addr: %p  phys/bus addr: 0x%016lx\n", ring,
                     static_cast<void*>(*virt), static_cast<unsigned long>(*bus));
    }
    return StatusOk;
}
