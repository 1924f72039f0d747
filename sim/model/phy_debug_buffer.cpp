// The PHY firmware's debug buffer: a stream of bytes the firmware produces (scripted: knob
// "phydbg.stream" names a file of them), handed to the host a chunk at a time through MMD 0x0A,
// which only the indirect window reaches:
//   0A.0048 1 while the firmware has a stream (else the register file's word, 0 at the factory)
//   0A.0041 / 0042 PHY-memory address of the data, bits 15:0 / 31:16 (knob "phydbg.address")
//   0A.0043 write 1: prepare; read: status, bits 11:8 = 1 when ready, bit 12 (ready) or bit 9 (not
//           ready) when bytes were lost since the last hand-over
//   0A.004B read: bytes waiting at the data address; write: the bytes the host left (waiting minus taken)
// Each request appends the stream's next "phydbg.rate" bytes (512; "phydbg.burst" = I:N,... makes
// request I bring N) to the bytes still waiting; what does not fit in "phydbg.size" bytes (4096) is
// lost, and the status says so until the host hands the buffer back. The waiting bytes always start
// at the data address in space "phymem"; the firmware moves what the host left to the front.
// "phydbg.ready" = never: the status never says ready (the data are laid out all the same).
// The firmware's own counters live in space "phydbg": word 0 stream bytes produced, 4 bytes waiting,
// 8 lost since the last hand-over (1/0), 12 the status, 16 requests so far.
// Events: "ev phy dbg request N: M bytes of the stream from OFFSET, W waiting, status 0xSSSS",
// "ev phy dbg lost L bytes of the stream from OFFSET", "ev phy dbg taken T bytes, R left".
// A remainder larger than what was waiting is a VIOLATION (nothing is taken).
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t BufferMmd = 0x0A;
constexpr uint32_t AddressLow = 0x0041;
constexpr uint32_t AddressHigh = 0x0042;
constexpr uint32_t Request = 0x0043;
constexpr uint32_t Present = 0x0048;
constexpr uint32_t Available = 0x004B;
constexpr uint16_t Ready = 0x0100;
constexpr uint16_t LostWhenReady = 0x1000;
constexpr uint16_t LostNotReady = 0x0200;

constexpr std::string_view Space = "phydbg";
constexpr uint32_t Produced = 0;
constexpr uint32_t Waiting = 4;
constexpr uint32_t Lost = 8;
constexpr uint32_t Status = 12;
constexpr uint32_t Requests = 16;
constexpr const char* MemorySpace = "phymem";

bool hasStream(const Chip& chip) { return !chip.knob("phydbg.stream").empty(); }

uint32_t dataAddress(const Chip& chip) { return static_cast<uint32_t>(chip.knobNumber("phydbg.address", 0x3FFE4000)); }

// The stream file, read once per process.
const std::vector<uint8_t>& stream(const std::string& path)
{
    static std::string loaded;
    static std::vector<uint8_t> bytes;
    if (loaded != path) {
        loaded = path;
        bytes.clear();
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            uint8_t chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            std::fclose(file);
        }
    }
    return bytes;
}

uint8_t bufferByte(const Chip& chip, uint32_t offset)
{
    const uint32_t address = dataAddress(chip) + offset;
    return static_cast<uint8_t>(chip.spaceRead(MemorySpace, address & ~3u) >> (8 * (address & 3u)));
}

void setBufferByte(Chip& chip, uint32_t offset, uint8_t value)
{
    const uint32_t address = dataAddress(chip) + offset;
    const uint32_t shift = 8 * (address & 3u);
    const uint32_t dword = chip.spaceRead(MemorySpace, address & ~3u);
    chip.spaceWrite(MemorySpace, address & ~3u, (dword & ~(0xFFu << shift)) | uint32_t{value} << shift);
}

