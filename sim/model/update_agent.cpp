// The update agent: a firmware that the boot ROM boots from the host like the MAC firmware (its MAC
// firmware begins with the marker "UPDAGENT") and that rewrites the SPI flash for the host. The host
// talks to it through the input buffer 0x12000 (command, reserved, argument), the output buffer
// 0x13000-0x13048 (state, availability, error, chip id, ecid x3, flash size, active header, epoch,
// control, public-key hash x8) and the doorbell 0x0E00; it asks for the new image with the boot ROM's
// data requests (boot_rom.cpp serves the window and hands over what arrived).
//
// Commands: 2 UPDATE fetches the new image's security descriptor (0x400:0x200), erases the image's
// extent, writes everything after header 0 as it arrives (1024 dwords a request), then fetches header
// 0 (0:0x600) and writes it last, only when its hashes and the payload digests over the flash agree;
// 3 RECOVER rewrites the payloads that the flash's own header 1 names from the host and then copies
// header 1 over header 0; 4 REFLASH writes the argument's number of bytes from offset 0 in order;
// 5 ERASE erases the whole chip. Errors: 1 the image does not fit the flash, 2 verification failed,
// 3 no valid header 1, 4 a flash write failed, 5 a command not offered.
//
// Knobs: `agent.ready` reads of the state word before it shows ready (2; `never`), `agent.start.error`
// the error it comes up with, `agent.availability` (0x78), `agent.error` = K and `agent.hang` = K
// (fragment K of a command fails or is the last the agent ever takes; 0: the command itself),
// `agent.request` = `K@OFF:LEN` (hex dwords: an extra request before the K-th, its data ignored),
// `agent.input.clear` = K (the input buffer keeps what it held before the boot until the K-th read of
// the state word that shows ready; `never`: it is never cleared).
// Events: "ev agent started (availability 0xAA)", "ev agent ready[ with error N]", "ev agent command C
// argument 0xAAAAAAAA", "ev agent received N bytes at 0xPOSITION", "ev agent erase 0xAAAAAA N bytes",
// "ev agent program 0xAAAAAA N bytes", "ev agent header 0 committed", "ev agent header 0 restored from
// header 1", "ev agent hangs after fragment K", "ev agent command C done", "ev agent command C failed:
// error N", "ev agent input buffer cleared" (late, by `agent.input.clear`). Violation: a command rung in
// while the agent is not ready for one.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot_internal.h"
#include "kvsim/flash.h"
#include "sha256.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr const char* Space = "agent";
constexpr uint32_t InputBuffer = 0x12000;
constexpr uint32_t OutputBuffer = 0x13000;
constexpr uint32_t Header = 0x1800;
constexpr uint32_t Chunk = 1024;
constexpr uint32_t Never = 0xFFFFFFFF;

enum Word : uint32_t {
    Active = 0, Countdown, Command, Stage, Cursor, End, Received, Requests, Extra, InputLeft
};
enum StageKind : uint32_t { Idle = 0, Descriptor, Body, HeaderZero, Raw, Hung };
enum AgentError : uint32_t { TooLarge = 1, VerifyFailed = 2, NoBackup = 3, WriteFailed = 4, NotOffered = 5 };

// Output buffer words.
enum Out : uint32_t { State = 0, Availability, Error, ChipId, Ecid, FlashSize = 7, ActiveNcb, Epoch, Control, PkHash };

uint32_t word(const Chip& chip, Word w) { return chip.spaceRead(Space, w); }
void setWord(Chip& chip, Word w, uint32_t v) { chip.spaceWrite(Space, w, v); }
void setOut(Chip& chip, Out w, uint32_t v) { chip.poke(OutputBuffer + 4 * w, v); }

