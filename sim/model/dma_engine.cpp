// The DMA engine of transmit ring 0 and receive ring 0. A write of the Tx tail pointer hands the
// descriptors from the head up to the tail to the engine, which takes them at once: it reads each
// descriptor and its buffer from host memory by bus address, counts the packet and, in a loopback,
// writes it into the next free Rx descriptor's buffer and writes that descriptor back (DD, EOP,
// PKT_LEN). A full Rx ring (head = tail) drops the packet at Rx DMA.
//
// Paths: DMA system loopback (0x7000 and 0x5000 bit 6) DMA only; packet system loopback (bit 7)
// through TPO and back (TPO in, MAC loopback packets); otherwise out through TPO and the MSM to the
// PHY, and back only while the PHY loops (link options 0x12018 bit 3 or 4, link status up), through
// the PHY's line-side counters, the MSM and RPF.
//
// Knobs: `dma.rate` = megabits per second the Tx engine sends at most (none); `dma.corrupt` = K:
// every K-th packet arrives with one byte changed; `dma.drop` = K: every K-th packet is dropped at
// Rx DMA; `dma.stall` = 1: the Tx engine takes no descriptor; `dma.rx.length` = N: every written-back
// Rx descriptor carries PKT_LEN N (the bytes written stay within the buffer).
// Events: "ev dma tx ring 0 enabled (N descriptors at 0xBBBB)", "ev dma rx ring 0 enabled (...)",
// "... disabled"; violations for descriptors or buffers outside host memory and tails outside the
// ring.
#include <cstring>
#include <memory>

#include "model_internal.h"
#include "phy_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr const char* Space = "dma";
constexpr uint32_t TxBaseLow = 0x7C00, TxBaseHigh = 0x7C04, TxControl = 0x7C08, TxHead = 0x7C0C, TxTail = 0x7C10;
constexpr uint32_t RxBaseLow = 0x5B00, RxBaseHigh = 0x5B04, RxControl = 0x5B08, RxHead = 0x5B0C, RxTail = 0x5B10,
                   RxBufferSize = 0x5B18;
constexpr uint32_t TxPath = 0x7000, RxPath = 0x5000;
constexpr uint32_t DmaLoopbackBit = 1u << 6, PktLoopbackBit = 1u << 7;
constexpr uint32_t RingEnable = 0x80000000u;
constexpr uint32_t PointerMask = 0x1FFF;
constexpr uint32_t LinkOptions = 0x12018, LinkStatus = 0x13014;

// Words of the space: packets the Tx engine has taken (for the every-K-th knobs), when the rate
// limit started (two words) and the bits sent since (two words).
enum Word : uint32_t { Packets = 0, RateStamp = 4, RateBits = 12 };

// Counters the engine keeps (64-bit ones low register first).
constexpr uint32_t TdmGoodPackets = 0x8800, TdmGoodOctets = 0x8808;
constexpr uint32_t RdmGoodPackets = 0x6800, RdmGoodOctets = 0x6808, RdmDrops = 0x6818;
constexpr uint32_t TpoPacketsIn = 0x8E04, TpoMacPacketsOut = 0x8E0C;
constexpr uint32_t RpfIncomingMac = 0x551C;
constexpr uint32_t MacLoopbackPackets = 0x78D4;
constexpr uint32_t MsmTxGoodFrames = 0x220, MsmRxGoodFrames = 0x120;
constexpr uint32_t PhyLineTxGood = 0xC820, PhyLineRxGood = 0xE812;   // MMD 3

void add64(Chip& chip, uint32_t address, uint64_t amount)
{
    const uint64_t value = (static_cast<uint64_t>(chip.peek(address + 4)) << 32 | chip.peek(address)) + amount;
    chip.poke(address, static_cast<uint32_t>(value));
    chip.poke(address + 4, static_cast<uint32_t>(value >> 32));
}

