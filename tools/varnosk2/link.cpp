// Link control: what the firmware is asked for, how the request is committed, and how long the host
// waits for the link to follow.
#include <cstdio>

#include "kv/fwshared.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"
#include "varnosk2/link.h"
#include "varnosk2/params.h"

namespace {

// fwTransaction gives the firmware this many microseconds of steadyNowUs time to clear the
// transaction register once it has been started.
constexpr uint32_t TransactionBudgetUs = 100000;
// linkWaitUp sleeps this long before each status read, so the 5 s loopback budget allows about 50
// reads.
constexpr uint32_t PollUs = 100000;

// FwLinkOptions, byte 0.
constexpr uint8_t LinkUp = 1u << 0;
constexpr uint8_t LinkRenegotiate = 1u << 1;
constexpr uint8_t InternalLoopback = 1u << 3;
constexpr uint8_t ExternalLoopback = 1u << 4;

// The image of one shared-memory word, so single bytes can be changed and the whole word written
// back in one access.
struct Word {
    uint8_t bytes[4];
};

Word wordRead(DeviceHandle* handle, uint32_t address)
{
    Word w{};
    macMemRead(handle, address, 4, w.bytes);
    return w;
}

void wordWrite(DeviceHandle* handle, uint32_t address, const Word& w)
{
    macMemWrite(handle, address, 4, w.bytes);
}

// The status word's rate for a speed code: 0 for speed 0, -1 for a code that is no speed.
int expectedRate(uint32_t speed)
{
    // The result is compared with the upper nibble of the status byte: Speed1G (256) gives 3, so
    // status byte 0x31 matches a 1G request.
    switch (speed) {
    case 0: return 0;
    case Speed10M: return 1;
    case Speed100M: return 2;
    case Speed1G: return 3;
    case Speed2G5: return 4;
    case Speed5G: return 5;
    case Speed10G: return 6;
    default: return -1;
    }
}

// Ctrl+C only stops a link-up wait. A link-down request (speed 0) keeps polling, so the link can
// still be taken down after the interrupt.
bool interrupted(uint32_t speed)
{
    if (runningFlag == 0 && speed != 0) {
        std::puts("\n    Process has been interrupted (Ctrl+C) by user!");
        return true;
    }
    return false;
}

}  // namespace

int fwTransaction(DeviceHandle* handle)
{
    // The transaction is started only when the register reads 0. A register that is still busy
    // goes straight to the failure message without any write.
    if (macRegRead(handle, FwTransactionRegister) == 0) {
        macRegWrite(handle, FwTransactionRegister, 1);
        const uint64_t start = steadyNowUs();
        do {
            if (macRegRead(handle, FwTransactionRegister) == 0) {
                return StatusOk;
            }
        } while (steadyNowUs() - start < TransactionBudgetUs);
    }
    std::printf("Shared buffer transaction has not been finished. Status (register 0xE04): %u",
                macRegRead(handle, FwTransactionStatusRegister));
    return StatusLinkFailure;
}

void linkOptionsClear(uint8_t options[4])
{
    // Byte 0 bits 7:5 are the half-duplex bits of the Rates table below, byte 1 holds the rates,
    // and byte 2 bits 4:0 are the EEE bits.
    options[0] &= 0x1F;
    options[1] = 0;
    options[2] &= static_cast<uint8_t>(~0x1Fu);
}

void linkLoopbackSet(DeviceHandle* handle, uint32_t loopback)
{
    Word w = wordRead(handle, FwLinkOptionsAddress);
    // Only codes 4, 5 and 0 change the bits; codes 1 and 2 leave them as they were read, which is
    // why linkControl passes LoopbackPhyInternal for the MAC loopbacks.
    if (loopback == LoopbackPhyInternal) {
        w.bytes[0] |= InternalLoopback;
    } else if (loopback == LoopbackRj45) {
        w.bytes[0] |= ExternalLoopback;
    } else if (loopback == LoopbackNone) {
        w.bytes[0] &= static_cast<uint8_t>(~(InternalLoopback | ExternalLoopback));
    }
    wordWrite(handle, FwLinkOptionsAddress, w);
}

