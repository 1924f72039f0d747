// The model's state journal: whatever the text, Chip::applyJournal either takes every whole line, and
// then applying it again changes nothing (each line gives a word's value, the last one wins) and the
// state still reads back from its own text, or it leaves the chip as it was and gives a one-line
// reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_chip.h"
#include "fuzz_quarantine.h"
#include "kvsim/model.h"

namespace {

// The factory state's some 850 entries make a copy of the chip, its text and its reading the costly
// parts of an input. So one chip takes the journals, and it is set back to the factory state only
// after a journal changed it; and one more chip takes the text read back, which replaces its whole
// state.
kvsim::Chip& journalChip()
{
    static kvsim::Chip chip = factoryChip();
    return chip;
}

kvsim::Chip& readBackChip()
{
    static kvsim::Chip chip = factoryChip();
    return chip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    if (size > 0) {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    kvsim::Chip& chip = journalChip();
    std::string error;
    if (!chip.applyJournal(text, &error)) {
        if (!sameState(chip, factoryChip()) || error.empty() || error.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    // The state read back from its own text is the state; applying the journal again keeps it.
    kvsim::Chip& again = readBackChip();
    if (!again.fromText(chip.toText(), &error) || !sameState(again, chip)) {
        std::abort();
    }
    if (!chip.applyJournal(text, &error) || !sameState(chip, again)) {
        std::abort();
    }
    if (!sameState(chip, factoryChip())) {
        chip = factoryChip();
    }
    return 0;
}
