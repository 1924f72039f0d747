// The boot ROM and the MAC firmware's start, as the host-boot tools meet them.
//
// Resets: writing 1 to 0x3000 (full), writing 0x3040 with bit 0 (global; bits 12:8 are the boot
// flags) or 1 to 0x3080 (chip reset, boots from flash) starts the chip again: 0x3040 then reads all
// ones for `boot.reset.reads` reads (2; `never`), then the boot status: bit 24 the boot ROM has
// started (`boot.rbl` = `never`: it never does), bit 31 the MAC firmware runs, bit 30 the pending
// request is the firmware's, bit 27 the boot ended without a firmware.
// Boot source: host boot when flags bit 8 is set or `boot.flash` is `empty`, else the flash (a good
// image stands there until the model has a flash). In maintenance mode (flags 9:8 = 2) the boot ROM
// fetches and runs maintenance commands (boot_maintenance.cpp). A host boot asks for the image: both headers (3 requests of 1024 dwords), then the MAC
// firmware named by header 0's security descriptor (pointer 0x1000, IRAM + DRAM lengths 0x1100 and
// 0x1104) in requests of at most 1024 dwords; it checks the MAC firmware against header 0's SHA-256
// (0x1120) and starts it only when they agree. The firmware then asks for the PHY firmware (0x1004,
// 0x1108, 0x110C) and, with flags bit 12, the Init-Time Instructions (offset 0x100000 on: 256 dwords,
// the first of which gives the whole length in dwords, then the rest), its requests marked by status
// bit 30, and then reports itself started (bit 31). `boot.requests` = `OFF:LEN,...` (hex dwords, a
// `fw:` prefix for a firmware request) replaces the boot ROM's own requests; the firmware then starts
// when the list is done. `boot.fw` = `never` ends the boot without a firmware, `hang` never ends it, `silent` makes the chip stop
// answering once the boot ROM has started (the boot registers read all ones).
// PHY health (0x13620 bit 0) comes after `boot.phy` reads of it (2; `never`).
// A request: 0x0F00 bit 0 pending, 0x0328 offset and 0x032C length (dwords); the host writes 1 to
// 0x0F08, the acknowledgement {offset, length} to 0x12A4C (image and ITI), the data into the window
// 0x10000 and 1 to the doorbell 0x0E00. What arrives is kept (kvsim boot-image / boot-iti).
//
// Events: "ev boot reset global|full|chip flags 0xF", "ev boot rbl started", "ev boot request image|iti|
// command 0xOOOOOOOO:0xLLLLLLLL (rbl|fw)", "ev boot received N bytes at 0xPOSITION", "ev boot mac
// firmware hash ok|bad", "ev boot firmware started", "ev boot phy firmware healthy".
// Once the firmware runs and no request is pending, 0x0E00 is the firmware's shared-buffer transaction
// register (fw_link.cpp), or the update agent's command doorbell when the image was the agent
// (update_agent.cpp: its MAC firmware begins with "UPDAGENT"; its requests come from it).
// Violations: a doorbell with no request pending outside that case, without the 0x0F08 write, or with an acknowledgement
// other than the request; a window write beyond the request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot_internal.h"
#include "sha256.h"

