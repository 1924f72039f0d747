// quorlin2's command line from arbitrary words: it is accepted (at most two files, a known mode),
// refused with 1, or shows the help.
#include <cstdlib>

#include "agent.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "quorlin2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    FuzzArgs args("quorlin2", data, size);
    QuorlinOptions options = quorlinDefaultOptions();
    const int status = quorlinParseOptions(args.argc(), args.argv(), &options);
    switch (status) {
    case StatusOk:
        if (options.device == nullptr || options.family > Diag || (options.imagePath != nullptr && options.agentPath == nullptr) ||
            (options.mode != AgentNone && (options.mode < AgentUpdate || options.mode > AgentErase)) ||
            (options.verbosity != 1 && options.verbosity != 2)) {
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
