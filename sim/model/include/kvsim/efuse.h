// The model's eFuse array: 192 one-time-programmable dwords kept in the memory space "fuse" by dword
// index, so that kvsim and the tests reach fuse dword 5 as fuse.5 and a burn outlives the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvsim {

constexpr std::string_view FuseSpace = "fuse";
constexpr uint32_t FuseDwords = 192;

}  // namespace kvsim
