// The two MSM windows: the MAC's MSM behind window 1 (0x4400-0x4408) and the NCSI unit's MSM behind
// window 2 (0xB004-0xB00C). Each MSM's register file lives in a memory space of the chip ("msm",
// "ncsimsm"), so it persists with the state.
//
// A window is three registers: control (+0), write data (+4), read data (+8). Writing control with
// bit 9 reads the MSM register whose dword index is in bits 7:0 into the read-data register; with
// bit 8 it stores the write-data register into that MSM register. The operation takes effect at
// once; the busy bit (control bit 12) then stays set for the next K reads of the control register,
// K from the knob "msm.busy" / "ncsimsm.busy" ("forever" never clears), so that a tool's busy
// polling can be driven. The remaining count is kept in the space "busy" under the control
// register's address.
//
// Events: "ev msm1 read 00C = 12345678", "ev msm1 write 00C = 12345678" (msm2 for window 2; the MSM
// byte address and the word). Violations: a command while busy (it is dropped), both command bits
// at once (nothing happens), a read of the read-data register while busy.
#include <initializer_list>
#include <memory>
#include <string>

#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

namespace {

struct WindowLayout {
    const char* unit;           // trace name
    const char* space;          // the MSM's register file
    const char* busyKnob;
    uint32_t control;           // write data at +4, read data at +8
    uint32_t controlBits;       // what the control register keeps of a write (its writable fields)
};

constexpr WindowLayout MacWindow = {"msm1", "msm", "msm.busy", 0x4400, 0x63FF};
constexpr WindowLayout NcsiWindow = {"msm2", "ncsimsm", "ncsimsm.busy", 0xB004, 0x03FF};

constexpr std::string_view BusySpace = "busy";
constexpr uint32_t BusyForever = 0xFFFFFFFF;
constexpr uint32_t BusyBit = 0x1000;
constexpr uint32_t ReadCommand = 0x200;
constexpr uint32_t WriteCommand = 0x100;
constexpr uint32_t IndexBits = 0xFF;

class MsmWindowUnit : public Unit {
public:
    explicit MsmWindowUnit(const WindowLayout& layout) : layout_(layout) {}

    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (address == layout_.control) {
            uint32_t left = chip.spaceRead(BusySpace, layout_.control);
            if (left == 0) {
                return chip.peek(address);
            }
            if (left != BusyForever) {
                chip.spaceWrite(BusySpace, layout_.control, left - 1);
            }
            return chip.peek(address) | BusyBit;
        }
        if (address == readData() && busy(chip)) {
            chip.violation(layout_.unit, "read-data register read while busy");
        }
        return chip.peek(address);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address == readData()) {
            return;   // read-only
        }
        if (address != layout_.control) {
            chip.poke(address, value);
            return;
        }
        uint32_t command = value & (ReadCommand | WriteCommand);
        if (command != 0 && busy(chip)) {
            chip.violation(layout_.unit, "command 0x%08X written while busy", value);
            return;
        }
        chip.poke(address, value & layout_.controlBits);
        if (command == (ReadCommand | WriteCommand)) {
            chip.violation(layout_.unit, "command 0x%08X requests both a read and a write", value);
            return;
        }
        uint32_t msmAddress = (value & IndexBits) * 4;
        if (command == ReadCommand) {
            uint32_t word = chip.spaceRead(layout_.space, msmAddress);
            chip.poke(readData(), word);
            chip.event(layout_.unit, "read %03X = %08X", msmAddress, word);
        } else if (command == WriteCommand) {
            uint32_t word = chip.peek(writeData());
            chip.spaceWrite(layout_.space, msmAddress, word);
            chip.event(layout_.unit, "write %03X = %08X", msmAddress, word);
        } else {
            return;
        }
        chip.spaceWrite(BusySpace, layout_.control, busyReads(chip));
    }

private:
    uint32_t writeData() const { return layout_.control + 4; }
    uint32_t readData() const { return layout_.control + 8; }

    bool busy(const Chip& chip) const { return chip.spaceRead(BusySpace, layout_.control) != 0; }

    // How many reads of the control register show busy after a command.
    uint32_t busyReads(const Chip& chip) const
    {
        if (chip.knob(layout_.busyKnob) == "forever") {
            return BusyForever;
        }
        uint64_t reads = chip.knobNumber(layout_.busyKnob, 0);
        return reads >= BusyForever ? BusyForever : static_cast<uint32_t>(reads);
    }

    WindowLayout layout_;
};

}  // namespace

void attachMsmWindows(Chip& chip)
{
    for (const WindowLayout& layout : {MacWindow, NcsiWindow}) {
        chip.attach(layout.control, layout.control + 8, std::make_shared<MsmWindowUnit>(layout));
    }
}

}  // namespace kvsim
