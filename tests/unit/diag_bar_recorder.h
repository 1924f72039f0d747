// The BAR access of brisklinkPCI's recorded test build: every load and store is noted in order and
// served by a small register file of 32-bit words instead of the mapping, so that a test sees exactly
// which accesses the plug-in made. A register can show busy bits for a number of reads; such bits are
// read-only, as a hardware status bit is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BarAccess {
    char op;         // 'r' or 'w'
    unsigned width;  // bytes
    uint32_t bar;
    uint32_t address;
    uint64_t value;

    bool operator==(const BarAccess& other) const = default;
};

std::string describe(const BarAccess& access);
void PrintTo(const BarAccess& access, std::ostream* os);

namespace recorder {

constexpr uint32_t Forever = 0xFFFFFFFF;

void reset();
const std::vector<BarAccess>& accesses();
void clearAccesses();
void set(uint32_t address, uint32_t value);
uint32_t get(uint32_t address);
// After `after` reads that do not, the next `reads` reads of the register (Forever: all) show `bits`
// set; writes never set them.
void busy(uint32_t address, uint32_t bits, uint32_t reads, uint32_t after = 0);

}  // namespace recorder

// Short forms for expected accesses of BAR 0.
inline BarAccess rd(uint32_t address, uint32_t value)
{
    return {'r', 4, 0, address, value};
}

inline BarAccess wr(uint32_t address, uint32_t value)
{
    return {'w', 4, 0, address, value};
}
