// DMA memory from the DIAG plug-in, carved into descriptor arrays and buffers, and transmit ring 0
// and receive ring 0 driven from the host: Tx keeps the hardware sending the same ring of packets by
// moving the tail, Rx checks every packet that arrives and hands its descriptor back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kv/device.h"
#include "varnosk2/params.h"

struct DmaChunk {
    uint64_t bus;
    uint64_t virt;
    uint32_t used;
    uint32_t size;
};

constexpr uint32_t DmaChunkSlots = 512;
constexpr uint32_t DmaChunkAttempts = 271;

// Process-wide: allocated once, freed once.
struct DmaChunkTable {
    DmaChunk chunks[DmaChunkSlots];
    uint32_t count;
    uint32_t carveIndex;
};
extern DmaChunkTable dmaChunkTable;

// The bytes the test needs: both descriptor arrays, two spare pages and one page-rounded buffer per
// descriptor plus 128, in 64 bits (the caller refuses what does not fit 32).
uint64_t dmaBytesNeeded(uint32_t txRing, uint32_t rxRing, uint32_t maxPacketSize);

// Chunks from 1 MiB down until more than `needed` bytes are held; 0 or StatusDmaAlloc after its
// message. debug (or null) receives a line per allocation.
int dmaChunksAllocate(uint32_t adapter, uint32_t needed, FILE* debug);
// 1 when size bytes at the alignment were carved from the chunk, 0 when they do not fit.
int dmaChunkCarve(DmaChunk* chunk, uint32_t size, uint8_t** virt, uint64_t* bus, uint32_t alignment);
// From the carving chunk on; 0 or StatusDmaAlloc.
int dmaBufferGet(uint32_t size, uint8_t** virt, uint64_t* bus, uint32_t alignment);
constexpr uint32_t DmaDescriptorAlignment = 128;
// A ring's descriptor array (16 bytes a descriptor, 128-byte aligned bus address); ring is "Tx" or
// "Rx" in the messages. 0 or StatusDmaAlloc.
int dmaDescriptorsGet(uint32_t descriptors, uint8_t** virt, uint64_t* bus, const char* ring, FILE* debug);
// Returns every chunk to the plug-in.
void dmaChunksFree(uint32_t adapter);

void txPathSetup(DeviceHandle* handle, uint32_t loopback);
// Descriptors and one generated packet per descriptor; 0, StatusDmaAlloc or StatusPacketCrc.
int txRingPrepare(TxRingContext* tx, uint32_t minSize, uint32_t maxSize, uint32_t seed, FILE* debug);
// The tail offered for a head just read: the whole ring but one descriptor, or exactly what remains
// of the packet limit; `offer` false when the limit is reached (nothing to write).
uint32_t txTailFor(const TxRingContext* tx, uint32_t head, bool* offer);
void txRingKick(TxRingContext* tx);
void txRingReap(TxRingContext* tx);
void txRingRelease(TxRingContext* tx);

void rxPathSetup(DeviceHandle* handle, uint32_t loopback);
// The Rx buffer size the device is told: the maximum packet size rounded up to whole KiB.
uint32_t rxBufferSizeFor(uint32_t maxPacketSize);
int rxRingPrepare(RxRingContext* rx, uint32_t bufferSize, FILE* debug);
// Checks and re-arms the descriptors the hardware is done with and returns the new tail (the
// descriptor before the first one not processed); touches no register.
uint32_t rxRingScan(RxRingContext* rx, uint32_t integrity);
// rxRingScan, then the tail written and the poll counted.
void rxRingPoll(RxRingContext* rx, uint32_t integrity);
void rxRingRelease(RxRingContext* rx);
// Prints the fields of a descriptor as the hardware wrote it back, one line each, between two lines
// of asterisks.
void rxDescriptorPrint(const uint8_t* descriptor);
