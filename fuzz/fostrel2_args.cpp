// fostrel2's command line from arbitrary words: it is accepted, refused with 1 or 61, or shows the help.
#include "fostrel2.h"
#include "fuzz_args.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FwLogOptions options;   // the parser sets every field
    fuzzParseArgs("fostrel2", data, size, &options, fwLogParseOptions, {StatusCommandLine, StatusBadArgument},
                  [](const FwLogOptions& o) {
                      return o.device != nullptr && o.binary != nullptr &&
                             (o.input == nullptr || o.catalogue != nullptr);
                  });
    return 0;
}
