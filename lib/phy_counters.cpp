// The PHY counter snapshot and its report, and the Mini SIF frame counters.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kv/phy.h"
#include "kv/phy_info.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

// The request and the firmware's answer share this PHY memory address.
constexpr uint32_t TgeRequestAddress = 0x3FFE0000;
// Just under 2 s, measured from the moment the request is written.
constexpr uint64_t TgeBudgetUs = 1999999;

// Reads one 32-bit counter held in r (low half) and r + 1 (high half). The first read of a pair
// latches it, so the order must be the one the PHY is set for.
int readPair(DeviceHandle* handle, uint32_t mmd, uint32_t reg, bool highFirst, uint32_t* value)
{
    uint16_t low = 0;
    uint16_t high = 0;
    int status;
    if (highFirst) {
        status = phyRegRead(handle, mmd, reg + 1, &high);
        if (status == StatusOk) {
            status = phyRegRead(handle, mmd, reg, &low);
        }
    } else {
        status = phyRegRead(handle, mmd, reg, &low);
        if (status == StatusOk) {
            status = phyRegRead(handle, mmd, reg + 1, &high);
        }
    }
    // *value is written only when both halves were read; high 0x0001 and low 0x0002 give
    // 0x00010002.
    if (status == StatusOk) {
        *value = static_cast<uint32_t>(high) << 16 | low;
    }
    return status;
}

// field is a pointer to a member of PhyCounters, so one loop can fill any counter from a table.
struct PairSource {
    uint32_t mmd;
    uint32_t reg;
    uint32_t PhyCounters::*field;
};

// Held still by the latch while they are read.
constexpr PairSource LatchedPairs[] = {
    {3, 0xE810, &PhyCounters::crc8Errors},       {3, 0xE820, &PhyCounters::ldpcErrors},
    {3, 0xE822, &PhyCounters::ldpcErrorsBurst2}, {3, 0xE824, &PhyCounters::ldpcErrorsBurst3},
    {3, 0xE826, &PhyCounters::ldpcErrorsBurst4}, {3, 0xE828, &PhyCounters::ldpcErrorsBurst5},
};

// Read after the latch is released.
constexpr PairSource FreePairs[] = {
    {3, 0xE812, &PhyCounters::lineRxGood},        {3, 0xE814, &PhyCounters::lineRxBad},
    {3, 0xE816, &PhyCounters::ldpcCorrectedFrames}, {3, 0xC820, &PhyCounters::lineTxGood},
    {3, 0xC822, &PhyCounters::lineTxBad},         {3, 0xC860, &PhyCounters::systemTxGood},
    {3, 0xC862, &PhyCounters::systemTxBad},       {3, 0xE860, &PhyCounters::systemRxGood},
    {3, 0xE862, &PhyCounters::systemRxBad},       {0x1D, 0xD313, &PhyCounters::sgmiiTxGood},
    {0x1D, 0xD315, &PhyCounters::sgmiiTxBad},     {0x1D, 0xD292, &PhyCounters::sgmiiRxGood},
    {0x1D, 0xD294, &PhyCounters::sgmiiRxBad},
};