uint32_t u32At(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// A knob count: its number, Never for "never", fallback when unset.
uint32_t knobCount(const Chip& chip, const char* name, uint32_t fallback)
{
    if (chip.knob(name) == "never") {
        return Never;
    }
    return static_cast<uint32_t>(chip.knobNumber(name, fallback));
}

bool knobAt(const Chip& chip, const char* name, uint32_t k)
{
    return chip.hasKnob(name) && chip.knobNumber(name, Never) == k;
}

// How far an image reaches by its security descriptor (at sd): the end of its furthest payload, at
// least both headers, rounded up to whole dwords.
uint64_t imageEnd(const uint8_t* sd)
{
    uint64_t end = 2 * Header;
    const auto reach = [&end](uint64_t pointer, uint64_t length) {
        if (length != 0 && pointer + length > end) {
            end = pointer + length;
        }
    };
    reach(u32At(sd + 0x00), uint64_t{u32At(sd + 0x100)} + u32At(sd + 0x104));
    reach(u32At(sd + 0x04), uint64_t{u32At(sd + 0x108)} + u32At(sd + 0x10C));
    reach(u32At(sd + 0x08), u32At(sd + 0x110));
    reach(u32At(sd + 0x0C), u32At(sd + 0x114));
    reach(u32At(sd + 0x10), u32At(sd + 0x14));
    reach(u32At(sd + 0x18), u32At(sd + 0x1C));
    const uint32_t custom = u32At(sd + 0x24);
    reach(u32At(sd + 0x20), custom == 0 ? 0 : custom < 288 ? 288 : custom);
    return (end + 3) & ~uint64_t{3};
}

bool digestIs(const uint8_t* data, uint64_t length, const uint8_t* expected)
{
    const auto digest = sha256(data, static_cast<size_t>(length));
    return std::memcmp(digest.data(), expected, 32) == 0;
}

// A header whose NCB and descriptor hashes hold.
bool headerValid(const uint8_t* h)
{
    return digestIs(h + 0x20, 0x8E0, h) && digestIs(h + 0x1000, 0x800, h + 0xE0);
}

// The header's payload digests over the flash (size bytes of it).
bool payloadsMatch(const uint8_t* h, const uint8_t* flash, uint64_t size)
{
    const uint8_t* sd = h + 0x1000;
    struct Range {
        uint64_t pointer, length;
        uint32_t digest;
    };
    const uint32_t custom = u32At(sd + 0x24);
    const Range ranges[] = {
        {u32At(sd + 0x00), uint64_t{u32At(sd + 0x100)} + u32At(sd + 0x104), 0x120},
        {u32At(sd + 0x04), uint64_t{u32At(sd + 0x108)} + u32At(sd + 0x10C), 0x140},
        {u32At(sd + 0x08), u32At(sd + 0x110), 0x160},
        {u32At(sd + 0x0C), u32At(sd + 0x114), 0x180},
        {u32At(sd + 0x20), custom != 0 ? 288u : 0u, 0x2C},
    };
    for (const Range& r : ranges) {
        if (r.length != 0 && (r.pointer + r.length > size || !digestIs(flash + r.pointer, r.length, sd + r.digest))) {
            return false;
        }
    }
    return true;
}

// The words that follow from the flash: its size, the header the boot ROM would take, its key hash.
void showFlash(Chip& chip)
{
    const uint32_t size = flashChipSize(chip);
    const uint8_t* flash = flashArray();
    setOut(chip, FlashSize, size);
    int active = -1;
    for (int i = 0; i < 2 && active < 0; ++i) {
        if (size >= (i + 1) * Header && headerValid(flash + i * Header)) {
            active = i;
        }
    }
    setOut(chip, ActiveNcb, static_cast<uint32_t>(active));
    std::array<uint8_t, 32> key{};
    if (active >= 0) {
        key = sha256(flash + active * Header + 0x100, 0x484);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        setOut(chip, static_cast<Out>(PkHash + i), u32At(key.data() + 4 * i));
    }
}

void erase(Chip& chip, uint64_t start, uint64_t end)
{
    std::memset(flashArray() + start, 0xFF, static_cast<size_t>(end - start));
    chip.event("agent", "erase 0x%06llX %llu bytes", static_cast<unsigned long long>(start),
               static_cast<unsigned long long>(end - start));
}

// Programs as the chip does: bits go from 1 to 0 only.
void program(Chip& chip, uint64_t at, const uint8_t* bytes, uint64_t count)
{
    const uint64_t size = flashChipSize(chip);
    uint8_t* flash = flashArray();
    for (uint64_t i = 0; i < count && at + i < size; ++i) {
        flash[at + i] &= bytes[i];
    }
    chip.event("agent", "program 0x%06llX %llu bytes", static_cast<unsigned long long>(at),
               static_cast<unsigned long long>(count));
}

void clearInput(Chip& chip)
{
    for (uint32_t i = 0; i < 3; ++i) {
        chip.poke(InputBuffer + 4 * i, 0);
    }
}

void finish(Chip& chip, uint32_t error)
{
    const uint32_t command = word(chip, Command);
    setWord(chip, Stage, Idle);
    setWord(chip, Command, 0);
    showFlash(chip);
    setOut(chip, Error, error);
    chip.poke(InputBuffer, 0);   // the command is taken
    setOut(chip, State, 1);
    if (error == 0) {
        chip.event("agent", "command %u done", command);
    } else {
        chip.event("agent", "command %u failed: error %u", command, error);
    }
}

// The next request of the stage; at the stage's end, what follows it.
void nextRequest(Chip& chip)
{
    const uint32_t n = word(chip, Requests) + 1;
    setWord(chip, Requests, n);
    const std::string extra = chip.knob("agent.request");
    char* rest = nullptr;
    if (!extra.empty() && std::strtoul(extra.c_str(), &rest, 0) == n && *rest == '@') {
        char* colon = nullptr;
        const auto offset = static_cast<uint32_t>(std::strtoul(rest + 1, &colon, 16));
        const auto length = *colon == ':' ? static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 16)) : 0;
        setWord(chip, Extra, 1);
        bootAgentRequest(chip, offset, length);
        return;
    }
    switch (word(chip, Stage)) {
    case Descriptor:
        bootAgentRequest(chip, 0x1000 / 4, 0x800 / 4);
        return;
    case HeaderZero:
        bootAgentRequest(chip, 0, Header / 4);
        return;
    default: {
        const uint32_t cursor = word(chip, Cursor);
        const uint32_t left = word(chip, End) - cursor;
        const uint32_t length = left < Chunk ? left : Chunk;
        setWord(chip, Cursor, cursor + length);
        bootAgentRequest(chip, cursor, length);
    }
    }
}

