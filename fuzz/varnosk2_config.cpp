// The configuration reader on arbitrary YAML bytes: no crash, no hang, and every file it accepts
// leaves packet sizes, ring sizes, speed and loopback within their checks.
#include <cstdlib>

#include "fuzz_memfile.h"
#include "kv/status.h"
#include "varnosk2/config.h"
#include "varnosk2/packets.h"

namespace {

// True only for the six speed constants listed; any other value an accepted file leaves in
// link.speed fails the check below.
bool knownSpeed(uint32_t s)
{
    return s == Speed10M || s == Speed100M || s == Speed1G || s == Speed2G5 || s == Speed5G || s == Speed10G;
}

bool knownLoopback(uint32_t l)
{
    return l == LoopbackNone || l == LoopbackMacDma || l == LoopbackMacPkt || l == LoopbackRj45;
}

// A ring size passes only inside [RingSizeMin, RingSizeMax] and as a whole multiple of
// RingSizeStep.
bool ringOk(uint32_t size)
{
    return size >= RingSizeMin && size <= RingSizeMax && size % RingSizeStep == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so one file serves every input; each input is written into it before the reader
    // runs.
    static FuzzMemFile file("kvfuzz-datapath");
    file.write(data, size);
    LinkParameters link;
    PacketParameters packets;
    TrafficParameters traffic;
    TxRingContext tx;
    RxRingContext rx;
    const int status = datapathConfigRead(file.path(), &link, &packets, &traffic, &tx, &rx);
    // Any status other than these two aborts the run.
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    // The outputs are checked only after StatusOk; the three flags must read 0 or 1.
    if (status == StatusOk &&
        (packets.minSize < PacketSizeMin || packets.minSize > PacketSizeMax || packets.maxSize < PacketSizeMin ||
         packets.maxSize > PacketSizeMax || !ringOk(tx.size) || !ringOk(rx.size) || !knownSpeed(link.speed) ||
         !knownLoopback(link.loopback) || packets.integrityCheck > 1 || traffic.txOnly > 1 || traffic.rxOnly > 1)) {
        std::abort();
    }
    return 0;
}
