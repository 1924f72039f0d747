// simbrel2's command line from arbitrary words: it is accepted, refused with 1 or 61, or shows the
// help; an accepted dump always ends (a step above 0, an index that never wraps).
#include <cstdlib>

#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "simbrel2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("simbrel2", data, size);
    SimbrelOptions options = simbrelDefaultOptions();
    const int status = simbrelParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk: {
        const uint64_t entries = (uint64_t{options.size} + options.step - 1) / (options.step ? options.step : 1);
        if (options.step == 0 || entries * options.step > 0xFFFFFFFFull || options.device == nullptr) {
            std::abort();
        }
        break;
    }
    case ToolHelpShown:
    case StatusCommandLine:
    case StatusBadArgument:
        break;
    default:
        std::abort();
    }
    return 0;
}
