// simbrel2's command line from arbitrary words: it is accepted, refused with 1 or 61, or shows the
// help; an accepted dump always ends (a step above 0, an index that never wraps).
#include "fuzz_args.h"
#include "kv/status.h"
#include "simbrel2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SimbrelOptions options = simbrelDefaultOptions();
    fuzzParseArgs("simbrel2", data, size, &options, simbrelParseOptions, {StatusCommandLine, StatusBadArgument},
                  [](const SimbrelOptions& o) {
                      if (o.step == 0) {
                          return false;
                      }
                      const uint64_t entries = (uint64_t{o.size} + o.step - 1) / o.step;
                      return entries * o.step <= 0xFFFFFFFFull && o.device != nullptr;
                  });
    return 0;
}
