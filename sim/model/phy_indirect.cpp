// The PHY's indirect window in MMD 0x1E, the only way to MMDs 0x0A, 0x0B and 0x1B:
//   1E.C47C register number in the target MMD    1E.C47E command: target MMD in bits 7:0, 0x100 read,
//   1E.C47D data written, or read                                  0x200 write
//   1E.C47F status: 0 while working, 2 failure, anything else done
// A command runs at once. Knob "phy.indirect" sets how it ends: "fail" (status 2, nothing done),
// "never" (the status stays as it was, nothing done) or the status value a finished operation
// shows (default 1). Events: "ev phy indirect read 0A.0006 = 0307", "... write ...", "... failed",
// "... never completes". A command for another MMD, or without exactly one direction, fails
// with status 2 and is a VIOLATION.
#include <iterator>
#include <string>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t WindowMmd = 0x1E;
constexpr uint32_t RegisterField = 0xC47C;
constexpr uint32_t DataField = 0xC47D;
constexpr uint32_t CommandField = 0xC47E;
constexpr uint32_t StatusField = 0xC47F;
constexpr uint16_t ReadCommand = 0x100;
constexpr uint16_t WriteCommand = 0x200;
constexpr uint16_t StatusDone = 1;
constexpr uint16_t StatusFailed = 2;

void execute(Chip& chip, uint16_t command)
{
    const uint32_t mmd = command & 0xFFu;
    const uint16_t direction = command & (ReadCommand | WriteCommand);
    const uint32_t reg = phyPeek(chip, WindowMmd, RegisterField);
    const std::string name = phyRegisterName(mmd, reg);
    if ((direction != ReadCommand && direction != WriteCommand) || !indirectOnlyMmd(mmd)) {
        chip.violation("phy", "indirect command 0x%04X: needs one of read (0x100) or write (0x200) and MMD 0A, 0B or 1B",
                       command);
        phyPoke(chip, WindowMmd, StatusField, StatusFailed);
        return;
    }
    const char* what = direction == ReadCommand ? "read" : "write";
    const std::string outcome = chip.knob("phy.indirect");
    if (outcome == "fail") {
        chip.event("phy", "indirect %s %s failed", what, name.c_str());
        phyPoke(chip, WindowMmd, StatusField, StatusFailed);
        return;
    }
    if (outcome == "never") {
        chip.event("phy", "indirect %s %s never completes", what, name.c_str());
        return;
    }
    uint16_t data;
    if (direction == ReadCommand) {
        data = phyRegisterRead(chip, mmd, reg);
        phyPoke(chip, WindowMmd, DataField, data);
    } else {
        data = phyPeek(chip, WindowMmd, DataField);
        phyRegisterWrite(chip, mmd, reg, data);
    }
    chip.event("phy", "indirect %s %s = %04X", what, name.c_str(), data);
    phyPoke(chip, WindowMmd, StatusField, static_cast<uint16_t>(chip.knobNumber("phy.indirect", StatusDone)));
}

uint16_t windowRead(Chip& chip, const PhyBehaviour& self, uint32_t reg)
{
    return phyPeek(chip, self.mmd, reg);
}

void windowWrite(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value)
{
    phyPoke(chip, self.mmd, reg, value);
    if (reg == CommandField) {
        execute(chip, value);
    }
}

constexpr PhyBehaviour Window[] = {
    {WindowMmd, RegisterField, StatusField, 0, windowRead, windowWrite},
};

}  // namespace

PhyBehaviours indirectWindowBehaviours()
{
    return {Window, std::size(Window)};
}

}  // namespace kvsim
