// The software model of the KVC601 that the stand-in plug-ins and kvsim drive.
//
// One Chip: MAC register space as plain storage with behaviour units attached to address ranges,
// the PCI configuration space, named memory spaces off the bus (the MSM register files, ...), knobs
// (settings and faults kept with the state) and a trace of every bus access and decoded event. Later subsystems (PHY, firmware memory, eFuses, flash, ...) add
// their storage and units here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvsim {

class Chip;

// A behaviour attached to a range of MAC addresses: bus reads and writes inside the range go to it
// instead of plain storage. A unit keeps whatever must outlive the process in the chip's storage or
// knobs, never in its own members.
class Unit {
public:
    virtual ~Unit() = default;
    virtual uint32_t read(Chip& chip, uint32_t address) = 0;
    virtual void write(Chip& chip, uint32_t address, uint32_t value) = 0;
};

constexpr size_t ConfigSpaceSize = 4096;

class Chip {
public:
    Chip();   // factory state with the factory units attached

    // Bus accesses: dispatched to the unit covering the address, else plain storage; traced as
    // "rd AAAAAAAA VVVVVVVV" and "wr AAAAAAAA VVVVVVVV".
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);

    // Plain storage, untraced and never dispatched: for units, kvsim and the factory set-up.
    uint32_t peek(uint32_t address) const;
    void poke(uint32_t address, uint32_t value);

    // PCI configuration space, one dword at a 4-byte aligned offset below 4096; traced as
    // "cfg.rd OOO VVVVVVVV" and "cfg.wr OOO MMMMMMMM VVVVVVVV" (only the bits in mask change).
    uint32_t configRead(uint32_t offset);
    void configWrite(uint32_t offset, uint32_t mask, uint32_t value);
    std::array<uint8_t, ConfigSpaceSize>& configSpace() { return config_; }

    // Attaches a unit to MAC addresses first..last (inclusive); a later unit wins where ranges overlap.
    void attach(uint32_t first, uint32_t last, std::shared_ptr<Unit> unit);

    // Knobs: named settings and faults ("fail.HW_OpenAdapter", "tcp.servers", ...) kept in the state.
    // A name follows isKnobName (setKnob ignores any other); setKnob drops line breaks from the value
    // so that the state file stays one knob per line.
    std::string knob(std::string_view name, std::string_view fallback = {}) const;
    bool hasKnob(std::string_view name) const;
    uint64_t knobNumber(std::string_view name, uint64_t fallback) const;   // decimal or 0x hex
    void setKnob(std::string_view name, std::string_view value);          // empty value removes it
    const std::map<std::string, std::string, std::less<>>& knobs() const { return knobs_; }

    // Trace lines, one per call, written to the process-wide trace that model() opens from
    // KVSIM_TRACE (any Chip writes there while it is open; nothing is written otherwise).
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "ev UNIT text": a decoded event (semaphore taken, MDIO frame, ...).
    void event(const char* unit, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // "VIOLATION UNIT text": the chip was driven against its protocol.
    void violation(const char* unit, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The whole state as text, and back: registers, configuration space, spaces and knobs (units stay as
    // attached). fromText keeps the chip unchanged on an error and then says why in *error
    // ("line N: ...").
    std::string toText() const;
    bool fromText(const std::string& text, std::string* error);
    // The state journal's lines over the chip, in order: "reg AAAAAAAA VVVVVVVV" and "mem SPACE
    // AAAAAAAA VVVVVVVV", each ended by a newline (a last line without one is ignored: it was cut
    // short). A line of any other form leaves the chip unchanged and says why in *error ("line N: ...").
    bool applyJournal(std::string_view text, std::string* error);

    // Registers that hold a value other than 0, in address order (for kvsim dumps).
    const std::map<uint32_t, uint32_t>& registers() const { return registers_; }

    // Named memory spaces beside the MAC register space: the register files behind the MSM windows
    // ("msm", "ncsimsm"), and whatever else a unit keeps off the bus (PHY MMDs, firmware memory,
    // eFuses). A space holds 32-bit words at 32-bit addresses, 0 until written, and is saved with
    // the state. Plain storage: untraced, never dispatched; the unit that owns a space traces what
    // it does with it. A name follows isSpaceName (spaceWrite ignores any other).
    using Space = std::map<uint32_t, uint32_t>;
    uint32_t spaceRead(std::string_view space, uint32_t address) const;
    void spaceWrite(std::string_view space, uint32_t address, uint32_t value);
    // Spaces with a word other than 0, by name; only words other than 0 are listed.
    const std::map<std::string, Space, std::less<>>& spaces() const { return spaces_; }

private:
    struct Attachment {
        uint32_t first;
        uint32_t last;
        std::shared_ptr<Unit> unit;
    };
    Unit* unitAt(uint32_t address) const;

    std::map<uint32_t, uint32_t> registers_;
    std::array<uint8_t, ConfigSpaceSize> config_{};
    std::map<std::string, std::string, std::less<>> knobs_;
    std::map<std::string, Space, std::less<>> spaces_;
    std::vector<Attachment> units_;
};

// Decimal or 0x hex, no sign or spaces, at most 64 bits: the number syntax of knobs and kvsim.
bool parseNumber(std::string_view text, uint64_t* value);
// A knob name: at least one printable character, none of them a space or '='.
bool isKnobName(std::string_view name);
// A space name: 1 to 32 letters, digits, '_' or '-' (no '.', so kvsim's SPACE.ADDRESS stays plain).
bool isSpaceName(std::string_view name);

// The process-wide chip. The first call loads the file named by KVSIM_STATE, holding an exclusive
// lock until release() (on its journal "<state>.journal", which is never replaced; <state> is
// KVSIM_STATE with the symbolic links at its end followed, and names every file of the chip), or starts
// from the factory state when KVSIM_STATE is unset; it also opens KVSIM_TRACE for appending. A state
// file that does not parse, or a state or trace file that cannot be opened, ends the process with
// status 3 and a one-line message on stderr: a broken state is never replaced silently.
Chip& model();
// Writes the state back to KVSIM_STATE, closes the trace and drops the lock; the next model()
// loads again. Harmless when nothing is loaded. Runs at process exit too. False when the state could
// not be written back (said on stderr): the file then holds the state as loaded, whole, and the
// journal what had to outlive the process.
bool release();
// Starts the process-wide chip afresh from the factory state (kvsim init) and writes it back at once,
// then empties the journal and erases the flash array. Takes the lock like model() but never parses
// the old state, so a corrupt state file can be reset. False (said on stderr) when the factory state
// could not be written: the chip is then unloaded, and the old state, its journal and the flash stay
// as they were.
bool resetToFactory();

// Says on stderr that the plug-in file just loaded drives this model and no hardware, so that a
// copied build folder can never pass the model off as a bench device. Each stand-in calls it once
// per load.
void announceStandIn(const char* pluginFile);

// Host memory as the DMA engine reaches it: the bytes at a bus address, length bytes of them in one
// region, or null. By default the stand-in revevo driver's regions; a program that hands the engine
// memory of its own (a benchmark, a unit test) sets a resolver of its own (null: the default again).
using DmaResolver = uint8_t* (*)(uint64_t busAddress, uint64_t length);
void setDmaResolver(DmaResolver resolver);

// The clock by which the units judge how long ago something happened (a gate that must settle, a
// step of the power ramp): microseconds of the monotonic clock, unless a unit test puts a clock of
// its own in place (null: the real one again), so that a case that hangs on a moment steps time
// instead of racing it.
using ModelClock = uint64_t (*)();
void setModelClock(ModelClock clock);

// What the boot ROM and the firmware received from the host since the last reset: the image, or the
// Init-Time Instructions.
std::vector<uint8_t> bootReceived(bool iti);

}  // namespace kvsim
