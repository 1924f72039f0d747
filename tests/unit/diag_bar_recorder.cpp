/*
 * Replaces BAR access in the test build with an in-memory register file and logs every load and
 * store for tests to compare against. Registers are 32-bit words in a map keyed by address, and an
 * address that was never set reads as zero. A narrow access is served from the dword that holds
 * it, and a 64-bit access uses two consecutive dwords. A register can be marked busy so that
 * chosen bits read as set for a counted number of reads, and stores never set those bits. Tests
 * call reset before use; set and get touch the words without logging.
 */
#include "diag_bar_recorder.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "diag_internal.h"

namespace {

// Busy-bit schedule of one register: the first `after` reads show the plain word, the next `reads`
// reads OR in `bits` (Forever never counts down), and later reads are plain again.
struct Busy {
    uint32_t bits;
    uint32_t reads;
    uint32_t after;
};

std::vector<BarAccess> log;
std::map<uint32_t, uint32_t> words;
std::map<uint32_t, Busy> busyBits;

// Each call uses up one step of the register's busy schedule. For example, with busy(a, 0x1, 2, 1)
// the first read is plain, the second and third show bit 0, and the fourth is plain.
uint32_t readWord(uint32_t address)
{
    uint32_t value = words[address];
    auto it = busyBits.find(address);
    if (it != busyBits.end() && it->second.after > 0) {
        --it->second.after;
    } else if (it != busyBits.end() && it->second.reads > 0) {
        value |= it->second.bits;
        if (it->second.reads != recorder::Forever) {
            --it->second.reads;
        }
    }
    return value;
}

void writeWord(uint32_t address, uint32_t value)
{
    auto it = busyBits.find(address);
    // Busy bits are cleared from the stored value, so writing 0xFF to a register with busy bits
    // 0x1 stores 0xFE.
    words[address] = it != busyBits.end() ? value & ~it->second.bits : value;
}

// Narrow and wide accesses are served from the dwords that hold them (aligned ones only here).
uint64_t load(const BarMapping* bar, uint32_t address, unsigned width)
{
    uint64_t value = 0;
    if (width == 8) {
        // Two readWord calls, so a 64-bit load uses up two busy steps, one for each dword.
        value = readWord(address) | static_cast<uint64_t>(readWord(address + 4)) << 32;
    } else {
        // For example, a 1-byte load at 0x103 has shift 24 and mask 0xFF and returns byte 3 of the
        // dword at 0x100.
        const uint32_t shift = (address & 3) * 8;
        const uint64_t mask = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
        value = (readWord(address & ~3u) >> shift) & mask;
    }
    // The access is logged after the read, with the value the caller receives.
    log.push_back({'r', width, bar->index, address, value});
    return value;
}

void store(const BarMapping* bar, uint32_t address, unsigned width, uint64_t value)
{
    // The logged value is the caller's value, before any busy bits are masked off.
    log.push_back({'w', width, bar->index, address, value});
    if (width == 8) {
        writeWord(address, static_cast<uint32_t>(value));
        writeWord(address + 4, static_cast<uint32_t>(value >> 32));
        return;
    }
    const uint32_t shift = (address & 3) * 8;
    // The mask is shifted into the lane for narrow widths. For example, a 2-byte store at 0x102
    // has shift 16 and mask 0xFFFF0000.
    const uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1) << shift;
    const uint32_t dword = address & ~3u;
    // This is a read-modify-write on words directly, not through readWord, so it does not use up
    // any busy read.
    writeWord(dword, (words[dword] & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask));
}

}  // namespace

// Width is printed in bits. For example, rd(0x10, 5) prints as "r32 bar0 0x10 0x5".
std::string describe(const BarAccess& a)
{
    char text[80];
    std::snprintf(text, sizeof text, "%c%u bar%u 0x%X 0x%llX", a.op, a.width * 8, a.bar, a.address,
                  static_cast<unsigned long long>(a.value));
    return text;
}

// Google Test finds this by argument lookup and uses it to print a BarAccess in failure messages.
void PrintTo(const BarAccess& access, std::ostream* os)
{
    *os << describe(access);
}

namespace recorder {

void reset()
{
    log.clear();
    words.clear();
    busyBits.clear();
}

// Returns the live log, so later accesses extend the vector the caller holds.
const std::vector<BarAccess>& accesses()
{
    return log;
}

// Register words and busy schedules are kept, so a test can set up state and then check only the
// accesses that follow.
void clearAccesses()
{
    log.clear();
}

// This bypasses both the log and busy masking.
void set(uint32_t address, uint32_t value)
{
    words[address] = value;
}

uint32_t get(uint32_t address)
{
    return words[address];
}

// This replaces any earlier schedule for the same address.
void busy(uint32_t address, uint32_t bits, uint32_t reads, uint32_t after)
{
    busyBits[address] = {bits, reads, after};
}

}  // namespace recorder

// The 8 to 64-bit entry points all go through load or store, so every width is logged the same
// way. `bar` must be non-null because its index is logged.
uint8_t barLoad8(const BarMapping* bar, uint32_t address)
{
    return static_cast<uint8_t>(load(bar, address, 1));
}

uint16_t barLoad16(const BarMapping* bar, uint32_t address)
{
    return static_cast<uint16_t>(load(bar, address, 2));
}

uint32_t barLoad32(const BarMapping* bar, uint32_t address)
{
    return static_cast<uint32_t>(load(bar, address, 4));
}

uint64_t barLoad64(const BarMapping* bar, uint32_t address)
{
    return load(bar, address, 8);
}

void barStore8(const BarMapping* bar, uint32_t address, uint8_t value)
{
    store(bar, address, 1, value);
}

void barStore16(const BarMapping* bar, uint32_t address, uint16_t value)
{
    store(bar, address, 2, value);
}

void barStore32(const BarMapping* bar, uint32_t address, uint32_t value)
{
    store(bar, address, 4, value);
}

void barStore64(const BarMapping* bar, uint32_t address, uint64_t value)
{
    store(bar, address, 8, value);
}
