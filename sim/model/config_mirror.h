// The configuration header mirrored into MAC space.
#pragma once

#include "kvsim/model.h"

namespace kvsim {

// MAC 0x16000-0x160FF: dword n of the configuration space at 0x16000 + n, read and written through.
void attachConfigMirror(Chip& chip);

}  // namespace kvsim
