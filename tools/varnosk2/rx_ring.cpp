// Receive ring 0: every descriptor holds a buffer of the size the device is told; each poll checks
// the packets the hardware has written back, re-arms their descriptors and moves the tail behind them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/regmap.h"
#include "kv/status.h"
#include "varnosk2/packets.h"
#include "varnosk2/rings.h"

namespace {

constexpr uint32_t DebugDescriptors = 16;

// Extracts bits high down to low, inclusive. For example, bitsOf(0xB4, 5, 2) shifts to 0x2D and
// masks with 0xF, giving 0xD.
uint32_t bitsOf(uint32_t value, unsigned high, unsigned low)
{
    return value >> low & ((1u << (high - low + 1)) - 1);   // fields below 32 bits
}

// Re-arms a 16-byte Rx descriptor: the first 8 bytes hold the buffer's bus address and the last 8
// are zeroed. Zeroing clears the status word, whose bit 0 rxRingScan reads as the done flag, so a
// re-armed slot is not taken as a new packet.
void descriptorArm(uint8_t* d, uint64_t bus)
{
    std::memcpy(d, &bus, 8);
    std::memset(d + 8, 0, 8);
}

}  // namespace

// MAC_DMA sets DMA loopback and leaves the packet loopback bit as found. MAC_PKT sets packet
// loopback. Every other mode, including NONE and RJ45, clears both loopback bits.
void rxPathSetup(DeviceHandle* handle, uint32_t loopback)
{
    rxReg5008Bits1_1Set(handle, 1);
    rxReg5008Bits0_0Set(handle, 1);
    if (loopback == LoopbackMacDma) {
        rxDmaSystemLoopbackSet(handle, 1);
        rxReg5000Bits8_8Set(handle, 0);
    } else if (loopback == LoopbackMacPkt) {
        rxDmaSystemLoopbackSet(handle, 0);
        rxReg5000Bits8_8Set(handle, 0);
        rxPktSystemLoopbackSet(handle, 1);
    } else {
        rxDmaSystemLoopbackSet(handle, 0);
        rxReg5000Bits8_8Set(handle, 0);
        rxPktSystemLoopbackSet(handle, 0);
    }
}

// Rounds up to whole kilobytes, because rxRingPrepare gives the device the size divided by 1024.
// For example, 1518 gives 2048, 1024 stays 1024 and 0 gives 0.
uint32_t rxBufferSizeFor(uint32_t maxPacketSize)
{
    return (maxPacketSize + 1023) / 1024 * 1024;
}

// Resets the counters, allocates the host arrays, the descriptors and one buffer per slot, and
// arms every descriptor before any ring register is programmed. rx->size and rx->handle must be
// set beforehand. The ring length is written in units of 8 descriptors, as size / 8.
int rxRingPrepare(RxRingContext* rx, uint32_t bufferSize, FILE* debug)
{
    rx->received = rx->corrupted = rx->totalPolls = rx->slotPolls = rx->slotPackets = 0;
    rx->tail = rx->next = rx->afterLast = 0;
    rx->perPoll = 1;
    rx->bufferSize = bufferSize;
    rx->buffers = static_cast<uint8_t**>(std::calloc(rx->size, sizeof(uint8_t*)));
    rx->bufferBus = static_cast<uint64_t*>(std::calloc(rx->size, sizeof(uint64_t)));
    if (rx->buffers == nullptr || rx->bufferBus == nullptr) {
        return StatusDmaAlloc;
    }
    if (const int status = dmaDescriptorsGet(rx->size, &rx->descriptors, &rx->descriptorsBus, "Rx", debug);
        status != StatusOk) {
        return status;
    }
    for (uint32_t i = 0; i < rx->size; ++i) {
        if (const int status = dmaBufferGet(bufferSize, &rx->buffers[i], &rx->bufferBus[i], 4); status != StatusOk) {
            std::printf("\nError: Failed to get free Rx buffer #%d.\n", static_cast<int>(i));
            return status;
        }
        if (debug != nullptr && i < DebugDescriptors) {
            std::fprintf(debug, "      Rx pkt buffer #%d: virtual addr: %p  phys/bus addr: 0x%016lx\n",
                         static_cast<int>(i), static_cast<void*>(rx->buffers[i]),
                         static_cast<unsigned long>(rx->bufferBus[i]));
        }
    }
    for (uint32_t i = 0; i < rx->size; ++i) {
        descriptorArm(rx->descriptors + 16ull * i, rx->bufferBus[i]);
    }
    DeviceHandle* handle = rx->handle;
    rxReg6180Write(handle, 0);
    rxReg5900RingFieldSet(handle, 0, 0);
    rdmRxDescriptorBaseAddressLswWrite(handle, static_cast<uint32_t>(rx->descriptorsBus), 0);
    rdmRxDescriptorBaseAddressMswWrite(handle, static_cast<uint32_t>(rx->descriptorsBus >> 32), 0);
    rdmRxDescriptorRingEnableSet(handle, 1, 0);
    rdmRxDescriptorRingLengthSet(handle, rx->size / 8, 0);
    rdmRxDataBufferSizeSet(handle, bufferSize / 1024, 0);
    rpbRxBufferSizeSet(handle, 160, 0);
    rpbReg5700Bits8_8Set(handle, 0);
    rxReg5100Bits3_3Set(handle, 1);
    rxReg5280Bits1_1Set(handle, 1);
    rxReg5040Set(handle, 0xF0000);
    // The tail starts at size - 1, one slot behind index 0. rxRingScan keeps this same gap after
    // each poll.
    rdmRxDescriptorTailPointerWrite(handle, rx->size - 1, 0);
    rx->tail = rx->size - 1;
    rpbRxBufferSizeWrite(handle, 16, 0);
    rpbReg5700Bits0_0Set(handle, 1);
    return StatusOk;
}