void linkUpRequestSet(DeviceHandle* handle, uint32_t speed, uint32_t loopback)
{
    Word w = wordRead(handle, FwLinkOptionsAddress);
    // LinkUp is requested when either speed or loopback is non-zero, so speed 0 with loopback 5
    // still asks for the link up.
    w.bytes[0] = static_cast<uint8_t>((w.bytes[0] & ~LinkUp) | (speed != 0 || loopback != 0 ? LinkUp : 0));
    wordWrite(handle, FwLinkOptionsAddress, w);
}

void linkRateSet(DeviceHandle* handle, uint32_t speed)
{
    // Each rate with its half-duplex or N-rate companion: byte 1 rates, byte 0 half-duplex bits.
    struct Rate {
        uint32_t speed;
        uint8_t rates;
        uint8_t halfDuplex;
    };
    static const Rate Rates[] = {
        {Speed10M, 1u << 0, 1u << 5}, {Speed100M, 1u << 1, 1u << 6}, {Speed1G, 1u << 2, 1u << 7},
        {Speed2G5, 1u << 3 | 1u << 4, 0}, {Speed5G, 1u << 5 | 1u << 6, 0}, {Speed10G, 1u << 7, 0},
    };
    Word w = wordRead(handle, FwLinkOptionsAddress);
    // Only speed 0 clears the options here. Other speeds OR their bits onto what is there, so
    // linkWaitUp clears first. Speed2G5 adds 0x18 to byte 1 and no half-duplex bit.
    if (speed == 0) {
        linkOptionsClear(w.bytes);
    }
    for (const Rate& r : Rates) {
        if (r.speed == speed) {
            w.bytes[1] |= r.rates;
            w.bytes[0] |= r.halfDuplex;
        }
    }
    wordWrite(handle, FwLinkOptionsAddress, w);
    wordRead(handle, FwLinkOptionsAddress);
}

void linkControlSet(DeviceHandle* handle)
{
    Word w = wordRead(handle, FwLinkControlAddress);
    // Bits 7, 5 and 4 of byte 0 are kept, bit 0 is set and the rest are cleared.
    w.bytes[0] = static_cast<uint8_t>((w.bytes[0] & 0xB0) | 1);   // ACTIVE, no flow control mode
    wordWrite(handle, FwLinkControlAddress, w);
}

int linkStatusCheck(DeviceHandle* handle, uint32_t speed, uint32_t loopback)
{
    const uint8_t status = wordRead(handle, FwLinkStatusAddress).bytes[0];
    const int rate = expectedRate(speed);
    if (rate < 0) {
        std::puts("Error! Unsupported link rate!");
        return StatusLinkFailure;
    }
    // The upper nibble is the rate and the lower nibble the state. A link-up passes on any
    // non-zero state. A link-down needs rate 0 and, without loopback, fails only on state 1.
    if (status >> 4 != rate) {
        return StatusLinkFailure;
    }
    const uint32_t state = status & 0x0Fu;
    if (speed != 0) {
        return state != 0 ? StatusOk : StatusLinkFailure;
    }
    if (loopback != 0) {
        return StatusOk;
    }
    return state == 1 ? StatusLinkFailure : StatusOk;
}

