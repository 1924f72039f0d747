// dravex2's command line from arbitrary words: it is accepted, refused with 1, or shows the help.
#include "dravex2.h"
#include "fuzz_args.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetToolOptions options = resetToolDefaultOptions();
    fuzzParseArgs("dravex2", data, size, &options, resetToolParseOptions, {StatusCommandLine},
                  [](const ResetToolOptions& o) {
                      return o.device != nullptr && (o.verbosity == 1 || o.verbosity == 2);
                  });
    return 0;
}
