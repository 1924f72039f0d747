// bektoril2's command line from arbitrary words: it is accepted, refused with 1, or shows the help.
#include "bektoril2.h"
#include "fuzz_args.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BektorilOptions options = bektorilDefaultOptions();
    fuzzParseArgs("bektoril2", data, size, &options, bektorilParseOptions, {StatusCommandLine},
                  [](const BektorilOptions& o) { return o.device != nullptr && o.family <= Diag; });
    return 0;
}
