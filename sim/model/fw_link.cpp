// The running MAC firmware's side of link control: shared-buffer transactions on 0x0E00 (once the
// firmware runs and no boot request is pending; the boot unit hands them over), the link status word
// 0x13014 following the request words 0x12018/0x12010, the heartbeat in 0x13610 bits 31:16 and the
// MAC firmware version 0x13008.
//
// Knobs: `fw.transaction` = K reads of 0x0E00 before the firmware clears it (2), `never`;
// `fw.link` = `never`: the link never comes up; `fw.link.delay` = milliseconds after a transaction
// before the status shows the requested link (0); `fw.heartbeat` = `stopped` or `wrap` (starts from 0xFFFF,
// so it wraps to 0 a second after its first read); `fw.old` = 1: the MAC firmware version reads 1.0.20.
// Events: "ev fwlink transaction started", "ev fwlink transaction done: options 0xOOOOOOOO control
// 0xCCCCCCCC", "ev fwlink status 0xSS".
#include <memory>
#include <string>

#include "boot_internal.h"
#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr const char* Space = "fwlink";
constexpr uint32_t Transaction = 0x0E00;
constexpr uint32_t LinkOptions = 0x12018;
constexpr uint32_t LinkControl = 0x12010;
constexpr uint32_t LinkStatus = 0x13014;
constexpr uint32_t Health = 0x13610;
constexpr uint32_t MacVersion = 0x13008;
constexpr uint32_t Never = 0xFFFFFFFF;
constexpr uint32_t PendingBit = 0x100;

// Words of the space: reads left of the transaction, the status waiting to show (bit 8 set while it
// waits), when it was asked for (two words).
enum Word : uint32_t { Countdown = 0, Target = 1, TargetStamp = 2 };

// The status the request words ask for: rate in bits 7:4 (the highest rate bit of options byte 1),
// state 2 (up); 0 when Link Up is clear or no rate is asked for.
uint32_t requested(uint32_t options)
{
    if ((options & 1u) == 0) {
        return 0;
    }
    const uint32_t rates = (options >> 8) & 0xFFu;
    static const uint32_t RateOfBit[8] = {1, 2, 3, 4, 4, 5, 5, 6};
    for (int bit = 7; bit >= 0; --bit) {
        if ((rates >> bit & 1u) != 0) {
            return RateOfBit[bit] << 4 | 2;
        }
    }
    return 0;
}

void transactionDone(Chip& chip)
{
    chip.poke(Transaction, 0);
    const uint32_t options = chip.peek(LinkOptions);
    chip.event("fwlink", "transaction done: options 0x%08X control 0x%08X", options, chip.peek(LinkControl));
    chip.spaceWrite(Space, Target, PendingBit | requested(options));
    setStamp(chip, Space, TargetStamp, monotonicUs());
    chip.poke(LinkStatus, chip.peek(LinkStatus) & ~0xFFu);   // the link drops while the firmware acts
}

uint32_t transactionRead(Chip& chip)
{
    if (chip.peek(Transaction) == 0) {
        return 0;
    }
    const uint32_t left = chip.spaceRead(Space, Countdown);
    if (left == Never) {
        return chip.peek(Transaction);
    }
    if (left != 0) {
        chip.spaceWrite(Space, Countdown, left - 1);
        return chip.peek(Transaction);
    }
    transactionDone(chip);
    return 0;
}

uint32_t statusRead(Chip& chip)
{
    const uint32_t target = chip.spaceRead(Space, Target);
    if ((target & PendingBit) != 0 && chip.knob("fw.link") != "never") {
        const uint64_t delayUs = chip.knobNumber("fw.link.delay", 0) * 1000u;
        const uint64_t now = monotonicUs();
        const uint64_t asked = stampAt(chip, Space, TargetStamp);
        if (now < asked || now - asked >= delayUs) {
            chip.poke(LinkStatus, (chip.peek(LinkStatus) & ~0xFFu) | (target & 0xFFu));
            chip.spaceWrite(Space, Target, 0);
            chip.event("fwlink", "status 0x%02X", target & 0xFFu);
        }
    }
    return chip.peek(LinkStatus);
}

// The heartbeat counts seconds from its first read since the model was loaded, over the stored value, which
// stays as it is: a tool that reads it once shows the same value on every run, as the tool tests
// compare, while a check within one run sees it advance.
}  // namespace

uint32_t fwHeartbeatRead(Chip& chip)
{
    static uint64_t firstRead = 0;
    const uint32_t stored = chip.peek(Health);
    const std::string mode = chip.knob("fw.heartbeat");
    if (mode == "stopped") {
        return stored;
    }
    const uint64_t now = monotonicUs();
    if (firstRead == 0) {
        firstRead = now;
    }
    const uint64_t start = mode == "wrap" ? 0xFFFF : stored >> 16;
    const uint64_t beat = (start + (now - firstRead) / 1000000u) & 0xFFFFu;
    return (stored & 0xFFFFu) | static_cast<uint32_t>(beat) << 16;
}

namespace {

class FwLinkUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (agentRunning(chip)) {
            return chip.peek(address);   // the update agent's output buffer, not the firmware's words
        }
        switch (address) {
        case LinkStatus:
            return statusRead(chip);
        case MacVersion:
            return chip.knob("fw.old") == "1" && chip.peek(address) != 0 ? 0x00140001u : chip.peek(address);
        default:
            return chip.peek(address);
        }
    }
    void write(Chip& chip, uint32_t address, uint32_t value) override { chip.poke(address, value); }
};

}  // namespace

void fwTransactionStart(Chip& chip)
{
    chip.poke(Transaction, 1);
    const std::string knob = chip.knob("fw.transaction");
    chip.spaceWrite(Space, Countdown, knob == "never" ? Never : static_cast<uint32_t>(chip.knobNumber("fw.transaction", 2)));
    chip.event("fwlink", "transaction started");
}

uint32_t fwTransactionRead(Chip& chip) { return transactionRead(chip); }

void attachFwLink(Chip& chip)
{
    auto unit = std::make_shared<FwLinkUnit>();
    for (uint32_t address : {LinkStatus, MacVersion}) {
        chip.attach(address, address, unit);
    }
}

}  // namespace kvsim
