// galvori2's command line from arbitrary words: an accepted one names a range inside the 192 dwords
// (start + count in 64 bits) and a known format.
#include <cstdlib>

#include "fuzz_args.h"
#include "galvori2.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("galvori2", data, size);
    GalvoriOptions options = galvoriDefaultOptions();
    const int status = galvoriParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk:
        if (options.device == nullptr || options.start >= EfuseDwords ||
            uint64_t{options.start} + options.count > EfuseDwords || options.format < FormatList ||
            options.format > FormatStructured) {
            std::abort();
        }
        break;
    case ToolHelpShown:
    case StatusCommandLine:
    case StatusBadArgument:
        break;
    default:
        std::abort();
    }
    return 0;
}
