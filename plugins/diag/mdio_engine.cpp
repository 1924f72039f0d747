// The MDIO engine: clause-45 transactions carried out as field writes and polls of MAC registers in
// BAR 0, each field described by a device parameter (ids 4 to 21). The description is one table for
// the process, whichever adapter set it.
//
// A transaction: wait for the acquire field (4); save the control field (18) and write the set-up
// fields (20, 21); wait until idle (11); the address cycle (6, 9, 14, 12, 13, start 10, wait); the
// read or write cycle (7 or 8, 12, 13, [16], start, wait); [read the data register (15)]; restore the
// control field through 19 (only when all of that succeeded); write the release field (5).
#include <time.h>

#include <cstdio>

#include "diag_internal.h"

namespace {

struct MdioField {
    uint32_t mask;
    uint32_t value;
    uint32_t shift;
    uint32_t reg;  // byte offset of a 32-bit register in BAR 0; 0: not configured
};

enum FieldId : uint32_t {
    Acquire = 4,
    Release = 5,
    Enable = 6,
    ReadCycle = 7,
    WriteCycle = 8,
    AddressCycle = 9,
    Start = 10,
    Idle = 11,
    PhyAddress = 12,
    Mmd = 13,
    RegisterNumber = 14,
    ReadData = 15,
    WriteData = 16,
    Timeout = 17,
    Control = 18,
    ControlRestore = 19,
    SetUpA = 20,
    SetUpB = 21,
};

enum Result : int {
    Done = 0,
    Incomplete = 1,
    IdleTimeout = 2,
    NoControl = 3,
    AcquireTimeout = 4,
    FieldTooWide = 5,
    ReadFailed = -1,
};

constexpr int Bar0 = 0;
constexpr uint32_t FiveBits = 0x1F;

MdioField fields[SetUpB + 1];
uint32_t timeoutL = 0;  // the wait budget is H x L x 1000 microseconds
uint32_t timeoutH = 0;
bool incomplete = true;

bool configured(uint32_t id)
{
    return fields[id].reg != 0;
}

uint64_t microseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Writes `value` into the field (read, merge, write back) and returns what the field held. The
// value is cut to the field's mask: nothing may spill into the register's other bits.
uint32_t applyField(DEVICE_INFO* record, uint32_t id, uint32_t value)
{
    const MdioField& f = fields[id];
    if (f.reg == 0) {
        return 0;
    }
    uint32_t old = 0;
    if (ReadMacRegister32(record, Bar0, f.reg, &old) != 0) {
        old = 0;
    }
    const uint32_t merged = (old & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
    WriteMacRegister32(record, Bar0, f.reg, merged);
    return (old >> f.shift) & f.mask;
}

uint32_t applyOwn(DEVICE_INFO* record, uint32_t id)
{
    return applyField(record, id, fields[id].value);
}

// Polls the field's register until the field holds its value; at least one read is made.
int waitField(DEVICE_INFO* record, uint32_t id)
{
    const MdioField& f = fields[id];
    const uint64_t budget = static_cast<uint64_t>(timeoutH) * timeoutL * 1000u;
    const uint64_t start = microseconds();
    for (;;) {
        uint32_t v = 0;
        ReadMacRegister32(record, Bar0, f.reg, &v);
        if (((v >> f.shift) & f.mask) == f.value) {
            return Done;
        }
        if (microseconds() - start >= budget) {
            return IdleTimeout;
        }
    }
}

int restoreControl(DEVICE_INFO* record, uint32_t saved)
{
    if (!configured(ControlRestore)) {
        std::printf("Error: No MDIO dis control");
        return NoControl;
    }
    applyField(record, ControlRestore, saved);
    return Done;
}

// One cycle: its operation code, the PHY and MMD, the write data when given, start, and the wait.
int cycle(DEVICE_INFO* record, uint32_t operation, uint32_t phy, uint32_t mmd, const uint32_t* data)
{
    applyOwn(record, operation);
    applyField(record, PhyAddress, phy);
    applyField(record, Mmd, mmd);
    if (data != nullptr) {
        applyField(record, WriteData, *data);
    }
    applyOwn(record, Start);
    return waitField(record, Idle);
}

// Everything between the acquire and the release. The control field is put back only after a
// finished transaction: after a time-out the master may still be busy, and its control must not be
// written then; a failed data read leaves it as well.
int transaction(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, const uint32_t* writeValue,
                uint32_t* readValue)
{
    if (!configured(Control)) {
        std::printf("Error: No MDIO en control");
        return NoControl;
    }
    const uint32_t saved = applyOwn(record, Control);
    applyOwn(record, SetUpA);
    applyOwn(record, SetUpB);
    int result = waitField(record, Idle);
    if (result == Done) {
        applyOwn(record, Enable);
        applyOwn(record, AddressCycle);
        applyField(record, RegisterNumber, fields[Enable].value != 0 ? reg : 0);
        applyField(record, PhyAddress, phy);
        applyField(record, Mmd, mmd);
        applyOwn(record, Start);
        result = waitField(record, Idle);
    }
    if (result == Done) {
        result = writeValue != nullptr ? cycle(record, WriteCycle, phy, mmd, writeValue)
                                       : cycle(record, ReadCycle, phy, mmd, nullptr);
    }
    if (result == Done && readValue != nullptr) {
        uint32_t data = 0;
        if (ReadMacRegister32(record, Bar0, fields[ReadData].reg, &data) != 0) {
            result = ReadFailed;
        } else {
            *readValue = data;
        }
    }
    return result == Done ? restoreControl(record, saved) : result;
}

int runTransaction(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, const uint32_t* writeValue,
                   uint32_t* readValue)
{
    if (incomplete) {
        return Incomplete;
    }
    // The PHY and MMD fields are five bits wide: a wider value would spill into the next field.
    if (phy > FiveBits || mmd > FiveBits) {
        return FieldTooWide;
    }
    if (configured(Acquire) && waitField(record, Acquire) != Done) {
        return AcquireTimeout;
    }
    const int result = transaction(record, phy, mmd, reg, writeValue, readValue);
    if (configured(Release)) {
        applyOwn(record, Release);
    }
    return result;
}

}  // namespace

void SetMdioDeviceParameters(DEVICE_INFO* record, uint32_t id, uint32_t value)
{
    (void)record;
    if (id < Acquire || id > SetUpB) {
        return;
    }
    if (id == Timeout) {
        timeoutL = value & 0xFFFF;
        timeoutH = value >> 16;
    } else {
        MdioField& f = fields[id];
        f.value = (value >> 26) & 0x1F;
        f.mask = (value >> 21) & 0x1F;
        f.shift = (value >> 16) & 0x1F;
        f.reg = value & 0xFFFF;
        if (id == PhyAddress || id == Mmd) {
            f.mask = FiveBits;
        } else if (id >= RegisterNumber && id <= WriteData) {
            f.mask = 0xFFFF;
        }
    }
    incomplete = !(configured(ReadCycle) && configured(WriteCycle) && configured(Mmd) && configured(ReadData) &&
                   configured(WriteData));
}

uint32_t GetMdioParameter(DEVICE_INFO* record, uint32_t id)
{
    (void)record;
    if (id < Acquire || id > SetUpB) {
        return 0xFFFFFFFF;
    }
    if (id == Timeout) {
        return timeoutL;
    }
    const MdioField& f = fields[id];
    return (f.value & 0x1F) << 26 | (f.mask & 0x1F) << 21 | (f.shift & 0x1F) << 16 | f.reg;
}

int MdioReadData(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t* value)
{
    uint32_t discarded = 0;
    return runTransaction(record, phy, mmd, reg, nullptr, value != nullptr ? value : &discarded);
}

int MdioWriteData(DEVICE_INFO* record, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    return runTransaction(record, phy, mmd, reg, &value, nullptr);
}
