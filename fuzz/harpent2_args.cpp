// harpent2's command line from arbitrary words, with a few real configuration files to name (under
// /tmp/kvfuzz-harpent2/: good.mem, other.mem, same.mem, good.mask, bad.mem): an accepted one names
// ".mem" files or one ".mask" file, never both, and an ECC slot 0-3 or the automatic choice.
#include <cstdio>
#include <string>

#include "fuzz_args.h"
#include "fuzz_fixtures.h"
#include "harpent2.h"
#include "kv/status.h"

namespace {

void writeFile(const char* path, const char* text)
{
    if (FILE* f = std::fopen(path, "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

void makeFixtures()
{
    if (!fuzzFixtureFolder("/tmp/kvfuzz-harpent2")) {
        return;
    }
    writeFile("/tmp/kvfuzz-harpent2/good.mem", "@00000020\n01 00 00 00\n");
    writeFile("/tmp/kvfuzz-harpent2/other.mem", "@00000040\n00 00 00 80\n00 01 00 00\n");
    writeFile("/tmp/kvfuzz-harpent2/same.mem", "@00000020\nFF 00 00 00\n");
    writeFile("/tmp/kvfuzz-harpent2/bad.mem", "@00000191\n01 00 00 00\n02 00 00 00\n");
    std::string mask;
    for (int i = 0; i < 192; ++i) {
        mask += i == 50 ? "0x3 0xF\n" : "0 0\n";
    }
    writeFile("/tmp/kvfuzz-harpent2/good.mask", mask.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    makeFixtures();
    static HarpentOptions options;
    harpentDefaultOptions(&options);
    fuzzParseArgs("harpent2", data, size, &options, harpentParseOptions,
                  {StatusCommandLine, StatusBadArgument, StatusFileOpen}, [](const HarpentOptions& o) {
                      return o.device != nullptr && o.memGiven != o.maskGiven && o.eccSlot >= HarpentEccAuto &&
                             o.eccSlot <= 3 && (o.flags & HarpentHelp) == 0;
                  });
    return 0;
}
