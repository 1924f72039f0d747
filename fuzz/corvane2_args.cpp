// corvane2's command line from arbitrary words: an accepted one names a device, a mode its speed
// supports and a tone only with mode 4 above 1G.
#include "corvane2.h"
#include "fuzz_args.h"
#include "kv/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestModeOptions options = phyTestModeDefaultOptions();
    fuzzParseArgs("corvane2", data, size, &options, phyTestModeParseOptions, {StatusCommandLine, StatusBadArgument},
                  [](const TestModeOptions& o) {
                      const bool modeFits = o.testMode >= 1 && o.testMode <= 7 &&
                                            (o.speed != Speed100M || o.testMode <= 3) &&
                                            (o.speed != Speed1G || o.testMode <= 4);
                      const bool toneFits =
                          o.tone == 0 || (o.tone <= 5 && o.testMode == 4 && o.speed >= Speed2G5);
                      return o.device != nullptr && o.speed >= Speed100M && o.speed <= Speed10G && modeFits &&
                             toneFits;
                  });
    return 0;
}
