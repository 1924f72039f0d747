// SHA-256 for the model's own checks (the boot ROM's image hash, kvsim's digests of received data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvsim {

std::array<uint8_t, 32> sha256(const uint8_t* data, size_t length);

}  // namespace kvsim
