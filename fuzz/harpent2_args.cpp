// harpent2's command line from arbitrary words, with a few real configuration files to name (good.mem,
// other.mem, same.mem, good.mask, bad.mem: a word naming one becomes its path in the run's own folder):
// an accepted one names ".mem" files or one ".mask" file, never both, and an ECC slot 0-3 or the
// automatic choice.
#include <string>

#include "fuzz_args.h"
#include "fuzz_fixtures.h"
#include "harpent2.h"
#include "kv/status.h"

namespace {

std::string goodMask()
{
    std::string mask;
    for (int i = 0; i < 192; ++i) {
        mask += i == 50 ? "0x3 0xF\n" : "0 0\n";
    }
    return mask;
}

const FuzzFixtures& fixtures()
{
    static const FuzzFixtures made("harpent2", {{"good.mem", "@00000020\n01 00 00 00\n"},
                                                {"other.mem", "@00000040\n00 00 00 80\n00 01 00 00\n"},
                                                {"same.mem", "@00000020\nFF 00 00 00\n"},
                                                {"bad.mem", "@00000191\n01 00 00 00\n02 00 00 00\n"},
                                                {"good.mask", goodMask()}});
    return made;
}

}  // namespace

// The fixtures are made before the first input, while standard error is still open.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixtures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HarpentOptions options;
    harpentDefaultOptions(&options);
    fuzzParseArgs("harpent2", data, size, &options, harpentParseOptions,
                  {StatusCommandLine, StatusBadArgument, StatusFileOpen}, [](const HarpentOptions& o) {
                      return o.device != nullptr && o.memGiven != o.maskGiven && o.eccSlot >= HarpentEccAuto &&
                             o.eccSlot <= 3 && (o.flags & HarpentHelp) == 0;
                  },
                  &fixtures());
    return 0;
}
