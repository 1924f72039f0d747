// quorlin2's command line from arbitrary words: it is accepted (at most two files, a known mode),
// refused with 1, or shows the help.
#include "agent.h"
#include "fuzz_args.h"
#include "kv/status.h"
#include "quorlin2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuorlinOptions options = quorlinDefaultOptions();
    fuzzParseArgs("quorlin2", data, size, &options, quorlinParseOptions, {StatusCommandLine},
                  [](const QuorlinOptions& o) {
                      return o.device != nullptr && o.family <= Diag &&
                             (o.imagePath == nullptr || o.agentPath != nullptr) &&
                             (o.mode == AgentNone || (o.mode >= AgentUpdate && o.mode <= AgentErase)) &&
                             (o.verbosity == 1 || o.verbosity == 2);
                  });
    return 0;
}
