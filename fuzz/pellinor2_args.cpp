// pellinor2's command line from arbitrary words, with a few real command files to name (rows.bin,
// vddq.bin, mac.bin, short.bin: a word naming one becomes its path in the run's own folder): an accepted
// one holds only checked commands, and a MAC address or VDDQ command only when -e was given.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "fuzz_args.h"
#include "fuzz_fixtures.h"
#include "kv/status.h"
#include "pellinor2.h"

namespace {

// A command file's bytes: 32-bit little-endian words.
std::string words(std::initializer_list<uint32_t> values)
{
    std::string bytes;
    for (uint32_t w : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((w >> shift) & 0xFF));
        }
    }
    return bytes;
}

const FuzzFixtures& fixtures()
{
    static const FuzzFixtures made("pellinor2", {{"rows.bin", words({6, 5, 0, 20, 1, 2})},
                                                 {"vddq.bin", words({5, 4, 0, 1, 100})},
                                                 {"mac.bin", words({5, 2, 1, 0, 0})},
                                                 {"short.bin", words({3, 1, 0})}});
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
                  },
                  &fixtures());
    return 0;
}
