// The model's state-file parser: whatever the text, Chip::fromText either takes it whole, and then
// the text toText writes reads back to the same chip, or it leaves the chip as it was and gives a
// one-line reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_chip.h"
#include "kvsim/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    if (size > 0) {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    kvsim::Chip chip = factoryChip();
    std::string error;
    if (!chip.fromText(text, &error)) {
        if (!sameState(chip, factoryChip()) || error.empty() || error.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    std::string written = chip.toText();
    kvsim::Chip again = factoryChip();
    if (!again.fromText(written, &error) || again.toText() != written) {
        std::abort();
    }
    return 0;
}
