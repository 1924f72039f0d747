// The boot ROM's maintenance mode: after a global reset with boot mode 2 the boot ROM fetches
// maintenance commands from the host through command-data requests and carries them out on the eFuse
// controller.
//
// Status word 0x33E4 (read-only): bit 31 maintenance mode, bits 30:16 the sequence of finished
// commands (15 bits, wrapping), bits 15:0 the state: 0 idle, 1 busy, 6 maintenance mode not supported,
// other values an error that stays until the next reset: 2 a malformed command, 3 a burn without full
// programming power (nothing burned), 4 an override MAC row whose check byte is wrong (nothing burned).
// Outside maintenance mode it reads 0.
//
// Command fetch: while idle the boot ROM asks for the head of the next command (0x80000000, 4 dwords);
// word 0 gives its length in dwords (4 to 4096) and the boot ROM asks for the rest (0x80000004, length
// - 4 dwords), then runs it, counts it in the sequence and asks for the next. A command is
// little-endian dwords: length, code, a word the boot ROM does not look at, then by code:
//   2 (MAC address, 5 dwords): the address in command bytes 14-19, burned into fuse bytes 128-133;
//   4 (VDDQ): pairs {value of the power register 0x3360, microseconds to wait (at most 10,000)},
//     written in order through the eFuse controller (its ramp checks apply);
//   5 (fuse rows): word 3 a row r, words 4 on burned into fuse dwords 34 + r on; a 6-dword command at
//     row 3 or 5 (an override MAC address) carries the address in bytes 16-21, their 7-bit check code
//     in byte 22 and 0 in byte 23, checked before anything is burned;
//   1, 3, 6: accepted, nothing happens to the fuses.
// A burn sets only the bits that are 1 in the command and still blank, and only with the programming
// power fully up (else a violation, state 3, nothing burned).
//
// Knobs: "boot.maintenance" = "unsupported" (state 6 from the start, no command fetched), "busy" (state
// 1 from the start), "busy@CODE" (a command of that code never finishes), "N" (error state N from the
// start), "N@CODE" (the first command of that code ends in error state N and does nothing);
// "boot.maintenance.sequence" = the sequence at entry (0; 0x7FFF wraps after one command);
// "boot.maintenance.late" = K: a command received whole is counted in the sequence at once but shows
// busy (state 1) for K status reads; the K-th carries it out (0: at once).
//
// Events: "ev boot maintenance entered (sequence 0xSSSS, state S)", "ev boot maintenance command C
// (N dwords) done, sequence 0xSSSS" or "... error S", and "... taken, sequence 0xSSSS" for a command
// taken late. Violation: "VIOLATION boot maintenance command C
// burns without full programming power (0x3360 = 0xVVVVVVVV)".
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot_internal.h"
#include "efuse_unit.h"
#include "kvsim/efuse.h"

