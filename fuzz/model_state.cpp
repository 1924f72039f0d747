// The model's state-file parser: whatever the text, Chip::fromText either takes it whole, and then
// the text toText writes reads back to the same chip, or it leaves the chip as it was and gives a
// one-line reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvsim/model.h"

namespace {

// The factory chip is built once and copied for each input: building it is most of an input's time.
kvsim::Chip& factoryChip()
{
    static kvsim::Chip chip;
    return chip;
}

// Everything toText writes, compared without writing it.
bool sameState(kvsim::Chip& a, kvsim::Chip& b)
{
    return a.registers() == b.registers() && a.configSpace() == b.configSpace() && a.knobs() == b.knobs() &&
           a.spaces() == b.spaces();
}

}  // namespace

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
