// corvane2's command line from arbitrary words: an accepted one names a device, a mode its speed
// supports and a tone only with mode 4 above 1G.
#include <cstdlib>

#include "corvane2.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("corvane2", data, size);
    TestModeOptions options = phyTestModeDefaultOptions();
    const int status = phyTestModeParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk: {
        const bool modeFits = options.testMode >= 1 && options.testMode <= 7 &&
                              (options.speed != Speed100M || options.testMode <= 3) &&
                              (options.speed != Speed1G || options.testMode <= 4);
        const bool toneFits = options.tone == 0 ||
                              (options.tone <= 5 && options.testMode == 4 && options.speed >= Speed2G5);
        if (options.device == nullptr || options.speed < Speed100M || options.speed > Speed10G || !modeFits ||
            !toneFits) {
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
