// One action of ostrada2 on an open device: the MAC, 64-bit, MSM and NCSI MSM register actions and
// the PHY register actions here, the memory reads in memory.cpp, the shell in shell.cpp.
#include <cstdint>
#include <cstdio>

#include "kv/hwsem.h"
#include "kv/phy.h"
#include "kv/regaccess.h"
#include "kv/regspec.h"
#include "kv/status.h"
#include "ostrada2.h"

namespace {

// Each space picks the register width that accessRegister and runRegisterAction use (64 bits only
// for Mac64, otherwise 32) and which access calls are made; only Msm and NcsiMsm get the window
// address checks in runRegisterAction.
enum class Space { Mac32, Mac64, Msm, NcsiMsm };

// What distinguishes the register actions from each other.
struct RegisterAction {
    // The RegToolAction code that regToolExecute compares with options->action; each code appears
    // once in the table, so at most one entry matches.
    int action;
    Space space;
    bool write;
    // Set only for the rrh read, which prints through regPrintValueBare instead of regPrintValue.
    bool bare;
    // Passed unchanged to the print calls as the prefix of each register line.
    const char* label;
    const char* kind;           // the register kind its messages name
};

// regToolExecute searches this table first; actions not listed here fall through to its switch.
constexpr RegisterAction RegisterActions[] = {
    {ActionReadMac, Space::Mac32, false, false, "Register", "MAC"},
    {ActionReadMacBare, Space::Mac32, false, true, "Register", "MAC"},
    {ActionWriteMac, Space::Mac32, true, false, "Register", "MAC"},
    {ActionReadMac64, Space::Mac64, false, false, "Register", "MAC"},
    {ActionWriteMac64, Space::Mac64, true, false, "Register", "MAC"},
    {ActionReadMsm, Space::Msm, false, false, "Register MSM", "MSM"},
    {ActionWriteMsm, Space::Msm, true, false, "Register MSM", "MSM"},
    {ActionReadNcsiMsm, Space::NcsiMsm, false, false, "Register NCSI MSM",
     "NCSI MSM"},
    {ActionWriteNcsiMsm, Space::NcsiMsm, true, false, "Register NCSI MSM",
     "NCSI MSM"},
};

// An MSM window's command carries the register's dword index in bits 7:0: the range must start on a
// register the window can address and end within the window's reach.
constexpr uint32_t LastMsmAddress = 0x3FC;
// Example: first 0x3FC with last 0x3FF passes; the loop reads 0x3FC only, because 0x3FF - 0x3FC =
// 3 is less than the 4-byte step.
constexpr uint32_t MsmReach = 0x3FF;

// Width 64 is handled apart because shifting a 64-bit value by 64 is undefined; e.g. lsb 4, width
// 3 gives 0x7 << 4 = 0x70, and lsb 0, width 64 gives all ones.
uint64_t fieldMask(uint32_t lsb, uint32_t width)
{
    const uint64_t ones = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    return ones << lsb;
}

// Example: width 3 accepts 7, but 8 >> 3 = 1, so 8 is refused; width 64 accepts any value without
// the undefined shift.
bool fitsField(uint64_t value, uint32_t width)
{
    return width >= 64 || (value >> width) == 0;
}

// Names the value word as typed (valueText), not the parsed number.
int printValueError(const RegToolOptions* options)
{
    std::printf("Error: Failed to parse value - '%s'\n", options->valueText);
    return StatusBadArgument;
}

// One register of a MAC-side action at address; 0 or the failing access's status.
int accessRegister(DeviceHandle* handle, const RegisterAction& a, const RegToolOptions* options, uint32_t address,
                   const RegisterSpec& spec)
{
    const uint32_t registerWidth = a.space == Space::Mac64 ? 64 : 32;
    // A write that covers the whole register needs no read first.
    const bool whole = spec.lsb == 0 && spec.width == registerWidth;
    const uint64_t mask = fieldMask(spec.lsb, spec.width);
    // The 32-bit spaces use only the low half of the mask.
    const uint32_t mask32 = static_cast<uint32_t>(mask);
    // The unshifted value the user gave, which is what a write reports.
    const uint64_t given = a.space == Space::Mac64 ? options->wideValue : options->value;
    uint64_t field = 0;
    int status = StatusOk;
    uint32_t v = 0;

    switch (a.space) {
    case Space::Mac32:
        if (!a.write) {
            field = macBitRead(handle, address, mask32, spec.lsb);
        } else if (whole) {
            macRegWrite(handle, address, options->value);
        } else {
            macBitWrite(handle, address, mask32, spec.lsb, options->value);
        }
        break;
    case Space::Mac64:
        if (!a.write) {
            field = macBit64Read(handle, address, mask, spec.lsb);
        } else if (whole) {
            macReg64Write(handle, address, options->wideValue);
        } else {
            macBit64Write(handle, address, mask, spec.lsb, options->wideValue);
        }
        break;
    case Space::Msm:
        // Read-modify-write. Example: lsb 4, width 4, value 0xA, v = 0x12345678: mask 0xF0, (0xA
        // << 4) & 0xF0 = 0xA0, v & ~0xF0 = 0x12345608, so 0x123456A8 is written. On a whole write
        // v stays 0 and ~mask32 is 0, so only the value is used.
        if (!a.write || !whole) {
            status = msmReadLocked(handle, address, &v);
        }
        // A failed read skips the write, so nothing is stored from an unknown old value.
        if (status == StatusOk && a.write) {
            status = msmWriteLocked(handle, address, ((options->value << spec.lsb) & mask32) | (v & ~mask32));
        }
        field = (v & mask32) >> spec.lsb;
        break;
    case Space::NcsiMsm:
        if (!a.write || !whole) {
            // ncsiMsmRegRead returns the value itself, so in this case status stays StatusOk.
            v = ncsiMsmRegRead(handle, address);
        }
        if (a.write) {
            ncsiMsmRegWrite(handle, address, ((options->value << spec.lsb) & mask32) | (v & ~mask32));
        }
        field = (v & mask32) >> spec.lsb;
        break;
    }
    // Only the Msm case can set status here; the other cases always reach the print.
    if (status != StatusOk) {
        return status;
    }
    if (a.write) {
        regPrintWritten(stdout, a.label, address, spec.lsb, spec.width, given, registerWidth);
    } else if (a.bare) {
        regPrintValueBare(stdout, a.label, address, spec.lsb, spec.width, field, registerWidth);
    } else {
        regPrintValue(stdout, a.label, address, spec.lsb, spec.width, field, registerWidth);
    }
    return StatusOk;
}

int runRegisterAction(DeviceHandle* handle, const RegisterAction& a, const RegToolOptions* options)
{
    // A missing value is reported before the register spec is parsed.
    if (a.write && !options->valueGiven) {
        std::printf("Error: To write %s register, value must be specified\n", a.kind);
        return StatusInvalidChoice;
    }
    const uint32_t registerWidth = a.space == Space::Mac64 ? 64 : 32;
    RegisterSpec first = {};
    RegisterSpec last = {};
    int status = regSpecParse(options->argument, &first, &last, registerWidth);
    const bool msm = a.space == Space::Msm || a.space == Space::NcsiMsm;
    // MSM ranges must start on a 4-byte-aligned address no higher than 0x3FC and end no higher
    // than 0x3FF; e.g. 0x3FE fails the alignment check.
    if (status == StatusOk && msm &&
        (first.address % 4 != 0 || first.address > LastMsmAddress || last.address > MsmReach)) {
        status = StatusBadArgument;
    }
    if (status != StatusOk) {
        std::printf("Error: Failed to parse %s register: %s\n", a.kind, options->argument);
        return status;
    }
    // The value is checked against the first spec's field width, the only field the loop uses;
    // wideValue is checked for wr64, value for the others.
    if (a.write && !fitsField(a.space == Space::Mac64 ? options->wideValue : options->value, first.width)) {
        return printValueError(options);
    }
    if (last.address < first.address) {
        std::printf("Error: Can't iterate from 0x%X to 0x%X\n", first.address, last.address);
        return StatusInvalidChoice;
    }
    // A range keeps the first spec's field; it ends after the last register even at the top of the
    // address space.
    const uint32_t step = registerWidth / 8;
    // Example: first 0x10, last 0x1A, step 4 accesses 0x10, 0x14, 0x18 and stops at 0x18 because
    // 0x1A - 0x18 = 2 < 4. The subtraction cannot wrap, since address only advances while at least
    // one step remains before last.
    for (uint32_t address = first.address;; address += step) {
        status = accessRegister(handle, a, options, address, first);
        // The first failing register ends the range; the registers before it have already been
        // read or written.
        if (status != StatusOk || last.address - address < step) {
            return status;
        }
    }
}

// Checks in order: a write's value is present, the spec parses, the value fits the field, both
// ends share one MMD, and the range does not run backwards; then each register gets the same
// read-modify-write as the MSM path, on 16 bits.
int runPhyAction(DeviceHandle* handle, const RegToolOptions* options)
{
    const bool write = options->action == ActionWritePhy;
    if (write && !options->valueGiven) {
        std::printf("Error: To write PHY register, value must be specified\n");
        return StatusInvalidChoice;
    }
    PhyRegisterSpec first = {};
    PhyRegisterSpec last = {};
    int status = phyRegSpecParse(options->argument, &first, &last);
    if (status != StatusOk) {
        std::printf("Error: Failed to parse PHY register '%s'\n", options->argument != nullptr ? options->argument : "");
        return status;
    }
    // A value wider than its field (or than the 16-bit register) would not be what is written.
    if (write && !fitsField(options->value, first.width)) {
        return printValueError(options);
    }
    if (first.mmd != last.mmd) {
        std::printf("Error: Can't iterate over different MMDs: %s\n", options->argument);
        return StatusInvalidChoice;
    }
    if (last.reg < first.reg) {
        std::printf("Error: Can't iterate from 0x%X to 0x%X\n", first.reg, last.reg);
        return StatusInvalidChoice;
    }
    // The field lies inside the 16-bit PHY register, so the low 32 bits of the mask are enough.
    const uint32_t mask = static_cast<uint32_t>(fieldMask(first.lsb, first.width));
    const bool whole = first.lsb == 0 && first.width == PhyRegisterWidth;
    // The PHY address is used here only to label the printed lines.
    const uint32_t phy = handle->phyAddress;
    for (uint32_t reg = first.reg; reg <= last.reg; ++reg) {
        uint16_t v = 0;
        // Example: lsb 0, width 16 is a whole write with no read; lsb 8, width 4, value 3 reads v
        // first and replaces only bits 11:8 with 0x300.
        if (!write || !whole) {
            status = phyRegRead(handle, first.mmd, reg, &v);
        }
        if (status == StatusOk && write) {
            status = phyRegWrite(handle, first.mmd, reg,
                                 static_cast<uint16_t>(((options->value << first.lsb) & mask) | (v & ~mask)));
        }
        // The first failing register stops the loop and its status is returned.
        if (status != StatusOk) {
            return status;
        }
        if (write) {
            phyRegPrintWritten(stdout, phy, first.mmd, reg, first.lsb, first.width, options->value);
        } else {
            phyRegPrint(stdout, phy, first.mmd, reg, first.lsb, first.width, (v & mask) >> first.lsb);
        }
    }
    return StatusOk;
}

}  // namespace

// Register actions come from the table first, and the rest go through the switch; ActionNone and
// any code not handled here return StatusOk and do nothing.
int regToolExecute(DeviceHandle* handle, const RegToolOptions* options)
{
    for (const RegisterAction& a : RegisterActions) {
        if (a.action == options->action) {
            return runRegisterAction(handle, a, options);
        }
    }
    switch (options->action) {
    case ActionReadPhy:
    case ActionWritePhy:
        return runPhyAction(handle, options);
    case ActionReadMem:
    case ActionReadMemLines:
    case ActionReadPhyMem:
        return regToolReadMemory(handle, options);
    case ActionShell:
        // The shell returns only after exit, Ctrl-C or the end of input, and its lines' statuses
        // are not passed on, so this action always reports StatusOk.
        shellRun("ostrada2> ", shellHandleLine, handle);
        return StatusOk;
    default:
        return StatusOk;
    }
}