// The body is written: UPDATE fetches header 0, RECOVER takes it from header 1.
void bodyDone(Chip& chip)
{
    const uint64_t size = flashChipSize(chip);
    uint8_t* flash = flashArray();
    if (word(chip, Command) == 2) {
        setWord(chip, Stage, HeaderZero);
        nextRequest(chip);
        return;
    }
    if (!payloadsMatch(flash + Header, flash, size)) {
        finish(chip, VerifyFailed);
        return;
    }
    const std::vector<uint8_t> backup(flash + Header, flash + 2 * Header);
    program(chip, 0, backup.data(), Header);
    chip.event("agent", "header 0 restored from header 1");
    finish(chip, 0);
}

void startUpdate(Chip& chip)
{
    setWord(chip, Stage, Descriptor);
    nextRequest(chip);
}

void startRecover(Chip& chip)
{
    const uint64_t size = flashChipSize(chip);
    const uint8_t* backup = flashArray() + Header;
    if (size < 2 * Header || !headerValid(backup)) {
        finish(chip, NoBackup);
        return;
    }
    const uint64_t end = imageEnd(backup + 0x1000);
    if (end > size) {
        finish(chip, TooLarge);
        return;
    }
    erase(chip, 0, Header);
    setWord(chip, Stage, Body);
    setWord(chip, Cursor, 2 * Header / 4);
    setWord(chip, End, static_cast<uint32_t>(end / 4));
    if (end == 2 * Header) {
        bodyDone(chip);   // no payloads to fetch
        return;
    }
    erase(chip, 2 * Header, end);
    nextRequest(chip);
}

