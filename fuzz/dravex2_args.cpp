// dravex2's command line from arbitrary words: it is accepted, refused with 1, or shows the help.
#include <cstdlib>

#include "dravex2.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("dravex2", data, size);
    ResetToolOptions options = resetToolDefaultOptions();
    const int status = resetToolParseOptions(args.argc(), args.argv(), &options);
    if (status != StatusOk && status != ToolHelpShown && status != StatusCommandLine) {
        std::abort();
    }
    if (status == StatusOk && (options.device == nullptr || (options.verbosity != 1 && options.verbosity != 2))) {
        std::abort();
    }
    return 0;
}