namespace kvsim {

namespace {

constexpr const char* Space = "boot";
constexpr uint32_t Window = 0x10000;
constexpr uint32_t WindowEnd = 0x11FFF;
constexpr uint32_t ChunkDwords = 1024;
constexpr uint32_t NoAnswer = 0xFFFFFFFF;
constexpr uint32_t RblStarted = 1u << 24;
constexpr uint32_t FwRunning = 1u << 31;
constexpr uint32_t FwRequest = 1u << 30;
constexpr uint32_t BootFailed = 1u << 27;
constexpr uint32_t ItiBase = 0x100000;

enum Phase : uint32_t {
    Running = 0,        // the firmware runs (the factory chip)
    Resetting = 1,      // all ones until the countdown ends
    RomStarted = 2,     // the boot ROM runs; the next status read decides the boot
    Loading = 3,        // requests under way
    Failed = 4,         // the boot ended without a firmware
    Hanging = 5,        // the boot never ends
    Maintenance = 6,    // the boot ROM waits in maintenance mode
    Silent = 7,         // the chip stops answering: its registers read all ones
};

// Words of the space.
enum Word : uint32_t {
    PhaseWord = 0, Countdown, Flags, Pending, Offset, Length, Served, WindowDwords, Stage, Cursor, StageEnd,
    ScriptAt, HostBoot, PhyCountdown, MacStart, MacBytes, PhyStart, PhyBytes, ItiDwords,
};

enum StageKind : uint32_t { Headers = 0, MacFw, PhyFw, ItiFirst, ItiRest, Script, Done };

uint32_t word(const Chip& chip, Word w) { return chip.spaceRead(Space, w); }
void setWord(Chip& chip, Word w, uint32_t v) { chip.spaceWrite(Space, w, v); }

int64_t knobCount(const Chip& chip, const char* name, int64_t fallback)
{
    if (chip.knob(name) == "never") {
        return -1;
    }
    return static_cast<int64_t>(chip.knobNumber(name, static_cast<uint64_t>(fallback)));
}

// The n-th request of the scripted list: false past its end.
bool scriptedRequest(const Chip& chip, uint32_t n, uint32_t* offset, uint32_t* length, bool* fromFw)
{
    const std::string list = chip.knob("boot.requests");
    size_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        at = list.find(',', at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    if (at >= list.size()) {
        return false;
    }
    *fromFw = list.compare(at, 3, "fw:") == 0;
    at += *fromFw ? 3 : 0;
    char* end = nullptr;
    *offset = static_cast<uint32_t>(std::strtoul(list.c_str() + at, &end, 16));
    *length = *end == ':' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 16)) : 0;
    return true;
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at + 4 > bytes.size()) {
        return 0;
    }
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

const char* kindName(uint32_t offset)
{
    if (offset <= 0x7FFFF) {
        return "image";
    }
    if (offset >= ItiBase && offset <= 0x17FFFF) {
        return "iti";
    }
    return offset >= 0x80000000u && offset <= 0x8007FFFFu ? "command" : "unknown";
}

void issueRequest(Chip& chip, uint32_t offset, uint32_t length, bool fromFw)
{
    setWord(chip, Pending, 1);
    setWord(chip, Offset, offset);
    setWord(chip, Length, length);
    setWord(chip, Served, 0);
    setWord(chip, WindowDwords, 0);
    chip.poke(0x0328, offset);
    chip.poke(0x032C, length);
    chip.poke(0x0F00, 1);
    chip.event("boot", "request %s 0x%08X:0x%08X (%s)", kindName(offset), offset, length, fromFw ? "fw" : "rbl");
    setWord(chip, Flags, (word(chip, Flags) & ~(1u << 31)) | (fromFw ? 1u << 31 : 0));
}

}  // namespace

void bootRequestIssue(Chip& chip, uint32_t offset, uint32_t length) { issueRequest(chip, offset, length, false); }

void bootAgentRequest(Chip& chip, uint32_t offset, uint32_t length) { issueRequest(chip, offset, length, true); }

