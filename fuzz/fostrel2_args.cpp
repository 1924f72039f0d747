// fostrel2's command line from arbitrary words: it is accepted, refused with 1 or 61, or shows the help.
#include <cstdlib>

#include "fostrel2.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("fostrel2", data, size);
    FwLogOptions options;
    const int status = fwLogParseOptions(args.argc(), args.argv(), &options);
    if (status != StatusOk && status != ToolHelpShown && status != StatusCommandLine && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk && (options.device == nullptr || options.binary == nullptr ||
                               (options.input != nullptr && options.catalogue == nullptr))) {
        std::abort();
    }
    return 0;
}