int readPairs(DeviceHandle* handle, const PairSource* pairs, size_t count, bool highFirst, PhyCounters* counters)
{
    for (size_t i = 0; i < count; ++i) {
        // Stops at the first failed pair; counters read before it keep their new values.
        int status = readPair(handle, pairs[i].mmd, pairs[i].reg, highFirst, &(counters->*pairs[i].field));
        if (status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}

uint16_t word(const uint8_t* block, int index)
{
    // Little-endian 16-bit word at the given word index: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(block[2 * index] | block[2 * index + 1] << 8);
}

uint64_t counter48(const uint8_t* block, int high, int middle, int low)
{
    // Three words joined into 48 bits, with the high word at bits 47:32 and the low word at bits
    // 15:0.
    return static_cast<uint64_t>(word(block, high)) << 32 | static_cast<uint64_t>(word(block, middle)) << 16 |
           word(block, low);
}

// Asks the PHY firmware for the Transwitch GE counters (request 6) and waits up to 2 s for its answer.
int readTgeCounters(DeviceHandle* handle, PhyCounters* counters)
{
    // Request code 6 goes in the first word of the mailbox.
    const uint8_t request[4] = {6, 0, 0, 0};
    int status = phyMemWrite(handle, TgeRequestAddress, request, sizeof request);
    if (status != StatusOk) {
        return status;
    }
    const uint64_t start = timeNowUs();
    uint8_t block[24];
    for (;;) {
        // The whole 24-byte block is read on each poll, with no pause, so the counters come in the
        // same read that shows the answer.
        status = phyMemRead(handle, TgeRequestAddress, block, sizeof block);
        if (status != StatusOk) {
            return status;
        }
        const uint16_t answer = word(block, 0);
        // Bit 15 set reports failure and 0 reports done; any other answer is still pending and is
        // polled again until the budget runs out.
        if (answer & 0x8000u) {
            return StatusMailbox;
        }
        if (answer == 0) {
            break;
        }
        if (timeNowUs() - start > TgeBudgetUs) {
            return StatusMailbox;
        }
    }
    // Words 3-5, 6-8 and 9-11 hold RX packets, CRC errors and TX packets, each with the low word
    // first.
    counters->tgeRxPackets = counter48(block, 5, 4, 3);
    counters->tgeCrcErrors = counter48(block, 8, 7, 6);
    counters->tgeTxPackets = counter48(block, 11, 10, 9);
    return StatusOk;
}

// Each row gives label, interfaces, speeds, hardware block and a byte offset into PhyCounters;
// statPrintPhy reads 32 bits at that offset. Offsets 0x48-0x54 appear twice, so the XFI 1G/100M
// rows show the same values as the 10G/5G/2.5G rows.
constexpr PhyCounterRow PhyCounterRows[] = {
    {"SNR Margin (Channel A)", "10GBASE-T", "10G", "", 0x00},
    {"SNR Margin (Channel B)", "10GBASE-T", "10G", "", 0x04},
    {"SNR Margin (Channel C)", "10GBASE-T", "10G", "", 0x08},
    {"SNR Margin (Channel D)", "10GBASE-T", "10G", "", 0x0C},
    {"PCS Bad LDPC Frames", "10GBASE-T", "10G", "LDPC", 0x10},
    {"PCS Bad 65B Blocks", "10GBASE-T", "10G", "LDPC", 0x14},
    {"Avg LDPC Iterations", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x18},
    {"CRC8 Errors", "BASE-T MDI", "10G, 5G, 2.5G", "CRC8", 0x1C},
    {"LDPC Corrected Frames", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x20},
    {"LDPC Errors", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x24},
    {"LDPC Errors (Bursts of 2)", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x28},
    {"LDPC Errors (Bursts of 3)", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x2C},
    {"LDPC Errors (Bursts of 4)", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x30},
    {"LDPC Errors (Bursts of 5+)", "BASE-T MDI", "10G, 5G, 2.5G", "LDPC", 0x34},
    {"Line Side TX Good", "BASE-T MDI", "10G, 5G, 2.5G", "TPL", 0x38},
    {"Line Side TX Bad", "BASE-T MDI", "10G, 5G, 2.5G", "TPL", 0x3C},
    {"Line Side RX Good", "BASE-T MDI", "10G, 5G, 2.5G", "RPL", 0x40},
    {"Line Side RX Bad", "BASE-T MDI", "10G, 5G, 2.5G", "RPL", 0x44},
    {"System Side TX Good", "XFI, KR, UXSGMII", "10G, 5G, 2.5G", "TKL", 0x48},
    {"System Side TX Bad", "XFI, KR, UXSGMII", "10G, 5G, 2.5G", "TKL", 0x4C},
    {"System Side RX Good", "XFI, KR, UXSGMII", "10G, 5G, 2.5G", "RKL", 0x50},
    {"System Side RX Bad", "XFI, KR, UXSGMII", "10G, 5G, 2.5G", "RKL", 0x54},
    {"System Side TX Good", "XFI", "1G, 100M", "TKL", 0x48},
    {"System Side TX Bad", "XFI", "1G, 100M", "TKL", 0x4C},
    {"System Side RX Good", "XFI", "1G, 100M", "RKL", 0x50},
    {"System Side RX Bad", "XFI", "1G, 100M", "RKL", 0x54},
    {"System Side TX Good", "SGMII, 1000BASE-X", "1G, 100M", "RSI", 0x58},
    {"System Side TX Bad", "SGMII, 1000BASE-X", "1G, 100M", "RSI", 0x5C},
    {"System Side RX Good", "SGMII, 1000BASE-X", "1G, 100M", "TSI", 0x60},
    {"System Side RX Bad", "SGMII, 1000BASE-X", "1G, 100M", "TSI", 0x64},
    {"Transwitch GE TX Packets", "SGMII, 1000BASE-X", "1G", "TGE", 0x78},
    {"Transwitch GE RX Packets", "SGMII, 1000BASE-X", "1G", "TGE", 0x68},
    {"Transwitch GE CRC Packets", "SGMII, 1000BASE-X", "1G", "TGE", 0x70},
};

}  // namespace

int phyCounterLatchSet(DeviceHandle* handle, uint32_t on)
{
    uint16_t control = 0;
    // Bit 6 of 3.E401 controls the latch; read-modify-write keeps the other bits.
    int status = phyRegRead(handle, 3, 0xE401, &control);
    if (status != StatusOk) {
        return status;
    }
    // Only bit 0 of on is used: control 0x0003 with on = 1 gives 0x0043.
    control = static_cast<uint16_t>((control & ~0x40u) | (on & 1u) << 6);
    return phyRegWrite(handle, 3, 0xE401, control);
}

int phyCountersRead(DeviceHandle* handle, PhyCounters* counters)
{
    uint16_t value = 0;
    // Bit 13 of 1E.C441 tells whether the high half of each pair must be read first.
    int status = phyRegRead(handle, 0x1E, 0xC441, &value);
    if (status != StatusOk) {
        return status;
    }
    const bool highFirst = (value & 0x2000u) != 0;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // SNR margins for channels A-D are the raw words of 1.85-1.88.
        status = phyRegRead(handle, 1, 0x0085 + channel, &value);
        if (status != StatusOk) {
            return status;
        }
        counters->snrMargin[channel] = value;
    }
    status = phyRegRead(handle, 3, 0x0021, &value);
    if (status != StatusOk) {
        return status;
    }
    // 3.21 packs errored LDPC frames in bits 13:8 and errored 65B blocks in bits 7:0; 0x2A05 gives
    // 0x2A and 0x05.
    counters->ldpcErroredFrames = (value >> 8) & 0x3Fu;
    counters->errored65bBlocks = value & 0xFFu;
    status = phyRegRead(handle, 3, 0xE808, &value);
    if (status != StatusOk) {
        return status;
    }
    counters->avgLdpcIterations = value;

    // The latch freezes the counters so that both halves of each latched pair match.
    status = phyCounterLatchSet(handle, 1);
    if (status == StatusOk) {
        status = readPairs(handle, LatchedPairs, std::size(LatchedPairs), highFirst, counters);
    }
    // Whatever happened, the counters must not stay frozen.
    const int unlatch = phyCounterLatchSet(handle, 0);
    // The first error is the one returned; a failed unlatch is reported only when everything
    // before it succeeded.
    if (status == StatusOk) {
        status = unlatch;
    }
    if (status != StatusOk) {
        return status;
    }
    // Free-running pairs come next and the Transwitch GE counters last, each step only after the
    // previous one succeeded.
    status = readPairs(handle, FreePairs, std::size(FreePairs), highFirst, counters);
    return status != StatusOk ? status : readTgeCounters(handle, counters);
}

