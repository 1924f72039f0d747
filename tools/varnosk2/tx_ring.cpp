// Transmit ring 0: every descriptor gets a generated packet once; the traffic loop then keeps the
// hardware sending the ring over and over by moving the tail behind the head.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/regmap.h"
#include "kv/status.h"
#include "varnosk2/packets.h"
#include "varnosk2/rings.h"

namespace {

constexpr uint32_t DebugDescriptors = 16;

// The fields of a Tx descriptor that the host sets; the bits it leaves as found stay.
void descriptorWrite(uint8_t* d, uint64_t bus, uint32_t length)
{
    std::memcpy(d, &bus, 8);
    uint32_t word2;
    uint32_t word3;
    // For length 60, BUF_LEN puts 60 << 4 = 0x3C0 into word2 and PAY_LEN puts 60 << 14 = 0xF0000
    // into word3. BUF_LEN keeps only the low 16 bits of the length.
    std::memcpy(&word2, d + 8, 4);
    std::memcpy(&word3, d + 12, 4);
    word2 = (word2 & 0xC0000008u) | 1u | (length & 0xFFFF) << 4 | 1u << 21;   // DES_TYP 1, BUF_LEN, EOP
    word3 = (word3 & 0x00000FFFu) | (length & 0x3FFFF) << 14;                   // PAY_LEN
    std::memcpy(d + 8, &word2, 4);
    std::memcpy(d + 12, &word3, 4);
}

}  // namespace

// MAC_PKT sets packet loopback together with its extra register settings. Every other mode clears
// packet loopback and sets DMA loopback only for MAC_DMA.
void txPathSetup(DeviceHandle* handle, uint32_t loopback)
{
    txReg7008Bits1_1Set(handle, 1);
    txReg7008Bits0_0Set(handle, 1);
    if (loopback == LoopbackMacPkt) {
        txDmaSystemLoopbackSet(handle, 0);
        txPktSystemLoopbackSet(handle, 1);
        txReg8FFCBits4_0Set(handle, 2);
        txReg78D0Bits31_31Set(handle, 0);
        txReg78D0Bits30_30Set(handle, 0);
        txReg78D0Bits29_29Set(handle, 0);
    } else {
        txDmaSystemLoopbackSet(handle, loopback == LoopbackMacDma ? 1 : 0);
        txPktSystemLoopbackSet(handle, 0);
    }
}

// Fills every slot once, with lengths drawn from rand() after srand(seed), so the same seed and
// sizes repeat the lengths on a given C library. Lengths lie in minSize to maxSize: with 64 and
// 1518 a length is rand() % 1455 + 64. tx->count grows only after a slot is recorded, so release
// and the dump see only filled slots.
int txRingPrepare(TxRingContext* tx, uint32_t minSize, uint32_t maxSize, uint32_t seed, FILE* debug)
{
    tx->head = tx->previousHead = 0;
    tx->completed = tx->totalPolls = tx->slotPolls = tx->slotPackets = 0;
    auto* slots = static_cast<TxSlot*>(std::calloc(tx->size, sizeof(TxSlot)));
    tx->bufferBus = static_cast<uint64_t*>(std::calloc(tx->size, sizeof(uint64_t)));
    tx->slots = slots;
    tx->count = 0;
    if (slots == nullptr || tx->bufferBus == nullptr) {
        return StatusDmaAlloc;
    }
    if (const int status = dmaDescriptorsGet(tx->size, &tx->descriptors, &tx->descriptorsBus, "Tx", debug);
        status != StatusOk) {
        return status;
    }
    std::srand(seed);
    for (uint32_t i = 0; i < tx->size; ++i) {
        const uint32_t length =
            static_cast<uint32_t>(std::rand()) % (maxSize - minSize + 1) + minSize;
        uint8_t* buffer = nullptr;
        uint64_t bus = 0;
        if (const int status = dmaBufferGet(length, &buffer, &bus, 4); status != StatusOk) {
            std::printf("\nError: Failed to get free Tx buffer #%d.\n", static_cast<int>(i));
            return status;
        }
        if (debug != nullptr && i < DebugDescriptors) {
            std::fprintf(debug, "      Tx pkt buffer: virtual addr: %p  phys/bus addr: 0x%016lx\n",
                         static_cast<void*>(buffer), static_cast<unsigned long>(bus));
            std::fprintf(debug, "\n  Tx Descriptor fields:\n");
            std::fprintf(debug,
                         "    DES_TYP: %d, BUF_LEN: %d, DD: %d, EOP: %d, TX_CMD: %d, CT_IDX: %d, CT_EN: %d, "
                         "PAY_LEN: %d, DATA_BUF_ADDR: 0x%016lx\n",
                         1, static_cast<int>(length), 0, 1, 0, 0, 0, static_cast<int>(length),
                         static_cast<unsigned long>(bus));
        }
        descriptorWrite(tx->descriptors + 16ull * i, bus, length);
        slots[i] = {buffer, length};
        tx->bufferBus[i] = bus;
        tx->count = i + 1;
        // packetBuild fills the buffer. Any nonzero return stops preparation with StatusPacketCrc,
        // and count then includes this slot.
        if (const uint32_t crc = packetBuild(buffer, length); crc != 0) {
            std::printf("(packet CRC = %u) ", crc);
            return StatusPacketCrc;
        }
    }
    DeviceHandle* handle = tx->handle;
    txReg8480Write(handle, 0);
    tdmTxDescriptorBaseAddressLswWrite(handle, static_cast<uint32_t>(tx->descriptorsBus), 0);
    tdmTxDescriptorBaseAddressMswWrite(handle, static_cast<uint32_t>(tx->descriptorsBus >> 32), 0);
    tdmTxDescriptorRingLengthSet(handle, tx->size / 8, 0);
    tdmTxDescriptorRingEnableSet(handle, 1, 0);
    tpbTxBufferSizeWrite(handle, 128, 0);
    tpbReg7900Bits0_0Set(handle, 1);
    txReg7040Set(handle, 0x10000);
    // The thresholds come from the size read back from the device, not from the 128 just written.
    // With a read-back of 128, the low threshold is 128 * 32 / 4 = 1024 and the high threshold is
    // 128 * 96 / 4 = 3072.
    const uint32_t bufferSize = tpbTxBufferSizeGet(handle, 0);
    tpbTxBufferLowThresholdSet(handle, bufferSize * 32 / 4, 0);
    tpbTxBufferHighThresholdSet(handle, bufferSize * 96 / 4, 0);
    return StatusOk;
}

