// The eFuse controller: the mailbox that reads fuse dwords and burns fuse bits (0x3340-0x3354), the
// programming power (VDDQ) control (0x3360), the shadow registers that mirror the array
// (0x9000 + 4i, read-only) and the mailbox-disabled status (0x20 bit 7, from the knob
// "efuse.mailbox" = "disabled").
//
// The array is the space "fuse" (kvsim/efuse.h). The bus can only ever set a fuse bit: one burn, one
// bit, and only with the programming power fully up; kvsim alone may write a fuse word outright.
//
// Mailbox: 0x3340 bits 12:0 hold the address (a dword index in bits 7:0 for a read; the bit number in
// bits 12:8 above it for a burn). Setting bit 0 of 0x3344 (read) or 0x3348 (burn) starts the
// operation. The status 0x3350 describes the last operation that finished: its address in bits 28:16
// with bit 0 (read done) or bit 8 (burn done), so until a new operation is done the status still
// shows the one before, and only the address echo tells them apart. A finished read has put the
// dword into 0x3354. An operation
// is done at once, or after the K status reads that the knob "efuse.read.busy" / "efuse.burn.busy"
// gives ("forever": never); the reads still owed are kept in the space "busy" under the request
// register's address; a knob value ending in "@ADDRESS" (0x1F05) holds up only the operation at that
// address. Clearing the request bit before then abandons the operation: nothing is burned. The knob "efuse.stuck" names one fuse-bit address (bit << 8 | dword) that never burns,
// although its burn reports done.
//
// Programming power: 0x3360 keeps bits 24 (power down), 20:16 (level) and 0 (control enable). The
// level must move along the ramp 0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18 (up) and back (down), one
// entry per write, and the power is switched on and off only at level 0. A burn needs the power
// fully up: power down clear, control enable set, level 18, and no step out of order since the level
// was last 0 (a flag in the space "vddq", word 0).
//
// The knob "efuse.vddq" = "stuck" drops the host's writes of 0x3360 (event "vddq write V ignored");
// the boot ROM's maintenance commands still reach it.
//
// The power needs 100 us at each level: a level change or a burn request sooner than that after the
// last level change is a violation (carried out all the same). When the level last changed is kept in
// "vddq" words 4 (low) and 8 (high), microseconds of the monotonic clock.
//
// The fuse array, the power register and the ramp flag reach the state file's journal as they change
// (model_internal.h), so a process killed half-way leaves them as the chip would keep them.
//
// Events: "ev efuse read dword 5 = 00001234", "ev efuse burn 1F05 (dword 5 bit 31) = 80001234"
// (the dword after the burn; "stuck = ..." for the stuck bit), "ev efuse read 0005 abandoned", and
// one "ev efuse vddq level L enable E power-down D" per write of 0x3360. Violations: a burn without
// full power or outside the array, a read outside the array, a request while the mailbox is disabled
// or while the other request is set (neither is carried out), the address written while an
// operation is pending (the write is dropped), the read data taken while a read is pending, and every
// power step out of order.
#include <memory>
#include <string>

#include "efuse_unit.h"
#include "kvsim/efuse.h"
#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

