// A recording fake of the twelve register access primitives, linked instead of the real ones so a
// test sees exactly which primitive an accessor called, with which address, mask, shift and value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PrimitiveCall {
    std::string primitive;   // "macBitWrite", "msmRegRead", "ncsiMsmBitRead", ...
    uint32_t address = 0;
    uint32_t mask = 0;       // field forms only
    uint32_t shift = 0;      // field forms only
    uint32_t value = 0;      // write forms only
    bool operator==(const PrimitiveCall&) const = default;
};

// The calls since the last clearPrimitiveCalls(), in order.
std::vector<PrimitiveCall>& primitiveCalls();
void clearPrimitiveCalls();
// What every fake read returns (the register value before masking and shifting for the field reads).
void setFakeReadValue(uint32_t value);