void msmAdd(Chip& chip, uint32_t address)
{
    const uint64_t value = (static_cast<uint64_t>(chip.spaceRead("msm", address + 4)) << 32 |
                            chip.spaceRead("msm", address)) + 1;
    chip.spaceWrite("msm", address, static_cast<uint32_t>(value));
    chip.spaceWrite("msm", address + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t ringBase(const Chip& chip, uint32_t low, uint32_t high)
{
    return static_cast<uint64_t>(chip.peek(high)) << 32 | (chip.peek(low) & ~0x7Fu);
}

uint32_t ringLength(const Chip& chip, uint32_t control)
{
    return (chip.peek(control) >> 3 & 0x3FF) * 8;
}

uint64_t read64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t read32le(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool everyKth(const Chip& chip, const char* knob, uint64_t packet)
{
    const uint64_t k = chip.knobNumber(knob, 0);
    return k != 0 && packet % k == 0;
}

// Whether the rate limit lets `bytes` more go now; counts them when it does.
bool rateAllows(Chip& chip, uint32_t bytes)
{
    const uint64_t megabits = chip.knobNumber("dma.rate", 0);
    if (megabits == 0) {
        return true;
    }
    const uint64_t now = monotonicUs();
    uint64_t start = stampAt(chip, Space, RateStamp);
    if (start == 0) {
        start = now;
        setStamp(chip, Space, RateStamp, now);
    }
    const uint64_t sent = stampAt(chip, Space, RateBits);
    // megabits per second = bits per microsecond; one packet of slack so that a slow rate still moves.
    const uint64_t allowed = megabits * (now - start) + 8ull * bytes;
    if (sent + 8ull * bytes > allowed) {
        return false;
    }
    setStamp(chip, Space, RateBits, sent + 8ull * bytes);
    return true;
}

// The Rx side of one packet.
void receive(Chip& chip, const uint8_t* data, uint32_t length, uint64_t packet)
{
    if ((chip.peek(RxControl) & RingEnable) == 0) {
        return;
    }
    const uint32_t size = ringLength(chip, RxControl);
    const uint32_t head = chip.peek(RxHead) & PointerMask;
    const uint32_t tail = chip.peek(RxTail) & PointerMask;
    if (size == 0 || head == tail || head >= size || everyKth(chip, "dma.drop", packet)) {
        chip.poke(RdmDrops, chip.peek(RdmDrops) + 1);
        return;
    }
    const uint64_t descriptorAddress = ringBase(chip, RxBaseLow, RxBaseHigh) + 16ull * head;
    uint8_t* descriptor = dmaMemory(descriptorAddress, 16);
    if (descriptor == nullptr) {
        chip.violation("dma", "rx descriptor %u at 0x%016llX lies outside host memory", head,
                       static_cast<unsigned long long>(descriptorAddress));
        return;
    }
    const uint32_t bufferSize = (chip.peek(RxBufferSize) & 0x1F) * 1024;
    const uint32_t written = length < bufferSize ? length : bufferSize;
    const uint64_t bufferAddress = read64(descriptor);
    uint8_t* buffer = dmaMemory(bufferAddress, written);
    if (buffer == nullptr) {
        chip.violation("dma", "rx buffer of descriptor %u at 0x%016llX lies outside host memory", head,
                       static_cast<unsigned long long>(bufferAddress));
        return;
    }
    std::memcpy(buffer, data, written);
    if (everyKth(chip, "dma.corrupt", packet) && written != 0) {
        buffer[written / 2] ^= 0x10;
    }
    const uint32_t reported = chip.hasKnob("dma.rx.length")
                                  ? static_cast<uint32_t>(chip.knobNumber("dma.rx.length", 0)) & 0xFFFF
                                  : length;
    const uint32_t status = reported << 16 | 0x3;   // PKT_LEN, EOP, DD
    std::memset(descriptor + 8, 0, 8);
    std::memcpy(descriptor + 8, &status, 4);
    chip.poke(RxHead, (chip.peek(RxHead) & ~PointerMask) | (head + 1) % size);
    add64(chip, RdmGoodPackets, 1);
    add64(chip, RdmGoodOctets, length);
}

// One packet down the transmit path and, where it loops, back up the receive path.
void transmit(Chip& chip, const uint8_t* data, uint32_t length, uint64_t packet)
{
    add64(chip, TdmGoodPackets, 1);
    add64(chip, TdmGoodOctets, length);
    if ((chip.peek(TxPath) & DmaLoopbackBit) != 0 && (chip.peek(RxPath) & DmaLoopbackBit) != 0) {
        receive(chip, data, length, packet);
        return;
    }
    add64(chip, TpoPacketsIn, 1);
    if ((chip.peek(TxPath) & PktLoopbackBit) != 0 && (chip.peek(RxPath) & PktLoopbackBit) != 0) {
        chip.poke(MacLoopbackPackets, chip.peek(MacLoopbackPackets) + 1);
        receive(chip, data, length, packet);
        return;
    }
    add64(chip, TpoMacPacketsOut, 1);
    msmAdd(chip, MsmTxGoodFrames);
    const bool phyLoops = (chip.peek(LinkOptions) & 0x18) != 0 && (chip.peek(LinkStatus) & 0xF) != 0;
    if (phyLoops) {
        phyCounterAdd(chip, 3, PhyLineTxGood, 1);
        phyCounterAdd(chip, 3, PhyLineRxGood, 1);
        msmAdd(chip, MsmRxGoodFrames);
        add64(chip, RpfIncomingMac, 1);
        receive(chip, data, length, packet);
    }
}

void runTx(Chip& chip)
{
    if ((chip.peek(TxControl) & RingEnable) == 0 || chip.knob("dma.stall") == "1") {
        return;
    }
    const uint32_t size = ringLength(chip, TxControl);
    const uint32_t tail = chip.peek(TxTail) & PointerMask;
    if (size == 0 || tail >= size) {
        chip.violation("dma", "tx tail %u outside the ring of %u descriptors", tail, size);
        return;
    }
    const uint64_t base = ringBase(chip, TxBaseLow, TxBaseHigh);
    uint32_t head = chip.peek(TxHead) & PointerMask;
    while (head != tail && head < size) {
        uint8_t* descriptor = dmaMemory(base + 16ull * head, 16);
        if (descriptor == nullptr) {
            chip.violation("dma", "tx descriptor %u at 0x%016llX lies outside host memory", head,
                           static_cast<unsigned long long>(base + 16ull * head));
            return;
        }
        const uint32_t length = read32le(descriptor + 8) >> 4 & 0xFFFF;
        if (!rateAllows(chip, length)) {
            return;
        }
        const uint64_t bufferAddress = read64(descriptor);
        const uint8_t* buffer = dmaMemory(bufferAddress, length);
        if (buffer == nullptr) {
            chip.violation("dma", "tx buffer of descriptor %u at 0x%016llX lies outside host memory", head,
                           static_cast<unsigned long long>(bufferAddress));
            return;
        }
        const uint64_t packet = static_cast<uint64_t>(chip.spaceRead(Space, Packets)) + 1;
        chip.spaceWrite(Space, Packets, static_cast<uint32_t>(packet));
        transmit(chip, buffer, length, packet);
        head = (head + 1) % size;
        chip.poke(TxHead, (chip.peek(TxHead) & ~PointerMask) | head);
    }
}

class DmaEngine : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        switch (address) {
        case TxHead:
        case RxHead:
            return;   // read-only: the engine moves them
        case TxTail:
            chip.poke(address, value);
            runTx(chip);
            return;
        case TxControl:
        case RxControl:
            control(chip, address, value);
            return;
        case TxBaseLow:
        case TxBaseHigh:
        case RxBaseLow:
        case RxBaseHigh:
            dmaMemoryForget();
            chip.poke(address, value);
            return;
        default:
            chip.poke(address, value);
            return;
        }
    }

private:
    // Enabling a ring starts it from descriptor 0 (the Tx packet count and rate limit afresh); disabling it lets go of the
    // host memory it used.
    static void control(Chip& chip, uint32_t address, uint32_t value)
    {
        const bool was = (chip.peek(address) & RingEnable) != 0;
        const bool now = (value & RingEnable) != 0;
        chip.poke(address, value);
        if (was == now) {
            return;
        }
        const bool tx = address == TxControl;
        dmaMemoryForget();
        if (now) {
            chip.poke(tx ? TxHead : RxHead, 0);
            if (tx) {
                chip.spaceWrite(Space, Packets, 0);
                setStamp(chip, Space, RateStamp, 0);
                setStamp(chip, Space, RateBits, 0);
            }
            chip.event("dma", "%s ring 0 enabled (%u descriptors at 0x%016llX)", tx ? "tx" : "rx",
                       ringLength(chip, address),
                       static_cast<unsigned long long>(tx ? ringBase(chip, TxBaseLow, TxBaseHigh)
                                                          : ringBase(chip, RxBaseLow, RxBaseHigh)));
        } else {
            chip.event("dma", "%s ring 0 disabled", tx ? "tx" : "rx");
        }
    }
};

}  // namespace

void attachDmaEngine(Chip& chip)
{
    auto engine = std::make_shared<DmaEngine>();
    chip.attach(TxBaseLow, TxTail, engine);
    chip.attach(RxBaseLow, RxBufferSize, engine);
}

}  // namespace kvsim
