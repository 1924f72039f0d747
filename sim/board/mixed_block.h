// How the stand-in board carries out an ordered mixed block: alternating runs of writes and reads,
// starting with writes. Shared by the MDIO service and the fuzzer of the plug-in's queue.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"

namespace boardsim {

// Runs the block with the given accessors; the values read, in order, go to values. Returns 0, or -22
// when the lists do not fit each other or the runs (nothing after the misfit is carried out).
int runMixedBlock(const MDIO_Mixed_Param& arg, uint32_t (*readOne)(uint32_t), void (*writeOne)(uint32_t, uint32_t),
                  std::vector<uint32_t>& values);

}  // namespace boardsim