namespace kvsim {

namespace {

constexpr const char* Space = "maintenance";
constexpr uint32_t StatusAddress = 0x33E4;
constexpr uint32_t CommandBase = 0x80000000;
constexpr uint32_t HeadDwords = 4;
constexpr uint32_t MaxDwords = 4096;
constexpr uint32_t MacRowBase = 34;        // fuse row r of a command of code 5 is dword 34 + r
constexpr uint32_t MacAddressByte = 128;   // code 2: fuse bytes 128-133
constexpr uint32_t MaxWaitUs = 10000;
constexpr uint32_t PowerRegister = 0x3360;

enum State : uint32_t { Idle = 0, Busy = 1, Malformed = 2, NoPower = 3, BadCheck = 4, Unsupported = 6 };

// Words of the space: the command received so far lies from CommandAt on.
enum Word : uint32_t { Active = 0, Sequence, StateWord, Received, FailUsed, LateReads, CommandAt = 0x100 };

uint32_t word(const Chip& chip, uint32_t w) { return chip.spaceRead(Space, w); }
void setWord(Chip& chip, uint32_t w, uint32_t v) { chip.spaceWrite(Space, w, v); }

// The two parts of "VALUE[@CODE]" of the knob; code 0 when there is none.
void knobParts(const Chip& chip, std::string* value, uint32_t* code)
{
    const std::string knob = chip.knob("boot.maintenance");
    const size_t at = knob.find('@');
    *value = knob.substr(0, at);
    *code = at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(knob.c_str() + at + 1, nullptr, 0));
}

void askForHead(Chip& chip)
{
    setWord(chip, Received, 0);
    bootRequestIssue(chip, CommandBase, HeadDwords);
}

// The override check code: check bit k is the parity of the data bits whose column has bit k set,
// bits 2 and 3 inverted.
uint32_t overrideCheck(uint64_t data)
{
    static const uint8_t Columns[57] = {
        0x4F, 0x4A, 0x52, 0x54, 0x57, 0x58, 0x5B, 0x5D, 0x23, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x31, 0x34,
        0x0E, 0x0B, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x62, 0x64, 0x67, 0x68, 0x6B, 0x6D, 0x70, 0x75,
        0x5E, 0x51, 0x4C, 0x49, 0x46, 0x45, 0x43, 0x3E, 0x3D, 0x3B, 0x38, 0x37, 0x32, 0x2F, 0x1F, 0x0D,
        0x07, 0x7F, 0x7C, 0x7A, 0x79, 0x76, 0x73, 0x6E, 0x61};
    uint32_t check = 0;
    for (int i = 0; i < 57; ++i) {
        if ((data >> i & 1u) != 0) {
            check ^= Columns[i];
        }
    }
    return check ^ 0x0C;
}

uint8_t byteOf(const std::vector<uint32_t>& command, uint32_t n) { return static_cast<uint8_t>(command[n / 4] >> (8 * (n % 4))); }

// Burns the 1 bits of the bytes into the fuse bytes from firstByte on; false (nothing burned) without
// full programming power.
bool burnBytes(Chip& chip, uint32_t code, uint32_t firstByte, const std::vector<uint8_t>& bytes)
{
    if (!efusePowerFull(chip)) {
        chip.violation("boot", "maintenance command %u burns without full programming power (0x3360 = 0x%08X)", code,
                       chip.peek(PowerRegister));
        return false;
    }
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        const uint32_t dword = (firstByte + i) / 4;
        const uint32_t shift = 8 * ((firstByte + i) % 4);
        const uint32_t fuses = chip.spaceRead(FuseSpace, dword);
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint32_t at = shift + bit;
            if ((bytes[i] >> bit & 1u) != 0 && (fuses >> at & 1u) == 0) {
                efuseBurnBit(chip, at << 8 | dword);
            }
        }
    }
    return true;
}

// Runs a whole command; returns the state it leaves.
uint32_t run(Chip& chip, const std::vector<uint32_t>& command)
{
    const uint32_t length = command[0];
    const uint32_t code = command[1];
    switch (code) {
    case 1:
    case 3:
    case 6:
        return Idle;
    case 2: {
        if (length != 5) {
            return Malformed;
        }
        std::vector<uint8_t> mac;
        for (uint32_t n = 14; n < 20; ++n) {
            mac.push_back(byteOf(command, n));
        }
        return burnBytes(chip, code, MacAddressByte, mac) ? Idle : NoPower;
    }
    case 4:
        if (length < 5 || length % 2 == 0) {
            return Malformed;
        }
        for (uint32_t i = 3; i + 1 < length; i += 2) {
            efusePowerWrite(chip, command[i]);
            std::this_thread::sleep_for(std::chrono::microseconds(command[i + 1] < MaxWaitUs ? command[i + 1] : MaxWaitUs));
        }
        return Idle;
    case 5: {
        const uint64_t first = uint64_t{MacRowBase} + command[3];
        if (length < 5 || first + (length - 4) > FuseDwords) {
            return Malformed;
        }
        if (length == 6 && (command[3] == 3 || command[3] == 5)) {
            uint64_t address = 0;
            for (uint32_t n = 0; n < 6; ++n) {
                address |= uint64_t{byteOf(command, 16 + n)} << (8 * n);
            }
            if (byteOf(command, 22) != overrideCheck(address) || byteOf(command, 23) != 0) {
                return BadCheck;
            }
        }
        std::vector<uint8_t> bytes;
        for (uint32_t n = 16; n < length * 4; ++n) {
            bytes.push_back(byteOf(command, n));
        }
        return burnBytes(chip, code, static_cast<uint32_t>(first * 4), bytes) ? Idle : NoPower;
    }
    default:
        return Malformed;
    }
}

// Carries out a command the sequence already counts, and leaves its state.
void complete(Chip& chip, const std::vector<uint32_t>& command)
{
    const uint32_t code = command.size() > 1 ? command[1] : 0;
    std::string knob;
    uint32_t knobCode = 0;
    knobParts(chip, &knob, &knobCode);
    uint32_t state = Malformed;
    if (knobCode != 0 && knobCode == code && word(chip, FailUsed) == 0) {
        setWord(chip, FailUsed, 1);
        state = static_cast<uint32_t>(std::strtoul(knob.c_str(), nullptr, 0));
    } else if (command.size() >= HeadDwords && command[0] == command.size()) {
        state = run(chip, command);
    }
    const uint32_t sequence = word(chip, Sequence);
    setWord(chip, StateWord, state);
    if (state == Idle) {
        chip.event("boot", "maintenance command %u (%zu dwords) done, sequence 0x%04X", code, command.size(), sequence);
        askForHead(chip);
    } else {
        chip.event("boot", "maintenance command %u (%zu dwords) error %u, sequence 0x%04X", code, command.size(), state,
                   sequence);
    }
}