void statPrintPhy(const PhyCounters* counters)
{
    std::printf("PHY counters:\n\n");
    std::printf("%26s%19s%20s%13s%24s\n", "Counter Name", "Interface(s)", "Supported Speed(s)", "KV HW Block",
                "Value (hex, decimal)");
    // memcpy from raw bytes lets one table reach fields at any offset without alignment concerns.
    const auto* bytes = reinterpret_cast<const uint8_t*>(counters);
    for (const PhyCounterRow& row : PhyCounterRows) {
        uint32_t value;
        std::memcpy(&value, bytes + row.offset, sizeof value);
        // With the # flag a zero value prints as "0", without the "0x" prefix.
        std::printf("%26s%19s%20s%13s%#12x %11u\n", row.label, row.interfaces, row.speeds, row.block, value, value);
    }
}

int phyMiniSifRead(DeviceHandle* handle, MiniSifCounters* counters)
{
    // The order matches the registers: C2E9 rxBad, C2EA rxGood, C2EB txBad, C2EC txGood.
    uint16_t* words[] = {&counters->rxBad, &counters->rxGood, &counters->txBad, &counters->txGood};
    for (uint32_t i = 0; i < 4; ++i) {
        int status = phyRegRead(handle, 0x1E, 0xC2E9 + i, words[i]);
        if (status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}

void statPrintMiniSif(const MiniSifCounters* counters)
{
    std::printf("Mini SIF counters:\n");
    // Printed good before bad, unlike the register order in which they are read.
    std::printf("Mini SIF Rx Good Frames: 0x%04X\n", counters->rxGood);
    std::printf("Mini SIF Rx Bad Frames:  0x%04X\n", counters->rxBad);
    std::printf("Mini SIF Tx Good Frames: 0x%04X\n", counters->txGood);
    std::printf("Mini SIF Tx Bad Frames:  0x%04X\n", counters->txBad);
}
