// Counter snapshots, the per-second throughput line and the debug dump.
#include <cstdio>

#include "kv/regmap.h"
#include "regtools/mux_dump.h"
#include "varnosk2/report.h"

// Fills in a default floor in Gbps, the unit throughputLine() compares against, only when none is
// set (0.0); a 1G link, for example, gets 0.5 Gbps.
void defaultThroughputSet(TrafficParameters* traffic, uint32_t speed)
{
    if (traffic->minThroughput != 0.0) {
        return;
    }
    switch (speed) {
    case Speed10M: traffic->minThroughput = 0.004; break;
    case Speed100M: traffic->minThroughput = 0.04; break;
    case Speed1G: traffic->minThroughput = 0.5; break;
    case Speed2G5: traffic->minThroughput = 0.75; break;
    case Speed5G:
    case Speed10G: traffic->minThroughput = 1.0; break;
    // Other speeds get 0, which no measured rate falls below, so low-rate flagging is off for
    // them.
    default: traffic->minThroughput = 0.0; break;
    }
}

// Gathers each statistics block into one snapshot; PHY counters are read only when phyPresent is
// nonzero, so snapshot->phy is otherwise left as it was.
void countersSnapshot(DeviceHandle* handle, CountersSnapshot* snapshot, int phyPresent)
{
    statGatherTdm(handle, &snapshot->tdm);
    statGatherRdm(handle, &snapshot->rdm);
    statGatherMac(handle, &snapshot->mac);
    statGatherMsm(handle, &snapshot->msm);
    statGatherTpo(handle, &snapshot->tpo);
    statGatherRpf(handle, &snapshot->rpf);
    if (phyPresent != 0) {
        phyCountersRead(handle, &snapshot->phy);
    }
}

namespace {

// Joins each 64-bit good-octet count from its low and high 32-bit registers, the low one read
// first, then converts octets to bits; LSW 0x10 with MSW 1 gives 0x100000010 octets.
void octetBits(DeviceHandle* handle, uint64_t* txBits, uint64_t* rxBits)
{
    const uint64_t txLow = tdmTxDmaGoodOctetCounterLswGet(handle);
    const uint64_t tx = txLow | static_cast<uint64_t>(tdmTxDmaGoodOctetCounterMswGet(handle)) << 32;
    const uint64_t rxLow = rdmRxDmaGoodOctetCounterLswGet(handle);
    const uint64_t rx = rxLow | static_cast<uint64_t>(rdmRxDmaGoodOctetCounterMswGet(handle)) << 32;
    *txBits = tx * 8;
    *rxBits = rx * 8;
}

}  // namespace

// Records the starting counts, so the first throughputLine() call measures from this point rather
// than from zero.
void throughputBaseline(DeviceHandle* handle, ThroughputState* state)
{
    octetBits(handle, &state->txBits, &state->rxBits);
}

void throughputLine(DeviceHandle* handle, uint32_t second, ThroughputState* state, const LinkParameters* link,
                    const TrafficParameters* traffic)
{
    uint64_t txBits = 0;
    uint64_t rxBits = 0;
    octetBits(handle, &txBits, &rxBits);
    // The rate is the bit difference since the previous call divided by 1e9, so it is Gbps only
    // when calls come one second apart; 1.25e9 new bits give 1.25.
    const double txGbps = static_cast<double>(txBits - state->txBits) / 1e9;
    const double rxGbps = static_cast<double>(rxBits - state->rxBits) / 1e9;
    state->txBits = txBits;
    state->rxBits = rxBits;
    // Speeds up to 1G print in Mbps by scaling Gbps by 1000 (1.25 prints as 1250.000 Mbps), but
    // the low-rate test below still compares the Gbps values.
    const bool mbps = link->speed == Speed10M || link->speed == Speed100M || link->speed == Speed1G;
    const char* unit = mbps ? "Mbps" : "Gbps";
    const double scale = mbps ? 1000.0 : 1.0;
    // Tx is shown unless rx_only is set, and Rx unless tx_only is set.
    const bool tx = traffic->rxOnly == 0;
    const bool rx = traffic->txOnly == 0;
    std::printf("[%3u - %3u sec]", second - 1, second);
    if (tx) {
        std::printf(" Tx: %.3f %s", scale * txGbps, unit);
    }
    if (rx) {
        std::printf("%s Rx: %.3f %s", tx ? "," : "", scale * rxGbps, unit);
    }
    bool low = false;
    // A direction below the floor sets its sticky low flag and may lower its recorded minimum;
    // minimums only go down, so they keep the worst below-floor second.
    if (tx && traffic->minThroughput > txGbps) {
        low = true;
        state->txLow = 1;
        if (txGbps < state->txMinimum) {
            state->txMinimum = txGbps;
        }
    }
    if (rx && traffic->minThroughput > rxGbps) {
        low = true;
        state->rxLow = 1;
        if (rxGbps < state->rxMinimum) {
            state->rxMinimum = rxGbps;
        }
    }
    std::printf("%s\n", low ? "    (Low rate!)" : "");
    // Flushing makes each line appear as its second ends, even when stdout is fully buffered, for
    // example when piped.
    std::fflush(stdout);
}

