// galvori2's command line from arbitrary words: an accepted one names a range inside the 192 dwords
// (start + count in 64 bits) and a known format.
#include "fuzz_args.h"
#include "galvori2.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GalvoriOptions options = galvoriDefaultOptions();
    fuzzParseArgs("galvori2", data, size, &options, galvoriParseOptions, {StatusCommandLine, StatusBadArgument},
                  [](const GalvoriOptions& o) {
                      return o.device != nullptr && o.start < EfuseDwords &&
                             uint64_t{o.start} + o.count <= EfuseDwords && o.format >= FormatList &&
                             o.format <= FormatStructured;
                  });
    return 0;
}