void startReflash(Chip& chip, uint32_t bytes)
{
    if (bytes == 0 || bytes > flashChipSize(chip)) {
        finish(chip, TooLarge);
        return;
    }
    setWord(chip, Stage, Raw);
    setWord(chip, Cursor, 0);
    setWord(chip, End, static_cast<uint32_t>((uint64_t{bytes} + 3) / 4));
    nextRequest(chip);
}

}  // namespace

bool agentImage(const std::vector<uint8_t>& image, uint64_t macStart)
{
    return macStart + 8 <= image.size() && std::memcmp(image.data() + macStart, "UPDAGENT", 8) == 0;
}

bool agentRunning(const Chip& chip) { return chip.spaceRead(Space, Active) != 0; }

void agentStart(Chip& chip)
{
    setWord(chip, Active, 1);
    setWord(chip, Countdown, knobCount(chip, "agent.ready", 2));
    setWord(chip, Command, 0);
    setWord(chip, Stage, Idle);
    setWord(chip, Extra, 0);
    // Left set by `agent.input.clear`, the input buffer keeps its words (a command word among them) for
    // that many ready reads of the state word (InputLeft; 0: cleared).
    const uint32_t left =
        chip.hasKnob("agent.input.clear") ? std::max<uint32_t>(knobCount(chip, "agent.input.clear", 1), 1) : 0;
    setWord(chip, InputLeft, left);
    if (left == 0) {
        clearInput(chip);
    }
    const uint32_t availability = static_cast<uint32_t>(chip.knobNumber("agent.availability", 0x78));
    setOut(chip, State, 0);
    setOut(chip, Availability, availability);
    setOut(chip, Error, 0);
    setOut(chip, ChipId, 0xC601);
    static const uint32_t EcidWords[3] = {0x4B563630, 0x31A50001, 0x00002026};
    for (uint32_t i = 0; i < 3; ++i) {
        setOut(chip, static_cast<Out>(Ecid + i), EcidWords[i]);
    }
    setOut(chip, Epoch, 1);
    setOut(chip, Control, 0);
    showFlash(chip);
    chip.event("agent", "started (availability 0x%02X)", availability);
}

void agentStop(Chip& chip)
{
    for (Word w : {Active, Countdown, Command, Stage, Cursor, End, Received, Requests, Extra, InputLeft}) {
        setWord(chip, w, 0);
    }
}

void agentDoorbell(Chip& chip)
{
    const uint32_t command = chip.peek(InputBuffer);
    const uint32_t argument = chip.peek(InputBuffer + 8);
    if (chip.peek(OutputBuffer) != 1 || word(chip, Command) != 0) {
        chip.violation("agent", "command %u rung in while the agent is not ready for one", command);
        return;
    }
    chip.event("agent", "command %u argument 0x%08X", command, argument);
    setWord(chip, InputLeft, 0);   // the host's own command is in the buffer now
    setWord(chip, Command, command);
    setWord(chip, Received, 0);
    setWord(chip, Requests, 0);
    setWord(chip, Extra, 0);
    setOut(chip, State, 0);
    setOut(chip, Error, 0);
    const uint32_t bit = command >= 2 && command <= 5 ? 1u << (command + 1) : 0;
    if ((chip.peek(OutputBuffer + 4) & bit) == 0) {
        finish(chip, NotOffered);
        return;
    }
    if (knobAt(chip, "agent.hang", 0)) {
        setWord(chip, Stage, Hung);
        chip.event("agent", "hangs after fragment 0");
        return;
    }
    if (knobAt(chip, "agent.error", 0)) {
        finish(chip, WriteFailed);
        return;
    }
    switch (command) {
    case 2:
        startUpdate(chip);
        return;
    case 3:
        startRecover(chip);
        return;
    case 4:
        startReflash(chip, argument);
        return;
    default: {
        const uint32_t size = flashChipSize(chip);
        erase(chip, 0, size);
        finish(chip, 0);
    }
    }
}

