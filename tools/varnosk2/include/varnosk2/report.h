// The controller's counters before and after the traffic, the per-second throughput line, the debug
// dump and the PASS/FAIL verdict.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kv/device.h"
#include "kv/phy_info.h"
#include "kv/stats.h"
#include "varnosk2/params.h"

struct CountersSnapshot {
    TdmCounters tdm;
    RdmCounters rdm;
    MacCounters mac;
    MsmCounters msm;
    PhyCounters phy;   // filled only when a PHY was found
    TpoCounters tpo;
    RpfCounters rpf;
};

struct ThroughputState {
    uint64_t txBits;
    uint64_t rxBits;
    uint32_t txLow;
    uint32_t rxLow;
    double txMinimum;   // Gbps
    double rxMinimum;
};

constexpr double ObservedRateStart = 214783647.0;

// By speed when 0.0: 10M 0.004, 100M 0.04, 1G 0.5, 2.5G 0.75, 5G and 10G 1.0.
void defaultThroughputSet(TrafficParameters* traffic, uint32_t speed);

void countersSnapshot(DeviceHandle* handle, CountersSnapshot* snapshot, int phyPresent);

void throughputBaseline(DeviceHandle* handle, ThroughputState* state);
// The line for seconds second - 1 to second, with the low-rate flags and minimum rates kept.
void throughputLine(DeviceHandle* handle, uint32_t second, ThroughputState* state, const LinkParameters* link,
                    const TrafficParameters* traffic);

// Per 100 ms of traffic: polls and packets per poll of each ring (only with a debug dump).
struct PollStatistics {
    uint32_t slots;
    uint32_t recorded;
    uint64_t* txPolls;
    float* txPacketsPerPoll;
    uint64_t* rxPolls;
    float* rxPacketsPerPoll;
};

// The debug dump written after the traffic (nothing without a file).
void debugDumpWrite(FILE* debug, DeviceHandle* handle, const CountersSnapshot* after, const TxRingContext* tx,
                    const RxRingContext* rx, const TrafficParameters* traffic, const PollStatistics* stats,
                    uint32_t secondsReported);

// Prints the host and hardware counters and the criteria; StatusOk (PASS) or StatusVerdictFail.
int verdictPrint(const TxRingContext* tx, const RxRingContext* rx, const CountersSnapshot* before,
                 const CountersSnapshot* after, const LinkParameters* link, const TrafficParameters* traffic,
                 const PacketParameters* packets, const ThroughputState* throughput);