namespace {

void firmwareStarted(Chip& chip)
{
    setWord(chip, PhaseWord, Running);
    setWord(chip, Pending, 0);
    chip.poke(0x0F00, 0);
    const int64_t polls = knobCount(chip, "boot.phy", 2);
    setWord(chip, PhyCountdown, polls < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(polls));
    static const uint8_t Versions[12] = {3, 1, 112, 0, 3, 1, 88, 0, 3, 6, 9, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        chip.poke(0x13004 + 4 * i, u32At(std::vector<uint8_t>(Versions, Versions + 12), 4 * i));
    }
    chip.event("boot", "firmware started");
}

// The booted image is the update agent: it runs in the firmware's place, without a PHY firmware.
void agentBooted(Chip& chip)
{
    setWord(chip, PhaseWord, Running);
    setWord(chip, Pending, 0);
    chip.poke(0x0F00, 0);
    setWord(chip, PhyCountdown, 0xFFFFFFFF);
    chip.event("boot", "update agent started");
    agentStart(chip);
}

// Sets up a stage of requests over [start, start + bytes) of the image (dwords rounded up).
void beginStage(Chip& chip, StageKind stage, uint32_t startDwords, uint32_t dwords)
{
    setWord(chip, Stage, stage);
    setWord(chip, Cursor, startDwords);
    setWord(chip, StageEnd, startDwords + dwords);
}

// What comes after the image stages: the firmware's own requests, then its start.
void nextFirmwareStage(Chip& chip, StageKind done)
{
    const bool hostBoot = word(chip, HostBoot) != 0;
    const bool iti = (word(chip, Flags) & 0x1000u) != 0;
    if (done < PhyFw && hostBoot && word(chip, PhyBytes) != 0) {
        beginStage(chip, PhyFw, word(chip, PhyStart) / 4, (word(chip, PhyBytes) + 3) / 4);
        return;
    }
    if (done < ItiFirst && iti) {
        beginStage(chip, ItiFirst, ItiBase, 256);
        return;
    }
    setWord(chip, Stage, Done);
}

bool checkMacFirmware(Chip& chip)
{
    const std::vector<uint8_t> image = bootStoreRead(BootData::Image);
    const uint64_t start = word(chip, MacStart);
    const uint64_t bytes = word(chip, MacBytes);
    bool good = start + bytes <= image.size() && image.size() >= 0x1140;
    if (good) {
        const auto digest = sha256(image.data() + start, bytes);
        good = std::memcmp(digest.data(), image.data() + 0x1120, 32) == 0;
    }
    chip.event("boot", "mac firmware hash %s", good ? "ok" : "bad");
    return good;
}

// After the headers: where the MAC and PHY firmware lie, from header 0's security descriptor.
bool readLayout(Chip& chip)
{
    const std::vector<uint8_t> image = bootStoreRead(BootData::Image);
    const uint64_t mac = u32At(image, 0x1000);
    const uint64_t phy = u32At(image, 0x1004);
    const uint64_t macBytes = uint64_t{u32At(image, 0x1100)} + u32At(image, 0x1104);
    const uint64_t phyBytes = uint64_t{u32At(image, 0x1108)} + u32At(image, 0x110C);
    const uint64_t limit = uint64_t{0x80000} * 4;
    if (image.size() < 0x3000 || mac % 4 != 0 || phy % 4 != 0 || macBytes == 0 || mac + macBytes > limit ||
        phy + phyBytes > limit) {
        return false;
    }
    setWord(chip, MacStart, static_cast<uint32_t>(mac));
    setWord(chip, MacBytes, static_cast<uint32_t>(macBytes));
    setWord(chip, PhyStart, static_cast<uint32_t>(phy));
    setWord(chip, PhyBytes, static_cast<uint32_t>(phyBytes));
    return true;
}

void failBoot(Chip& chip)
{
    setWord(chip, PhaseWord, Failed);
    setWord(chip, Pending, 0);
    chip.poke(0x0F00, 0);
}

// Issues the next request of the current stage, or moves on; called whenever no request is pending.
void advance(Chip& chip)
{
    for (;;) {
        const StageKind stage = static_cast<StageKind>(word(chip, Stage));
        if (stage == Script) {
            uint32_t offset = 0;
            uint32_t length = 0;
            bool fromFw = false;
            const uint32_t n = word(chip, ScriptAt);
            if (scriptedRequest(chip, n, &offset, &length, &fromFw)) {
                setWord(chip, ScriptAt, n + 1);
                issueRequest(chip, offset, length, fromFw);
                return;
            }
            setWord(chip, Stage, Done);
            continue;
        }
        if (stage == Done) {
            if (chip.knob("boot.fw") == "never") {
                failBoot(chip);
            } else if (chip.knob("boot.fw") == "hang") {
                setWord(chip, PhaseWord, Hanging);
            } else if (chip.knob("boot.fw") == "silent") {
                setWord(chip, PhaseWord, Silent);
            } else if (word(chip, HostBoot) != 0 && agentImage(bootStoreRead(BootData::Image), word(chip, MacStart))) {
                agentBooted(chip);
            } else {
                firmwareStarted(chip);
            }
            return;
        }
        const uint32_t cursor = word(chip, Cursor);
        const uint32_t end = word(chip, StageEnd);
        if (cursor < end) {
            const uint32_t length = end - cursor < ChunkDwords ? end - cursor : ChunkDwords;
            setWord(chip, Cursor, cursor + length);
            issueRequest(chip, cursor, length, stage != Headers && stage != MacFw);
            return;
        }
        // The stage is complete.
        if (stage == Headers) {
            if (!readLayout(chip)) {
                failBoot(chip);
                return;
            }
            beginStage(chip, MacFw, word(chip, MacStart) / 4, (word(chip, MacBytes) + 3) / 4);
        } else if (stage == MacFw) {
            if (!checkMacFirmware(chip)) {
                failBoot(chip);
                return;
            }
            nextFirmwareStage(chip, MacFw);
        } else if (stage == ItiFirst) {
            const std::vector<uint8_t> iti = bootStoreRead(BootData::Iti);
            const uint32_t total = u32At(iti, 0);
            if (total > 256 && total <= 0x80000) {
                beginStage(chip, ItiRest, ItiBase + 256, total - 256);
            } else {
                setWord(chip, Stage, Done);
            }
        } else {
            nextFirmwareStage(chip, stage);
        }
    }
}

void reset(Chip& chip, const char* kind, uint32_t flags)
{
    setWord(chip, PhaseWord, Resetting);
    const int64_t reads = knobCount(chip, "boot.reset.reads", 2);
    setWord(chip, Countdown, reads < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(reads));
    setWord(chip, Flags, flags);
    setWord(chip, Pending, 0);
    setWord(chip, HostBoot, 0);
    setWord(chip, ScriptAt, 0);
    chip.poke(0x0F00, 0);
    chip.poke(0x13620, chip.peek(0x13620) & ~1u);
    for (uint32_t i = 0; i < 3; ++i) {
        chip.poke(0x13004 + 4 * i, 0);
    }
    bootStoreClear(BootData::Image);
    bootStoreClear(BootData::Iti);
    maintenanceLeave(chip);
    agentStop(chip);
    chip.event("boot", "reset %s flags 0x%X", kind, (flags >> 8) & 0x1F);
}

// The boot ROM has started: the boot source decides what comes next.
void romStarted(Chip& chip)
{
    const uint32_t mode = (word(chip, Flags) >> 8) & 3u;
    if (mode == 2) {
        setWord(chip, PhaseWord, Maintenance);
        maintenanceEnter(chip);
        return;
    }
    setWord(chip, PhaseWord, Loading);
    const bool host = (mode & 1u) != 0 || chip.knob("boot.flash") == "empty";
    setWord(chip, HostBoot, host ? 1 : 0);
    if (chip.hasKnob("boot.requests")) {
        setWord(chip, Stage, Script);
    } else if (host) {
        beginStage(chip, Headers, 0, 3 * ChunkDwords);
    } else {
        nextFirmwareStage(chip, PhyFw);
    }
    advance(chip);
}

uint32_t status(Chip& chip)
{
    switch (word(chip, PhaseWord)) {
    case Resetting: {
        const uint32_t left = word(chip, Countdown);
        if (left != 0) {
            if (left != 0xFFFFFFFF) {
                setWord(chip, Countdown, left - 1);
            }
            return NoAnswer;
        }
        if (chip.knob("boot.rbl") == "never") {
            return 0;
        }
        setWord(chip, PhaseWord, RomStarted);
        chip.event("boot", "rbl started");
        if (((word(chip, Flags) >> 8) & 3u) == 2) {
            romStarted(chip);   // maintenance mode is there as soon as the boot ROM runs
        }
        return RblStarted;
    }
    case RomStarted:
        romStarted(chip);
        return status(chip);
    case Loading:
    case Hanging:
    case Maintenance:
        return RblStarted | ((word(chip, Flags) & (1u << 31)) != 0 && word(chip, Pending) != 0 ? FwRequest : 0);
    case Failed:
        return RblStarted | BootFailed;
    case Silent:
        return NoAnswer;
    default:
        return RblStarted | FwRunning;
    }
}

void doorbell(Chip& chip)
{
    if (word(chip, Pending) == 0) {
        chip.violation("boot", "doorbell rung with no request pending");
        return;
    }
    const uint32_t offset = word(chip, Offset);
    const uint32_t length = word(chip, Length);
    if (word(chip, Served) == 0) {
        chip.violation("boot", "doorbell rung for 0x%08X:0x%08X without the 0x0F08 write", offset, length);
    }
    const bool iti = offset >= ItiBase && offset <= 0x17FFFF;
    const bool image = offset <= 0x7FFFF || agentRunning(chip);   // the agent's requests are all acknowledged
    if ((iti || image) && (chip.peek(0x12A4C) != offset || chip.peek(0x12A50) != length)) {
        chip.violation("boot", "acknowledgement 0x%08X:0x%08X for the request 0x%08X:0x%08X", chip.peek(0x12A4C),
                       chip.peek(0x12A50), offset, length);
    }
    const uint32_t dwords = word(chip, WindowDwords);
    if (word(chip, PhaseWord) == Maintenance) {
        std::vector<uint32_t> command(dwords);
        for (uint32_t i = 0; i < dwords; ++i) {
            command[i] = chip.peek(Window + 4 * i);
        }
        chip.event("boot", "received %u bytes at 0x%08X", dwords * 4, (offset & 0x7FFFFu) * 4);
        setWord(chip, Pending, 0);
        chip.poke(0x0F00, 0);
        maintenanceReceived(chip, offset, command);
        return;
    }
    std::vector<uint8_t> bytes(uint64_t{dwords} * 4);
    for (uint32_t i = 0; i < dwords; ++i) {
        const uint32_t v = chip.peek(Window + 4 * i);
        std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    if (agentRunning(chip)) {
        setWord(chip, Pending, 0);
        chip.poke(0x0F00, 0);
        agentReceived(chip, offset, bytes);
        return;
    }
    const uint64_t position = uint64_t{offset & 0x7FFFFu} * 4;
    bootStoreWrite(iti ? BootData::Iti : BootData::Image, position, bytes);
    chip.event("boot", "received %u bytes at 0x%08llX", dwords * 4, static_cast<unsigned long long>(position));
    setWord(chip, Pending, 0);
    chip.poke(0x0F00, 0);
    advance(chip);
}

class BootUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (word(chip, PhaseWord) == Silent && address != 0x13620) {
            return NoAnswer;
        }
        switch (address) {
        case 0x3040:
            return status(chip);
        case 0x13620: {
            uint32_t left = word(chip, PhyCountdown);
            if (word(chip, PhaseWord) == Running && (chip.peek(address) & 1u) == 0) {
                if (left == 0) {
                    chip.poke(address, chip.peek(address) | 1u);
                    chip.event("boot", "phy firmware healthy");
                } else if (left != 0xFFFFFFFF) {
                    setWord(chip, PhyCountdown, left - 1);
                }
            }
            return chip.peek(address);
        }
        case 0x0E00:
            return word(chip, PhaseWord) == Running && !agentRunning(chip) ? fwTransactionRead(chip) : chip.peek(address);
        default:
            return chip.peek(address);
        }
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address >= Window && address <= WindowEnd) {
            const uint32_t index = (address - Window) / 4;
            if (word(chip, Pending) == 0 || index >= word(chip, Length)) {
                chip.violation("boot", "data window dword %u written beyond the request", index);
            }
            chip.poke(address, value);
            if (index + 1 > word(chip, WindowDwords)) {
                setWord(chip, WindowDwords, index + 1);
            }
            return;
        }
        switch (address) {
        case 0x3000:
            if ((value & 1u) != 0) {
                reset(chip, "full", chip.peek(0x3040));
            }
            return;
        case 0x3040:
            chip.poke(address, value);
            if ((value & 1u) != 0) {
                reset(chip, "global", value);
            }
            return;
        case 0x3080:
            if ((value & 1u) != 0) {
                reset(chip, "chip", 0);
            }
            return;
        case 0x0F08:
            if ((value & 1u) != 0) {
                setWord(chip, Served, 1);
            }
            return;
        case 0x0E00:
            if ((value & 1u) != 0 && agentRunning(chip) && word(chip, Pending) == 0) {
                agentDoorbell(chip);   // a command for the update agent
            } else if ((value & 1u) != 0 && word(chip, PhaseWord) == Running && word(chip, Pending) == 0) {
                fwTransactionStart(chip);   // the running firmware's shared-buffer transaction
            } else if ((value & 1u) != 0) {
                doorbell(chip);
            }
            return;
        case 0x0F00:
        case 0x0328:
        case 0x032C:
            return;   // read-only
        default:
            chip.poke(address, value);
        }
    }
};

}  // namespace

void attachBootRom(Chip& chip)
{
    auto unit = std::make_shared<BootUnit>();
    for (uint32_t address : {0x0328u, 0x032Cu, 0x0E00u, 0x0F00u, 0x0F08u, 0x3000u, 0x3040u, 0x3080u, 0x13620u}) {
        chip.attach(address, address, unit);
    }
    chip.attach(Window, WindowEnd, unit);
    attachMaintenanceStatus(chip);
}

std::vector<uint8_t> bootReceived(bool iti) { return bootStoreRead(iti ? BootData::Iti : BootData::Image); }

}  // namespace kvsim
