// pellinor2's command line from arbitrary words, with a few real command files to name (under
// /tmp/kvfuzz-pellinor2/: rows.bin, vddq.bin, mac.bin, short.bin): an accepted one holds only checked
// commands, and a MAC address or VDDQ command only when -e was given.
#include <cstdio>

#include "fuzz_args.h"
#include "fuzz_fixtures.h"
#include "kv/status.h"
#include "pellinor2.h"

namespace {

void writeWords(const char* path, std::initializer_list<uint32_t> words)
{
    if (FILE* f = std::fopen(path, "wb")) {
        for (uint32_t w : words) {
            const uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
            std::fwrite(bytes, 1, 4, f);
        }
        std::fclose(f);
    }
}

void makeFixtures()
{
    if (!fuzzFixtureFolder("/tmp/kvfuzz-pellinor2")) {
        return;
    }
    writeWords("/tmp/kvfuzz-pellinor2/rows.bin", {6, 5, 0, 20, 1, 2});
    writeWords("/tmp/kvfuzz-pellinor2/vddq.bin", {5, 4, 0, 1, 100});
    writeWords("/tmp/kvfuzz-pellinor2/mac.bin", {5, 2, 1, 0, 0});
    writeWords("/tmp/kvfuzz-pellinor2/short.bin", {3, 1, 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    makeFixtures();
    static RblToolOptions options;
    rblToolDefaultOptions(&options);
    fuzzParseArgs("pellinor2", data, size, &options, rblToolParseOptions,
                  {StatusCommandLine, StatusBadArgument, StatusFileOpen}, [](const RblToolOptions& o) {
                      if (o.device == nullptr) {
                          return false;
                      }
                      for (const RblCommand& command : o.files) {
                          const uint32_t code = command.words.size() >= 4 ? command.words[1] : 0;
                          if (command.words.size() < 4 || command.words[0] != command.words.size() || code < 1 ||
                              code > 6 || ((code == 2 || code == 4) && (o.flags & RblOptFiles) == 0)) {
                              return false;
                          }
                      }
                      return true;
                  });
    return 0;
}