// With no packet limit, the tail goes one behind the head, offering the whole ring. With a limit,
// only the packets still owed are offered. Example: size 8, limit 100, completed 90, previousHead
// 6, head 2 gives sinceReap 4, done 94, remaining 6, and tail (2 + 6) % 8 = 0. Once done reaches
// the limit, offer is false.
uint32_t txTailFor(const TxRingContext* tx, uint32_t head, bool* offer)
{
    const uint32_t size = tx->size;
    *offer = true;
    const uint32_t wholeRing = (head + size - 1) % size;
    if (tx->maxPacketNumber == 0) {
        return wholeRing;
    }
    // Counted up to the head just read, not the one of the last reap: the hardware may have sent most
    // of a ring since then.
    const uint32_t sinceReap = head >= tx->previousHead ? head - tx->previousHead : size - tx->previousHead + head;
    const uint64_t done = tx->completed + sinceReap;
    if (done >= tx->maxPacketNumber) {
        *offer = false;
        return head;
    }
    const uint64_t remaining = tx->maxPacketNumber - done;
    if (remaining < size) {
        return static_cast<uint32_t>((head + remaining) % size);
    }
    return wholeRing;
}

// txRingReap uses the head stored here, so a kick must come before a reap for the reap to count
// the latest progress. The poll counters move on every kick, with no perPoll gate.
void txRingKick(TxRingContext* tx)
{
    tx->head = tdmTxDescriptorHeadPointerGet(tx->handle, 0) % tx->size;
    bool offer = false;
    const uint32_t tail = txTailFor(tx, tx->head, &offer);
    if (offer) {
        tdmTxDescriptorTailPointerWrite(tx->handle, tail, 0);
    }
    tx->totalPolls += 1;
    tx->slotPolls += 1;
}

// Counts the descriptors the head moved past since the last reap, allowing for wrap. On size 8,
// previousHead 6 and head 2 give 8 - 6 + 2 = 4. A full lap between two reaps reads as 0.
void txRingReap(TxRingContext* tx)
{
    const uint32_t done = tx->head >= tx->previousHead ? tx->head - tx->previousHead
                                                      : tx->size - tx->previousHead + tx->head;
    tx->completed += done;
    tx->slotPackets += done;
    tx->previousHead = tx->head;
}

void txRingRelease(TxRingContext* tx)
{
    if (tx->handle != nullptr) {
        tdmTxDescriptorRingEnableSet(tx->handle, 0, 0);
    }
    std::free(const_cast<TxSlot*>(tx->slots));
    std::free(tx->bufferBus);
    tx->slots = nullptr;
    tx->bufferBus = nullptr;
    tx->count = 0;
}