int linkWaitUp(DeviceHandle* handle, uint32_t speed, uint32_t loopback, uint32_t linkTimeout)
{
    // The budget is 25 s without loopback and 5 s with it. linkTimeout replaces it only for a
    // link-up: 10 with Speed10G gives 10,000,000 us.
    uint64_t budgetUs = loopback == LoopbackNone ? 25000000u : 5000000u;
    if (linkTimeout != 0 && speed != 0) {
        budgetUs = uint64_t{linkTimeout} * 1000000u;
    }
    Word options = wordRead(handle, FwLinkOptionsAddress);
    // linkOptionsClear keeps byte 0 bits 4:0, so this renegotiate bit survives the clear below.
    if ((options.bytes[0] & LinkUp) != 0 && linkStatusCheck(handle, speed, loopback) == StatusOk) {
        options.bytes[0] |= LinkRenegotiate;
    }
    linkOptionsClear(options.bytes);
    // Transaction failures are not acted on here: the link status decides.
    for (int i = 0; i < 2; ++i) {
        wordWrite(handle, FwLinkOptionsAddress, options);
        fwTransaction(handle);
    }
    // Each of these three calls rewrites the options word; the single transaction after the byte 3
    // change commits them together.
    linkLoopbackSet(handle, loopback);
    linkUpRequestSet(handle, speed, loopback);
    linkRateSet(handle, speed);

    options = wordRead(handle, FwLinkOptionsAddress);
    // Only bit 2 of byte 3 is kept.
    options.bytes[3] &= 0x04;   // no pause, no downshift
    wordWrite(handle, FwLinkOptionsAddress, options);
    fwTransaction(handle);

    linkControlSet(handle);
    Word control = wordRead(handle, FwLinkControlAddress);
    // This clears bits 7, 5 and 4 of byte 0 and keeps bit 0 from linkControlSet. Byte 1 keeps bits
    // 7:5, sets bit 5 and clears bits 4:0.
    control.bytes[0] &= 0x4F;
    control.bytes[1] = static_cast<uint8_t>((control.bytes[1] & 0xE0) | 0x20);   // promiscuous
    wordWrite(handle, FwLinkControlAddress, control);
    fwTransaction(handle);

    const uint64_t start = steadyNowUs();
    int status = StatusLinkFailure;
    // The do-while sleeps before each read, so the status is read at least once even when the
    // budget has already passed.
    do {
        sleepUs(PollUs);
        status = linkStatusCheck(handle, speed, loopback);
        if (status == StatusOk) {
            return StatusOk;
        }
        if (interrupted(speed)) {
            return StatusLinkFailure;
        }
    } while (steadyNowUs() - start < budgetUs);
    // A Ctrl+C during the last sleep is reported as an interruption, not as a timeout.
    if (interrupted(speed)) {
        return StatusLinkFailure;
    }
    std::printf("FAIL\n    Link up timeout (%lu sec.) is over.\n", static_cast<unsigned long>(budgetUs / 1000000u));
    return status;
}

int linkControl(DeviceHandle* handle, uint32_t speed, uint32_t loopback, uint32_t linkTimeout)
{
    // The MAC loopbacks bring the PHY up in internal loopback, and the MAC loopback bits are set
    // only when that succeeds.
    if (loopback == LoopbackMacDma || loopback == LoopbackMacPkt) {
        const int status = linkWaitUp(handle, speed, LoopbackPhyInternal, linkTimeout);
        if (status == StatusOk && loopback == LoopbackMacPkt) {
            rxReg5000Bits8_8Set(handle, 0);
            txPktSystemLoopbackSet(handle, 1);
            rxPktSystemLoopbackSet(handle, 1);
            txReg8FFCBits4_0Set(handle, 2);
            txReg78D0Bits31_31Set(handle, 0);
            txReg78D0Bits30_30Set(handle, 0);
            txReg78D0Bits29_29Set(handle, 0);
        } else if (status == StatusOk) {
            rxDmaSystemLoopbackSet(handle, 1);
            txDmaSystemLoopbackSet(handle, 1);
        }
        return status;
    }
    if (speed != 0 || loopback != 0) {
        return linkWaitUp(handle, speed, loopback, linkTimeout);
    }
    // For a link-down, the wait's result is ignored, every loopback bit is cleared, and StatusOk
    // is returned.
    linkWaitUp(handle, 0, 0, linkTimeout);
    txPktSystemLoopbackSet(handle, 0);
    rxPktSystemLoopbackSet(handle, 0);
    txDmaSystemLoopbackSet(handle, 0);
    rxReg5000Bits8_8Set(handle, 0);
    rxDmaSystemLoopbackSet(handle, 0);
    txReg78D0Bits31_31Set(handle, 0);
    txReg78D0Bits30_30Set(handle, 0);
    txReg78D0Bits29_29Set(handle, 0);
    return StatusOk;
}

int fwHeartbeatCheck(DeviceHandle* handle)
{
    uint8_t health[8];
    macMemRead(handle, FwHealthAddress, sizeof health, health);
    // The heartbeat is the little-endian 16 bits in bytes 2-3. The strict comparison fails an
    // unchanged value and a wrap such as 0xFFFF to 0x0002.
    const uint16_t first = static_cast<uint16_t>(health[2] | health[3] << 8);
    sleepUs(1500000);
    macMemRead(handle, FwHealthAddress, sizeof health, health);
    const uint16_t second = static_cast<uint16_t>(health[2] | health[3] << 8);
    return first < second ? StatusOk : StatusLinkFailure;
}
