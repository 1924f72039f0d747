// Receive-ring handling on arbitrary descriptors as a device could write them back: whatever the DD
// bits and lengths, a poll reads only inside the buffers (the sanitizer sees every byte), re-arms
// only descriptors of the ring and leaves its indexes inside it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varnosk2/rings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    RxRingContext rx;
    rx.size = 8u * (1u + data[0] % 4);
    rx.bufferSize = 1024u * (1u + data[1] % 2);
    rx.next = data[2];
    rx.tail = data[3];
    data += 4;
    size -= 4;
    std::vector<uint8_t> descriptors(16ull * rx.size);
    std::memcpy(descriptors.data(), data, size < descriptors.size() ? size : descriptors.size());
    // Buffers of exactly the size told to the device, each its own allocation.
    std::vector<std::vector<uint8_t>> buffers(rx.size, std::vector<uint8_t>(rx.bufferSize, 0xA5));
    std::vector<uint8_t*> pointers(rx.size);
    std::vector<uint64_t> bus(rx.size);
    for (uint32_t i = 0; i < rx.size; ++i) {
        pointers[i] = buffers[i].data();
        bus[i] = 0x100000000ull + i * 0x1000ull;
    }
    rx.descriptors = descriptors.data();
    rx.buffers = pointers.data();
    rx.bufferBus = bus.data();
    for (int poll = 0; poll < 2; ++poll) {
        const uint64_t before = rx.received;
        const uint32_t tail = rxRingScan(&rx, 1);
        if (tail >= rx.size || rx.next >= rx.size || rx.received - before > rx.size || rx.corrupted > rx.received) {
            std::abort();
        }
    }
    return 0;
}
