// yarrowin2's command line from arbitrary words: an accepted one has a lane of 0-3 and a stat
// length of 1-32768.
#include <cstdlib>

#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "yarrowin2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("yarrowin2", data, size);
    EyeToolOptions options = eyeToolDefaultOptions();
    const int status = eyeToolParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk:
        if (options.lane > 3 || options.statLength < 1 || options.statLength > 32768 || options.device == nullptr) {
            std::abort();
        }
        break;
    case ToolHelpShown:
    case StatusCommandLine:
    case StatusBadArgument:
    case StatusInvalidChoice:
        break;
    default:
        std::abort();
    }
    return 0;
}
