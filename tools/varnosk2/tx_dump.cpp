// The Tx packet dump: every Tx buffer of the ring as one line of hexadecimal bytes.
#include <cstdio>

#include "kv/status.h"
#include "varnosk2/packets.h"

int txPacketDumpWrite(const PacketParameters* packets, const TxRingContext* tx)
{
    FILE* file = packets->txPacketDumpPath != nullptr ? std::fopen(packets->txPacketDumpPath, "w") : nullptr;
    if (file == nullptr) {
        return StatusFileOpen;
    }
    for (uint32_t i = 0; i < tx->count; ++i) {
        const TxSlot& slot = tx->slots[i];
        for (uint32_t b = 0; b < slot.length; ++b) {
            std::fprintf(file, "%x", slot.buffer[b]);
        }
        std::fputc('\n', file);
    }
    std::fclose(file);
    return StatusOk;
}
