// PHY memory through the window in MMD 0x1E, the PHY's counters and its firmware information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kv/device.h"

// A snapshot of the PHY's error and traffic counters (128 bytes; the printers address it by offset).
struct PhyCounters {
    uint32_t snrMargin[4];          // 0x00 channels A-D
    uint32_t ldpcErroredFrames;     // 0x10
    uint32_t errored65bBlocks;      // 0x14
    uint32_t avgLdpcIterations;     // 0x18
    uint32_t crc8Errors;            // 0x1C
    uint32_t ldpcCorrectedFrames;   // 0x20
    uint32_t ldpcErrors;            // 0x24
    uint32_t ldpcErrorsBurst2;      // 0x28
    uint32_t ldpcErrorsBurst3;      // 0x2C
    uint32_t ldpcErrorsBurst4;      // 0x30
    uint32_t ldpcErrorsBurst5;      // 0x34
    uint32_t lineTxGood;            // 0x38
    uint32_t lineTxBad;             // 0x3C
    uint32_t lineRxGood;            // 0x40
    uint32_t lineRxBad;             // 0x44
    uint32_t systemTxGood;          // 0x48 XFI, KR, USXGMII
    uint32_t systemTxBad;           // 0x4C
    uint32_t systemRxGood;          // 0x50
    uint32_t systemRxBad;           // 0x54
    uint32_t sgmiiTxGood;           // 0x58 SGMII, 1000BASE-X
    uint32_t sgmiiTxBad;            // 0x5C
    uint32_t sgmiiRxGood;           // 0x60
    uint32_t sgmiiRxBad;            // 0x64
    uint64_t tgeRxPackets;          // 0x68 48-bit Transwitch GE counters
    uint64_t tgeCrcErrors;          // 0x70
    uint64_t tgeTxPackets;          // 0x78
};
static_assert(sizeof(PhyCounters) == 128);
static_assert(offsetof(PhyCounters, sgmiiRxBad) == 0x64 && offsetof(PhyCounters, tgeRxPackets) == 0x68);

// One row of the PHY counter report.
struct PhyCounterRow {
    const char* label;
    const char* interfaces;
    const char* speeds;
    const char* block;
    uint32_t offset;   // byte offset of the u32 in PhyCounters
};

struct MiniSifCounters {
    uint16_t rxBad;    // 1E.C2E9
    uint16_t rxGood;   // 1E.C2EA
    uint16_t txBad;    // 1E.C2EB
    uint16_t txGood;   // 1E.C2EC
};

// Each returns 0 or the status of the first failing PHY access, which stops it.
int phyMemRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t length);
int phyMemWrite(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t length);
int phyCounterLatchSet(DeviceHandle* handle, uint32_t on);
int phyCountersRead(DeviceHandle* handle, PhyCounters* counters);
void statPrintPhy(const PhyCounters* counters);
int phyMiniSifRead(DeviceHandle* handle, MiniSifCounters* counters);
void statPrintMiniSif(const MiniSifCounters* counters);
int phyFwVersionHw(DeviceHandle* handle, uint32_t* version);
int phyFwVersionSw(DeviceHandle* handle, uint32_t* version);
int phyFwVersionString(DeviceHandle* handle, uint8_t buffer[64]);
int phyHeartbeatRead(DeviceHandle* handle, uint32_t* seconds);
int phyUptimeRead(DeviceHandle* handle, uint64_t* milliseconds);
int phyTemperatureRead(DeviceHandle* handle, float* celsius);
int phyMailboxBlockRead(DeviceHandle* handle, uint8_t* buffer, uint32_t bufferSize, uint32_t* length, uint32_t* flag);
