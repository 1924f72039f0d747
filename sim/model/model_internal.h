// What the model's source files share with each other and with nobody else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvsim/model.h"

namespace kvsim {

// The dword at a 4-aligned offset below ConfigSpaceSize; configuration space is little-endian.
inline uint32_t configDword(const std::array<uint8_t, ConfigSpaceSize>& config, uint32_t offset)
{
    return static_cast<uint32_t>(config[offset]) | static_cast<uint32_t>(config[offset + 1]) << 8 |
           static_cast<uint32_t>(config[offset + 2]) << 16 |
           static_cast<uint32_t>(config[offset + 3]) << 24;
}

// Hex digits without a prefix, 1 to maxDigits of them (at most 8): the numbers of the state file and
// of register filters in knobs.
bool parseHexDigits(std::string_view text, size_t maxDigits, uint32_t* value);

// KVSIM_STATE with the symbolic links at its end followed, also to a state not made yet; false (errno
// set) for a loop of links. chipFilesPath: the name every file of the chip is made from (the loaded
// chip's, else KVSIM_STATE's resolved now), empty without KVSIM_STATE.
bool resolveStatePath(const std::string& given, std::string* resolved);
std::string chipFilesPath();

// The state journal beside the state file that KVSIM_STATE's links lead to (state_journal.cpp): the
// words a killed process must not lose are appended there as they change, and its file is the state's
// lock. journalLock opens it and waits for the lock (before the state is read), saying once on stderr
// that it waits; journalStart applies it over the loaded chip unless
// the chip starts from the factory (Chip::applyJournal) and writes that chip's changes through;
// journalKeepHold, before the write-back, makes sure the journal at the path is still the one held
// (a person may have removed it meanwhile) and ends the process when another stands there;
// journalClear empties it once the state is written back; journalClose lets the lock go.
// Reads what is left of an open file (from its position) onto *text; false (errno set) on an error.
bool readAll(int fd, std::string* text);
void journalLock(const std::string& statePath);
void journalStart(Chip& chip, bool apply);
void journalKeepHold();
void journalClear();
void journalClose();
// Appends the present value of a register or space word of the process-wide chip (nothing for any
// other chip, or without KVSIM_STATE).
void writeThroughRegister(const Chip& chip, uint32_t address);
void writeThroughSpace(const Chip& chip, std::string_view space, uint32_t address);

// Gives a chip the factory contents: configuration space, register values and units.
void applyFactoryState(Chip& chip);

// Behaviour units, one attach function per kind; applyFactoryState calls them in order.
void attachMsmWindows(Chip& chip);   // 0x4400-0x4408 and 0xB004-0xB00C
void attachNwlMailbox(Chip& chip);   // 0x1100-0x1108
void attachMacFwBuffer(Chip& chip);  // 0x324, 0x330

// Moments kept in a space as microseconds of the monotonic clock, low word at address, high word at
// address + 4 (0: none). sooner: whether a stamp lies less than interval before now.
uint64_t monotonicUs();
uint64_t stampAt(const Chip& chip, std::string_view space, uint32_t address);
void setStamp(Chip& chip, std::string_view space, uint32_t address, uint64_t microseconds);
bool sooner(uint64_t stamp, uint64_t now, uint64_t interval);

// The DMA engine's view of host memory (setDmaResolver's, or the revevo driver's regions); forget lets
// go of the regions mapped so far, as they may have been freed.
uint8_t* dmaMemory(uint64_t busAddress, uint64_t length);
void dmaMemoryForget();

// The process-wide trace file. openTrace returns false (errno set) when the file cannot be opened;
// a trace that this process could not write to before stays closed (true: nothing is wrong to say).
bool openTrace(const char* path);
void closeTrace();
// Writes one line (a newline is added) and flushes it, so processes appending in turn interleave
// whole lines.
void writeTraceLine(std::string line);

}  // namespace kvsim
