// varnosk2's command line from arbitrary words: it runs, is refused with 61 (67 for a file), or ends
// with 0 (help, the time-limit messages); an accepted line keeps every value in its range.
#include <cstdlib>

#include "fuzz_args.h"
#include "kv/status.h"
#include "varnosk2/options.h"
#include "varnosk2/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("varnosk2", data, size);
    Varnosk2Settings settings;
    const int status = varnosk2Options(args.argc(), args.argv(), &settings);
    if (status != OptionsRun && status != StatusOk && status != StatusBadArgument && status != StatusFileOpen) {
        std::abort();
    }
    if (status == OptionsRun) {
        const PacketParameters& p = settings.packets;
        if (p.minSize < PacketSizeMin || p.maxSize > PacketSizeMax || p.minSize > p.maxSize ||
            settings.tx.size < RingSizeMin || settings.tx.size > RingSizeMax || settings.tx.size % RingSizeStep != 0 ||
            settings.traffic.trafficTime == 0 || settings.link.linkTimeout > 300) {
            std::abort();
        }
    }
    return 0;
}
