// yarrowin2's command line from arbitrary words: an accepted one has a lane of 0-3 and a stat
// length of 1-32768.
#include "fuzz_args.h"
#include "kv/status.h"
#include "yarrowin2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EyeToolOptions options = eyeToolDefaultOptions();
    fuzzParseArgs("yarrowin2", data, size, &options, eyeToolParseOptions,
                  {StatusCommandLine, StatusBadArgument, StatusInvalidChoice}, [](const EyeToolOptions& o) {
                      return o.lane <= 3 && o.statLength >= 1 && o.statLength <= 32768 && o.device != nullptr;
                  });
    return 0;
}
