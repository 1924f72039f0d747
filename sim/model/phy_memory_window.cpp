// The PHY's memory window in MMD 0x1E over PHY memory (space "phymem", dwords by byte address):
//   1E.0200 command: 0x8000 reads the dword at the address into the data registers, 0xC000 writes
//           the data registers into it; it reads 0 (a command is done at once)
//   1E.0202 / 0203 address bits 31:16 / 15:0 (bits 1:0 do not select within the dword)
//   1E.0204 / 0205 data bits 31:16 / 15:0
// After each command the PHY advances the address by 4. Events: "ev phy mem read 3FFE0240 =
// 2D43564B" and "... write ...". Any other command is a VIOLATION and does nothing.
//
// The PHY firmware watches its request word, the first u16 at 0x3FFE0000. A write of request 6
// there asks for the Transwitch GE counters: the firmware copies words 2 to 11 of its counter block
// (space "tge", by word index) behind the request word and clears the request, which says done.
// Knob "phy.tge": "error" answers with bit 15 set instead, "never" leaves the request unanswered.
#include <iterator>
#include <string>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t WindowMmd = 0x1E;
constexpr uint32_t CommandField = 0x0200;
constexpr uint32_t AddressHigh = 0x0202;
constexpr uint32_t AddressLow = 0x0203;
constexpr uint32_t DataHigh = 0x0204;
constexpr uint32_t DataLow = 0x0205;
constexpr uint16_t ReadDword = 0x8000;
constexpr uint16_t WriteDword = 0xC000;

constexpr const char* MemorySpace = "phymem";
constexpr uint32_t RequestAddress = 0x3FFE0000;
constexpr uint16_t TgeRequest = 6;
constexpr uint16_t RequestRefused = 0x8000;
constexpr uint32_t TgeBlockWords = 12;

uint16_t wordOf(const Chip& chip, uint32_t index)
{
    const uint32_t dword = chip.spaceRead(MemorySpace, RequestAddress + 4 * (index / 2));
    return static_cast<uint16_t>(index % 2 == 0 ? dword : dword >> 16);
}

void setWord(Chip& chip, uint32_t index, uint16_t value)
{
    const uint32_t address = RequestAddress + 4 * (index / 2);
    const uint32_t dword = chip.spaceRead(MemorySpace, address);
    const uint32_t merged = index % 2 == 0 ? (dword & 0xFFFF0000u) | value : (dword & 0xFFFFu) | uint32_t{value} << 16;
    chip.spaceWrite(MemorySpace, address, merged);
}

// The PHY firmware's side of a request written to its request word.
void answerRequest(Chip& chip)
{
    const uint16_t request = wordOf(chip, 0);
    if (request != TgeRequest) {
        return;   // not one the firmware serves: it stays as written
    }
    const std::string outcome = chip.knob("phy.tge");
    if (outcome == "never") {
        chip.event("phy", "tge request %u unanswered", request);
        return;
    }
    if (outcome == "error") {
        setWord(chip, 0, RequestRefused | request);
        chip.event("phy", "tge request %u refused", request);
        return;
    }
    for (uint32_t index = 2; index < TgeBlockWords; ++index) {
        setWord(chip, index, static_cast<uint16_t>(chip.spaceRead("tge", index)));
    }
    setWord(chip, 0, 0);
    chip.event("phy", "tge request %u answered", request);
}

void command(Chip& chip, uint16_t value)
{
    if (value != ReadDword && value != WriteDword) {
        chip.violation("phy", "memory command 0x%04X (0x8000 reads, 0xC000 writes)", value);
        return;
    }
    const uint32_t address = uint32_t{phyPeek(chip, WindowMmd, AddressHigh)} << 16 | phyPeek(chip, WindowMmd, AddressLow);
    const uint32_t dwordAddress = address & ~3u;
    if (value == ReadDword) {
        const uint32_t dword = chip.spaceRead(MemorySpace, dwordAddress);
        phyPoke(chip, WindowMmd, DataHigh, static_cast<uint16_t>(dword >> 16));
        phyPoke(chip, WindowMmd, DataLow, static_cast<uint16_t>(dword));
        chip.event("phy", "mem read %08X = %08X", dwordAddress, dword);
    } else {
        const uint32_t dword = uint32_t{phyPeek(chip, WindowMmd, DataHigh)} << 16 | phyPeek(chip, WindowMmd, DataLow);
        chip.spaceWrite(MemorySpace, dwordAddress, dword);
        chip.event("phy", "mem write %08X = %08X", dwordAddress, dword);
        if (dwordAddress == RequestAddress) {
            answerRequest(chip);
        }
    }
    const uint32_t next = address + 4;
    phyPoke(chip, WindowMmd, AddressHigh, static_cast<uint16_t>(next >> 16));
    phyPoke(chip, WindowMmd, AddressLow, static_cast<uint16_t>(next));
}

uint16_t windowRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    return reg == CommandField ? 0 : phyPeek(chip, self.mmd, reg);
}

void windowWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    if (reg == CommandField) {
        command(chip, value);
    } else {
        phyPoke(chip, self.mmd, reg, value);
    }
}

constexpr PhyBehaviour Window[] = {
    {WindowMmd, CommandField, DataLow, 0, windowRead, windowWrite},
};

}  // namespace

PhyBehaviours memoryWindowBehaviours()
{
    return {Window, std::size(Window)};
}

}  // namespace kvsim
