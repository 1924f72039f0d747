// The model's state journal: whatever the text, Chip::applyJournal either takes every whole line, and
// then applying it again changes nothing (each line gives a word's value, the last one wins) and the
// state still reads back from its own text, or it leaves the chip as it was and gives a one-line
// reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvsim/model.h"

namespace {

kvsim::Chip& factoryChip()
{
    static kvsim::Chip chip;
    return chip;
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
    if (!chip.applyJournal(text, &error)) {
        if (chip.toText() != factoryChip().toText() || error.empty() || error.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    const std::string once = chip.toText();
    if (!chip.applyJournal(text, &error) || chip.toText() != once) {
        std::abort();
    }
    kvsim::Chip again = factoryChip();
    if (!again.fromText(once, &error) || again.toText() != once) {
        std::abort();
    }
    return 0;
}