std::vector<uint32_t> receivedCommand(const Chip& chip)
{
    std::vector<uint32_t> command(word(chip, Received));
    for (uint32_t i = 0; i < command.size(); ++i) {
        command[i] = word(chip, CommandAt + i);
    }
    return command;
}

// A command received whole: counted in the sequence, then carried out at once, or after the status
// reads the knob "boot.maintenance.late" gives (busy meanwhile).
void finish(Chip& chip, const std::vector<uint32_t>& command)
{
    const uint32_t code = command.size() > 1 ? command[1] : 0;
    std::string knob;
    uint32_t knobCode = 0;
    knobParts(chip, &knob, &knobCode);
    if (knob == "busy" && knobCode == code) {
        setWord(chip, StateWord, Busy);   // it never finishes
        return;
    }
    setWord(chip, Sequence, (word(chip, Sequence) + 1) & 0x7FFF);
    const uint64_t late = chip.knobNumber("boot.maintenance.late", 0);
    if (late != 0) {
        setWord(chip, StateWord, Busy);
        setWord(chip, LateReads, static_cast<uint32_t>(late < 0xFFFF ? late : 0xFFFF));
        chip.event("boot", "maintenance command %u (%zu dwords) taken, sequence 0x%04X", code, command.size(),
                   word(chip, Sequence));
        return;
    }
    complete(chip, command);
}

uint32_t status(const Chip& chip)
{
    if (word(chip, Active) == 0) {
        return 0;
    }
    return 1u << 31 | (word(chip, Sequence) & 0x7FFF) << 16 | (word(chip, StateWord) & 0xFFFF);
}

class StatusUnit : public Unit {
public:
    // A command taken late is carried out at the last status read it still owes: that read shows it
    // busy, the next one its outcome.
    uint32_t read(Chip& chip, uint32_t) override
    {
        const uint32_t value = status(chip);
        if (const uint32_t left = word(chip, LateReads); left != 0) {
            setWord(chip, LateReads, left - 1);
            if (left == 1) {
                complete(chip, receivedCommand(chip));
            }
        }
        return value;
    }
    void write(Chip&, uint32_t, uint32_t) override {}   // read-only
};

}  // namespace

void maintenanceEnter(Chip& chip)
{
    std::string knob;
    uint32_t code = 0;
    knobParts(chip, &knob, &code);
    setWord(chip, Active, 1);
    setWord(chip, Sequence, static_cast<uint32_t>(chip.knobNumber("boot.maintenance.sequence", 0)) & 0x7FFF);
    setWord(chip, FailUsed, 0);
    setWord(chip, LateReads, 0);
    uint32_t state = Idle;
    if (code == 0 && knob == "unsupported") {
        state = Unsupported;
    } else if (code == 0 && knob == "busy") {
        state = Busy;
    } else if (code == 0 && !knob.empty()) {
        state = static_cast<uint32_t>(std::strtoul(knob.c_str(), nullptr, 0));
    }
    setWord(chip, StateWord, state);
    chip.event("boot", "maintenance entered (sequence 0x%04X, state %u)", word(chip, Sequence), state);
    if (state == Idle) {
        askForHead(chip);
    }
}

void maintenanceLeave(Chip& chip)
{
    setWord(chip, Active, 0);
    setWord(chip, StateWord, 0);
    setWord(chip, Received, 0);
    setWord(chip, LateReads, 0);
}

void maintenanceReceived(Chip& chip, uint32_t offset, const std::vector<uint32_t>& dwords)
{
    const uint32_t at = (offset & 0x7FFFFu);
    if (word(chip, Active) == 0 || word(chip, StateWord) != Idle || at != word(chip, Received)) {
        return;   // not what the boot ROM asked for: it waits
    }
    for (uint32_t i = 0; i < dwords.size(); ++i) {
        setWord(chip, CommandAt + at + i, dwords[i]);
    }
    const uint32_t received = at + static_cast<uint32_t>(dwords.size());
    setWord(chip, Received, received);
    const uint32_t length = word(chip, CommandAt);
    if (received >= HeadDwords && length > received && length <= MaxDwords) {
        bootRequestIssue(chip, CommandBase + received, length - received);
        return;
    }
    finish(chip, receivedCommand(chip));
}

void attachMaintenanceStatus(Chip& chip) { chip.attach(StatusAddress, StatusAddress, std::make_shared<StatusUnit>()); }

}  // namespace kvsim