// The bytes request number `request` brings: "phydbg.burst" = I:N,... or the rate.
uint32_t bytesFor(const Chip& chip, uint32_t request)
{
    const std::string bursts = chip.knob("phydbg.burst");
    for (size_t at = 0; at < bursts.size();) {
        size_t end = bursts.find(',', at);
        end = end == std::string::npos ? bursts.size() : end;
        unsigned index = 0;
        unsigned count = 0;
        if (std::sscanf(bursts.substr(at, end - at).c_str(), "%u:%u", &index, &count) == 2 && index == request) {
            return count;
        }
        at = end + 1;
    }
    return static_cast<uint32_t>(chip.knobNumber("phydbg.rate", 512));
}

void prepare(Chip& chip)
{
    const std::vector<uint8_t>& bytes = stream(chip.knob("phydbg.stream"));
    const uint32_t request = chip.spaceRead(Space, Requests) + 1;
    chip.spaceWrite(Space, Requests, request);
    const uint32_t produced = chip.spaceRead(Space, Produced);
    uint32_t waiting = chip.spaceRead(Space, Waiting);
    const uint64_t left = bytes.size() > produced ? bytes.size() - produced : 0;
    const auto brought = static_cast<uint32_t>(std::min<uint64_t>(bytesFor(chip, request), left));
    const uint32_t size = static_cast<uint32_t>(chip.knobNumber("phydbg.size", 4096));
    const uint32_t kept = std::min(brought, size > waiting ? size - waiting : 0u);
    for (uint32_t i = 0; i < kept; ++i) {
        setBufferByte(chip, waiting + i, bytes[produced + i]);
    }
    if (kept < brought) {
        chip.spaceWrite(Space, Lost, 1);
        chip.event("phy", "dbg lost %u bytes of the stream from %u", brought - kept, produced + kept);
    }
    waiting += kept;
    chip.spaceWrite(Space, Produced, produced + brought);
    chip.spaceWrite(Space, Waiting, waiting);
    const bool ready = chip.knob("phydbg.ready") != "never";
    const bool lost = chip.spaceRead(Space, Lost) != 0;
    const uint16_t status = static_cast<uint16_t>((ready ? Ready : 0) | (lost ? (ready ? LostWhenReady : LostNotReady) : 0));
    chip.spaceWrite(Space, Status, status);
    chip.event("phy", "dbg request %u: %u bytes of the stream from %u, %u waiting, status 0x%04X", request, brought,
               produced, waiting, status);
}

void handBack(Chip& chip, uint16_t left)
{
    const uint32_t waiting = chip.spaceRead(Space, Waiting);
    if (left > waiting) {
        chip.violation("phy", "dbg remainder %u written with only %u bytes waiting", left, waiting);
        return;
    }
    const uint32_t taken = waiting - left;
    for (uint32_t i = 0; i < left; ++i) {
        setBufferByte(chip, i, bufferByte(chip, taken + i));
    }
    chip.spaceWrite(Space, Waiting, left);
    chip.spaceWrite(Space, Lost, 0);
    chip.spaceWrite(Space, Status, 0);
    chip.event("phy", "dbg taken %u bytes, %u left", taken, left);
}

uint16_t bufferRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    if (!hasStream(chip)) {
        return phyPeek(chip, self.mmd, reg);
    }
    switch (reg) {
    case Present: return 1;
    case AddressLow: return static_cast<uint16_t>(dataAddress(chip));
    case AddressHigh: return static_cast<uint16_t>(dataAddress(chip) >> 16);
    case Request: return static_cast<uint16_t>(chip.spaceRead(Space, Status));
    case Available: return static_cast<uint16_t>(std::min<uint32_t>(chip.spaceRead(Space, Waiting), 0xFFFF));
    default: return phyPeek(chip, self.mmd, reg);
    }
}

void bufferWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    if (!hasStream(chip) || (reg != Request && reg != Available)) {
        phyPoke(chip, self.mmd, reg, value);
    } else if (reg == Request) {
        if (value == 1) {
            prepare(chip);
        }
    } else {
        handBack(chip, value);
    }
}

constexpr PhyBehaviour Buffer[] = {
    {BufferMmd, AddressLow, Available, 0, bufferRead, bufferWrite},
};

}  // namespace

PhyBehaviours debugBufferBehaviours()
{
    return {Buffer, std::size(Buffer)};
}

}  // namespace kvsim