void agentReceived(Chip& chip, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    const uint32_t stage = word(chip, Stage);
    if (stage == Idle || stage == Hung) {
        return;   // no command waits for data: it is dropped
    }
    const uint32_t k = word(chip, Received) + 1;
    setWord(chip, Received, k);
    chip.event("agent", "received %zu bytes at 0x%08llX", bytes.size(),
               static_cast<unsigned long long>(uint64_t{offset} * 4));
    if (knobAt(chip, "agent.error", k)) {
        finish(chip, WriteFailed);
        return;
    }
    if (knobAt(chip, "agent.hang", k)) {
        setWord(chip, Stage, Hung);
        chip.event("agent", "hangs after fragment %u", k);
        return;
    }
    if (word(chip, Extra) != 0) {   // the extra request's data is not looked at
        setWord(chip, Extra, 0);
        nextRequest(chip);
        return;
    }
    const uint64_t size = flashChipSize(chip);
    switch (stage) {
    case Descriptor: {
        const uint64_t end = bytes.size() == 0x800 ? imageEnd(bytes.data()) : Never;
        if (end > size) {
            finish(chip, TooLarge);
            return;
        }
        erase(chip, 0, end);
        setWord(chip, Stage, Body);
        setWord(chip, Cursor, Header / 4);
        setWord(chip, End, static_cast<uint32_t>(end / 4));
        nextRequest(chip);
        return;
    }
    case Body:
    case Raw:
        if (!bytes.empty()) {
            program(chip, uint64_t{offset} * 4, bytes.data(), bytes.size());
        }
        if (word(chip, Cursor) != word(chip, End)) {
            nextRequest(chip);
        } else if (stage == Raw) {
            finish(chip, 0);
        } else {
            bodyDone(chip);
        }
        return;
    case HeaderZero:
        if (bytes.size() != Header || !headerValid(bytes.data()) || !payloadsMatch(bytes.data(), flashArray(), size)) {
            finish(chip, VerifyFailed);
            return;
        }
        program(chip, 0, bytes.data(), Header);
        chip.event("agent", "header 0 committed");
        finish(chip, 0);
        return;
    default:
        return;
    }
}

namespace {

// A read of the state word that showed ready: an input buffer held by `agent.input.clear` is cleared at
// the K-th.
void readyRead(Chip& chip)
{
    const uint32_t left = word(chip, InputLeft);
    if (!agentRunning(chip) || left == 0 || left == Never) {
        return;
    }
    setWord(chip, InputLeft, left - 1);
    if (left == 1) {
        clearInput(chip);
        chip.event("agent", "input buffer cleared");
    }
}

// The state word: not ready until the countdown has run out.
class AgentUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        const uint32_t state = stateRead(chip, address);
        if (state == 1) {
            readyRead(chip);
        }
        return state;
    }
    void write(Chip& chip, uint32_t address, uint32_t value) override { chip.poke(address, value); }

private:
    static uint32_t stateRead(Chip& chip, uint32_t address)
    {
        if (!agentRunning(chip) || chip.peek(address) == 1 || word(chip, Command) != 0) {
            return chip.peek(address);
        }
        const uint32_t left = word(chip, Countdown);
        if (left == Never) {
            return chip.peek(address);
        }
        if (left != 0) {
            setWord(chip, Countdown, left - 1);
            return chip.peek(address);
        }
        const uint32_t error = static_cast<uint32_t>(chip.knobNumber("agent.start.error", 0));
        setOut(chip, Error, error);
        chip.poke(address, 1);
        if (error != 0) {
            chip.event("agent", "ready with error %u", error);
        } else {
            chip.event("agent", "ready");
        }
        return 1;
    }
};

}  // namespace

void attachUpdateAgent(Chip& chip) { chip.attach(OutputBuffer, OutputBuffer, std::make_shared<AgentUnit>()); }

}  // namespace kvsim