namespace {

// One row per recorded interval, numbered from 0; polls and perPoll must each hold count entries.
void pollTable(FILE* debug, const char* title, uint32_t count, const uint64_t* polls, const float* perPoll)
{
    std::fprintf(debug, "%s", title);
    std::fprintf(debug, "|   Interval |                Polls | Packets per poll |\n");
    for (uint32_t i = 0; i < count; ++i) {
        std::fprintf(debug, "| %10u | %20lu | %13.2f |\n", i, static_cast<unsigned long>(polls[i]),
                     static_cast<double>(perPoll[i]));
    }
}

// seconds must be nonzero, which debugDumpWrite checks before calling; the average is guarded
// against zero polls and printed as 0.00.
void pollTotals(FILE* debug, const char* ring, uint64_t polls, uint64_t packets, uint32_t seconds)
{
    std::fprintf(debug, "\n  %s total polls      : %lu\n", ring, static_cast<unsigned long>(polls));
    std::fprintf(debug, "  %s polls per second : %.2f\n", ring, static_cast<double>(polls) / seconds);
    std::fprintf(debug, "  Average packets per poll   : %.2f\n",
                 polls != 0 ? static_cast<double>(packets) / static_cast<double>(polls) : 0.0);
}

}  // namespace

void debugDumpWrite(FILE* debug, DeviceHandle* handle, const CountersSnapshot* after, const TxRingContext* tx,
                    const RxRingContext* rx, const TrafficParameters* traffic, const PollStatistics* stats,
                    uint32_t secondsReported)
{
    // A null stream means debug output is off, and nothing is read from the device.
    if (debug == nullptr) {
        return;
    }
    dmaDebugDumpPhi(debug, handle);
    // Tx sections are skipped in rx-only runs and Rx sections in tx-only runs; the after snapshot
    // supplies the counter tables.
    if (traffic->rxOnly == 0) {
        statPrintTdm(debug, &after->tdm);
        dmaDebugDumpTx(debug, handle);
    }
    if (traffic->txOnly == 0) {
        statPrintRdm(debug, &after->rdm);
        dmaDebugDumpRx(debug, handle);
    }
    if (traffic->rxOnly == 0) {
        pollTable(debug, "\n### Tx ring polling statistics\n\n", stats->recorded, stats->txPolls,
                  stats->txPacketsPerPoll);
    }
    if (traffic->txOnly == 0) {
        pollTable(debug, "\n### rx ring polling statistics\n\n", stats->recorded, stats->rxPolls,
                  stats->rxPacketsPerPoll);
    }
    if (secondsReported != 0) {
        if (traffic->rxOnly == 0) {
            pollTotals(debug, "Tx ring 0", tx->totalPolls, tx->completed, secondsReported);
        }
        if (traffic->txOnly == 0) {
            pollTotals(debug, "Rx ring 0", rx->totalPolls, rx->received, secondsReported);
        }
    }
}
