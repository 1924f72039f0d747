// The factory chip and a state comparison, for the targets whose inputs start from the chip as the
// factory made it.
#pragma once

#include "kvsim/model.h"

// Built once, as building it is most of an input's time; a target copies it or compares with it.
inline kvsim::Chip& factoryChip()
{
    static kvsim::Chip chip;
    return chip;
}

// Everything toText writes, compared without writing it: the factory state's text is some 850 lines,
// and writing it for a comparison costs more than the rest of an input.
inline bool sameState(kvsim::Chip& a, kvsim::Chip& b)
{
    return a.registers() == b.registers() && a.configSpace() == b.configSpace() && a.knobs() == b.knobs() &&
           a.spaces() == b.spaces();
}