namespace {

constexpr const char* UnitName = "efuse";

constexpr uint32_t GlobalStatus = 0x20;
constexpr uint32_t MailboxDisabledBit = 0x80;

constexpr uint32_t AddressRegister = 0x3340;
constexpr uint32_t ReadRequestRegister = 0x3344;
constexpr uint32_t BurnRequestRegister = 0x3348;
constexpr uint32_t StatusRegister = 0x3350;
constexpr uint32_t ReadDataRegister = 0x3354;
constexpr uint32_t PowerRegister = 0x3360;
constexpr uint32_t ShadowFirst = 0x9000;
constexpr uint32_t ShadowLast = ShadowFirst + 4 * (FuseDwords - 1);

constexpr uint32_t AddressBits = 0x1FFF;
constexpr uint32_t DwordBits = 0xFF;
constexpr uint32_t RequestBit = 0x1;
constexpr uint32_t PowerDownBit = 0x01000000;
constexpr uint32_t LevelBits = 0x001F0000;
constexpr uint32_t LevelShift = 16;
constexpr uint32_t EnableBit = 0x1;

constexpr uint32_t RampLevels[] = {0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18};
constexpr uint32_t FullLevel = 18;

constexpr std::string_view BusySpace = "busy";
constexpr uint32_t BusyForever = 0xFFFFFFFF;
constexpr std::string_view RampSpace = "vddq";
constexpr uint32_t LevelChangeStamp = 4;   // in RampSpace: when the level last changed
constexpr uint64_t SettleUs = 100;         // the power needs this long at a level

struct Request {
    const char* name;
    uint32_t reg;
    const char* busyKnob;
    uint32_t doneBit;   // in the status register
};

constexpr Request ReadRequest = {"read", ReadRequestRegister, "efuse.read.busy", 0x001};
constexpr Request BurnRequest = {"burn", BurnRequestRegister, "efuse.burn.busy", 0x100};

bool mailboxDisabled(const Chip& chip)
{
    return chip.knob("efuse.mailbox") == "disabled";
}

bool pending(const Chip& chip, const Request& request)
{
    return chip.spaceRead(BusySpace, request.reg) != 0;
}

// The knob's "K" or "forever", for every operation or, with "@ADDRESS", for the operation at that
// address alone (a filter that does not parse hits none).
uint32_t busyReads(const Chip& chip, const Request& request)
{
    std::string knob = chip.knob(request.busyKnob);
    const size_t at = knob.find('@');
    if (at != std::string::npos) {
        uint64_t filter = 0;
        if (!parseNumber(std::string_view(knob).substr(at + 1), &filter) ||
            filter != (chip.peek(AddressRegister) & AddressBits)) {
            return 0;
        }
        knob.resize(at);
    }
    if (knob == "forever") {
        return BusyForever;
    }
    uint64_t reads = 0;
    if (!parseNumber(knob, &reads)) {
        return 0;
    }
    return reads >= BusyForever ? BusyForever : static_cast<uint32_t>(reads);
}

uint32_t levelOf(uint32_t power)
{
    return (power & LevelBits) >> LevelShift;
}

// Whether the level may go from one value to the other in a single step of the ramp.
bool rampNeighbours(uint32_t from, uint32_t to)
{
    constexpr size_t Count = sizeof RampLevels / sizeof RampLevels[0];
    for (size_t i = 0; i + 1 < Count; ++i) {
        if ((RampLevels[i] == from && RampLevels[i + 1] == to) ||
            (RampLevels[i] == to && RampLevels[i + 1] == from)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool efusePowerFull(const Chip& chip)
{
    uint32_t power = chip.peek(PowerRegister);
    return (power & PowerDownBit) == 0 && (power & EnableBit) != 0 && levelOf(power) == FullLevel &&
           chip.spaceRead(RampSpace, 0) == 0;
}

void efuseBurnBit(Chip& chip, uint32_t address)
{
    uint32_t dword = address & DwordBits;
    uint32_t bit = address >> 8;
    if (dword >= FuseDwords) {
        chip.violation(UnitName, "burn %04X (dword %u bit %u) outside the %u dwords of the array", address,
                       dword, bit, FuseDwords);
        return;
    }
    if (!efusePowerFull(chip)) {
        chip.violation(UnitName, "burn %04X (dword %u bit %u) without full programming power (0x3360 = 0x%08X)",
                       address, dword, bit, chip.peek(PowerRegister));
        return;
    }
    uint32_t old = chip.spaceRead(FuseSpace, dword);
    if (chip.knobNumber("efuse.stuck", UINT64_MAX) == address) {
        chip.event(UnitName, "burn %04X (dword %u bit %u) stuck = %08X", address, dword, bit, old);
        return;
    }
    uint32_t burned = old | 1u << bit;
    chip.spaceWrite(FuseSpace, dword, burned);
    writeThroughSpace(chip, FuseSpace, dword);   // a burned fuse stays burned, whatever becomes of the process
    chip.event(UnitName, "burn %04X (dword %u bit %u) = %08X", address, dword, bit, burned);
}

namespace {

void readFuse(Chip& chip, uint32_t address)
{
    uint32_t dword = address & DwordBits;
    uint32_t word = 0;
    if (dword >= FuseDwords) {
        chip.violation(UnitName, "read of dword %u outside the %u dwords of the array", dword, FuseDwords);
    } else {
        word = chip.spaceRead(FuseSpace, dword);
        chip.event(UnitName, "read dword %u = %08X", dword, word);
    }
    chip.poke(ReadDataRegister, word);
}

void complete(Chip& chip, const Request& request)
{
    chip.spaceWrite(BusySpace, request.reg, 0);
    uint32_t address = chip.peek(AddressRegister) & AddressBits;
    if (request.reg == ReadRequestRegister) {
        readFuse(chip, address);
    } else {
        efuseBurnBit(chip, address);
    }
    chip.poke(StatusRegister, address << 16 | request.doneBit);
}

void start(Chip& chip, const Request& request)
{
    const Request& other = request.reg == ReadRequestRegister ? BurnRequest : ReadRequest;
    if (mailboxDisabled(chip)) {
        chip.violation(UnitName, "%s request while the mailbox is disabled", request.name);
        return;
    }
    if ((chip.peek(other.reg) & RequestBit) != 0) {
        chip.violation(UnitName, "%s request while the %s request is set", request.name, other.name);
        return;
    }
    if (request.reg == BurnRequestRegister) {
        const uint64_t now = monotonicUs();
        const uint64_t last = stampAt(chip, RampSpace, LevelChangeStamp);
        if (sooner(last, now, SettleUs)) {
            chip.violation(UnitName, "burn %04X requested only %u us after the last vddq level change (it needs 100 us)",
                           chip.peek(AddressRegister) & AddressBits, static_cast<unsigned>(now - last));
        }
    }
    uint32_t reads = busyReads(chip, request);
    if (reads == 0) {
        complete(chip, request);
    } else {
        chip.spaceWrite(BusySpace, request.reg, reads);
    }
}

void writeRequest(Chip& chip, const Request& request, uint32_t value)
{
    bool was = (chip.peek(request.reg) & RequestBit) != 0;
    bool now = (value & RequestBit) != 0;
    chip.poke(request.reg, now ? RequestBit : 0);
    if (!was && now) {
        start(chip, request);
    } else if (was && !now && pending(chip, request)) {
        chip.spaceWrite(BusySpace, request.reg, 0);
        chip.event(UnitName, "%s %04X abandoned", request.name, chip.peek(AddressRegister) & AddressBits);
    }
}

// A status read is what a pending operation waits for: the last owed read completes it, and the
// next one shows it done.
uint32_t readStatus(Chip& chip)
{
    uint32_t status = chip.peek(StatusRegister);
    for (const Request* request : {&ReadRequest, &BurnRequest}) {
        uint32_t left = chip.spaceRead(BusySpace, request->reg);
        if (left == 0 || left == BusyForever) {
            continue;
        }
        chip.spaceWrite(BusySpace, request->reg, left - 1);
        if (left == 1) {
            complete(chip, *request);
        }
    }
    return status;
}

}  // namespace

void efusePowerWrite(Chip& chip, uint32_t value)
{
    uint32_t old = chip.peek(PowerRegister);
    uint32_t power = value & (PowerDownBit | LevelBits | EnableBit);
    chip.poke(PowerRegister, power);
    uint32_t oldLevel = levelOf(old);
    uint32_t level = levelOf(power);
    bool wasDown = (old & PowerDownBit) != 0;
    bool down = (power & PowerDownBit) != 0;
    chip.event(UnitName, "vddq level %u enable %u power-down %u", level, power & EnableBit, down ? 1u : 0u);

    if (level != oldLevel) {
        const uint64_t now = monotonicUs();
        const uint64_t last = stampAt(chip, RampSpace, LevelChangeStamp);
        if (sooner(last, now, SettleUs)) {
            chip.violation(UnitName, "vddq level %u -> %u only %u us after the last level change (it needs 100 us)",
                           oldLevel, level, static_cast<unsigned>(now - last));
        }
        setStamp(chip, RampSpace, LevelChangeStamp, now);
    }

    bool inOrder = true;
    if (level != oldLevel && !rampNeighbours(oldLevel, level)) {
        chip.violation(UnitName, "vddq level %u -> %u leaves the ramp order", oldLevel, level);
        inOrder = false;
    }
    if (wasDown && !down && level != 0) {
        chip.violation(UnitName, "vddq switched on at level %u", level);
        inOrder = false;
    }
    if (!wasDown && down && oldLevel != 0) {
        chip.violation(UnitName, "vddq switched off at level %u", oldLevel);
        inOrder = false;
    }
    // A ramp is judged from its foot: a step out of order spoils it until the level is back at 0.
    if (!inOrder) {
        chip.spaceWrite(RampSpace, 0, 1);
    } else if (level == 0) {
        chip.spaceWrite(RampSpace, 0, 0);
    }
    // The power stays where it is when the process that set it is killed.
    writeThroughRegister(chip, PowerRegister);
    writeThroughSpace(chip, RampSpace, 0);
}

namespace {

class MailboxUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (address == StatusRegister) {
            return readStatus(chip);
        }
        if (address == ReadDataRegister && pending(chip, ReadRequest)) {
            chip.violation(UnitName, "read-data register read while a read is pending");
        }
        return chip.peek(address);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        switch (address) {
        case AddressRegister:
            if (pending(chip, ReadRequest) || pending(chip, BurnRequest)) {
                chip.violation(UnitName, "address 0x%08X written while an operation is pending", value);
                return;
            }
            chip.poke(address, value & AddressBits);
            return;
        case ReadRequestRegister:
            writeRequest(chip, ReadRequest, value);
            return;
        case BurnRequestRegister:
            writeRequest(chip, BurnRequest, value);
            return;
        case StatusRegister:
        case ReadDataRegister:
            return;   // read-only
        case PowerRegister:
            // The host's path to the power control broken: the boot ROM's own writes still arrive.
            if (chip.knob("efuse.vddq") == "stuck") {
                chip.event(UnitName, "vddq write %08X ignored", value);
                return;
            }
            efusePowerWrite(chip, value);
            return;
        default:
            chip.poke(address, value);   // the block's other registers are plain storage
            return;
        }
    }
};

class ShadowUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        uint32_t offset = address - ShadowFirst;
        return offset % 4 == 0 ? chip.spaceRead(FuseSpace, offset / 4) : 0;
    }
    void write(Chip&, uint32_t, uint32_t) override {}   // a read-only mirror
};

// 0x20: bit 7 comes from the knob and cannot be written; the other bits are plain storage.
class GlobalStatusUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        return (chip.peek(address) & ~MailboxDisabledBit) | (mailboxDisabled(chip) ? MailboxDisabledBit : 0);
    }
    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        chip.poke(address, value & ~MailboxDisabledBit);
    }
};

}  // namespace

void attachEfuseController(Chip& chip)
{
    chip.attach(GlobalStatus, GlobalStatus, std::make_shared<GlobalStatusUnit>());
    chip.attach(AddressRegister, PowerRegister, std::make_shared<MailboxUnit>());
    chip.attach(ShadowFirst, ShadowLast, std::make_shared<ShadowUnit>());
}

}  // namespace kvsim
