// bektoril2's command line from arbitrary words: it is accepted, refused with 1, or shows the help.
#include <cstdlib>

#include "bektoril2.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("bektoril2", data, size);
    BektorilOptions options = bektorilDefaultOptions();
    const int status = bektorilParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk:
        if (options.device == nullptr || options.family > Diag) {
            std::abort();
        }
        break;
    case ToolHelpShown:
    case StatusCommandLine:
        break;
    default:
        std::abort();
    }
    return 0;
}