// Walks from next toward the tail and stops at the first descriptor whose status bit 0 is clear;
// each finished descriptor is counted, optionally checked and re-armed. Example with size 8, next
// 6 and tail 5: end is 13, so indices 6 to 12 map to slots 6, 7, then 0 to 4. If only slots 6 and
// 7 are done, afterLast becomes 0, next becomes 0 and tail becomes 7. When tail equals next, the
// whole ring is scanned.
uint32_t rxRingScan(RxRingContext* rx, uint32_t integrity)
{
    const uint32_t size = rx->size;
    const uint32_t next = rx->next % size;
    const uint32_t tail = rx->tail % size;
    const uint32_t end = tail > next ? tail : tail + size;
    uint32_t afterLast = next;
    for (uint32_t index = next; index < end; ++index) {
        const uint32_t d = index % size;
        uint8_t* descriptor = rx->descriptors + 16ull * d;
        uint32_t status;
        std::memcpy(&status, descriptor + 8, 4);
        if ((status & 1u) == 0) {
            break;
        }
        rx->received += 1;
        // slotPackets moves only while perPoll is nonzero, whereas received counts every packet.
        if (rx->perPoll != 0) {
            rx->slotPackets += 1;
        }
        if (integrity != 0) {
            // A length the device cannot have written into this buffer is a bad packet; its bytes are
            // not read.
            const uint32_t length = status >> 16;
            if (length < PacketSizeMin || length > rx->bufferSize || packetCorrupted(rx->buffers[d], length) != 0) {
                rx->corrupted += 1;
            }
        }
        afterLast = (d + 1) % size;
        descriptorArm(descriptor, rx->bufferBus[d]);
    }
    rx->afterLast = afterLast;
    rx->next = afterLast;
    // The new tail sits one slot behind the next slot to check, so the device may fill every slot
    // up to it.
    rx->tail = (afterLast + size - 1) % size;
    return rx->tail;
}

void rxRingPoll(RxRingContext* rx, uint32_t integrity)
{
    // The scan re-arms descriptors before the tail is written, so the device is given only slots
    // that are already armed.
    rdmRxDescriptorTailPointerWrite(rx->handle, rxRingScan(rx, integrity), 0);
    if (rx->perPoll != 0) {
        rx->totalPolls += 1;
        rx->slotPolls += 1;
    }
}

void rxRingRelease(RxRingContext* rx)
{
    if (rx->handle != nullptr) {
        rdmRxDescriptorRingEnableSet(rx->handle, 0, 0);
    }
    std::free(rx->buffers);
    std::free(rx->bufferBus);
    rx->buffers = nullptr;
    rx->bufferBus = nullptr;
}

// Reads the 16 bytes as four native-order dwords and prints each write-back field. DD is bit 0 of
// byte 8, the flag rxRingScan tests, and PKT_LEN is the same upper half of dword 2 that the scan
// takes as the length.
void rxDescriptorPrint(const uint8_t* descriptor)
{
    uint32_t dword[4];
    std::memcpy(dword, descriptor, sizeof dword);
    const uint32_t word0 = dword[0] & 0xFFFF;
    const uint32_t word1 = dword[0] >> 16;
    const uint32_t word4 = dword[2] & 0xFFFF;
    const struct {
        const char* name;
        uint32_t value;
    } fields[] = {
        {"DD", bitsOf(descriptor[8], 0, 0)},
        {"EOP", bitsOf(descriptor[8], 1, 1)},
        {"RX_STAT", bitsOf(descriptor[8], 5, 2)},
        {"RX_ESTAT", bitsOf(word4, 11, 6)},
        {"RSC_CNT", bitsOf(descriptor[9], 7, 4)},
        {"PKT_LEN", dword[2] >> 16},
        {"NEXT_DESP", dword[3] & 0xFFFF},
        {"VLAN_TAG", dword[3] >> 16},
        {"RSS_TYPE", bitsOf(descriptor[0], 3, 0)},
        {"PKT_TYPE", bitsOf(word0, 11, 4)},
        {"RDM_ERR", bitsOf(descriptor[1], 4, 4)},
        {"RSVD", bitsOf(dword[0], 18, 13)},
        {"RX_CNTL", bitsOf(descriptor[2], 4, 3)},
        {"SPH", bitsOf(descriptor[2], 5, 5)},
        {"HDR_LEN", bitsOf(word1, 15, 6)},
        {"RSS_HASH", dword[1]},
    };
    std::printf("%s\n", StarsLine);
    for (const auto& f : fields) {
        std::printf("             %-9s:      %u                  \n", f.name, f.value);
    }
    std::printf("%s\n", StarsLine);
}
