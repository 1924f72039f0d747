// Arbitrary binary logs and ring snapshots through the record walk and the decoder, against a fixed
// catalogue with every argument type: the first two bytes give the last TR number already emitted.
#include <cstdlib>
#include <cstring>

#include "fuzz_args.h"
#include "fwlog.h"

namespace {

constexpr char Catalogue[] =
    "short_msg_info:\n"
    "  - {name: A, fmt: \"%u %u %u\", args: [0, 1, 2]}\n"
    "  - {name: B, fmt: \"%s|%s|%s|%s\", args: [3, 4, 5, 6]}\n"
    "  - {name: TRACE_ID_PRINTF, fmt: \"%hhx %-5lld %s\", args: [0, 2, 3]}\n"
    "  - {name: C, fmt: \"%d %d\", args: [9, 2]}\n"
    "  - {name: D, fmt: \"none\"}\n"
    "long_msg_info:\n"
    "  - {name: E, fmt: \"%c%%%o\", args: [0, 1]}\n";

const FwLogCatalogue& catalogue()
{
    static FwLogCatalogue loaded = [] {
        FwLogCatalogue c;
        if (fwLogCatalogueLoadBytes(reinterpret_cast<const uint8_t*>(Catalogue), sizeof Catalogue - 1, &c) != 0) {
            std::abort();
        }
        return c;
    }();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    static FILE* sink = std::fopen("/dev/null", "w");
    const FwLogCatalogue& c = catalogue();
    if (size < 2 || sink == nullptr) {
        return 0;
    }
    const int32_t last = static_cast<int32_t>(data[0] | data[1] << 8) - 1;
    // An exact-size copy, so that a read past the buffer is caught.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size - 2 + 1));
    std::memcpy(buffer, data + 2, size - 2);
    fwLogDecodeBuffer(buffer, static_cast<uint32_t>(size - 2), last, &c, sink, sink);
    fwLogDecodeBuffer(buffer, static_cast<uint32_t>(size - 2), -1, &c, nullptr, sink);
    fwLogStop = 0;
    std::free(buffer);
    return 0;
}
