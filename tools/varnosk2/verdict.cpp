// The report after the traffic: what the host counted, what the controller counted in between, and
// the criteria that make the test PASS or FAIL.
#include <cstdio>

#include "kv/status.h"
#include "varnosk2/report.h"

namespace {


void banner(const char* title)
{
    std::printf("%s\n%s\n%s\n", StarsLine, title, StarsLine);
}

// after - before of the counters the verdict uses.
struct Difference {
    uint64_t txDmaGood, txDmaOctets, tpoIn, macOut, msmTxGood, msmRxGood, txErrors, rxErrors, txPause, rxPause,
        rxFcsErrors, rpfIn, rxDmaGood, rxDmaOctets;
    uint32_t lineTxGood, lineTxBad, lineRxGood, lineRxBad, rxDrop, macLoopback;
};

// Good-frame counts have pause frames removed: 1000 good with 10 pause gives 990, so pause frames
// do not take part in the MSM TX/RX comparison.
Difference countersDiff(const CountersSnapshot& b, const CountersSnapshot& a)
{
    Difference d{};
    d.txDmaGood = a.tdm.txDmaGoodPacketCounter - b.tdm.txDmaGoodPacketCounter;
    d.txDmaOctets = a.tdm.txDmaGoodOctetCounter - b.tdm.txDmaGoodOctetCounter;
    d.tpoIn = a.tpo.txPacketsInCounter - b.tpo.txPacketsInCounter;
    d.macOut = a.tpo.txMacPacketsOutCounter - b.tpo.txMacPacketsOutCounter;
    d.txPause = a.msm.txPauseFrames - b.msm.txPauseFrames;
    d.rxPause = a.msm.rxPauseFrames - b.msm.rxPauseFrames;
    d.msmTxGood = a.msm.txGoodFrames - b.msm.txGoodFrames - d.txPause;
    d.msmRxGood = a.msm.rxGoodFrames - b.msm.rxGoodFrames - d.rxPause;
    d.txErrors = a.msm.txErrors - b.msm.txErrors;
    d.rxErrors = a.msm.rxErrors - b.msm.rxErrors;
    d.rxFcsErrors = a.msm.rxFcsErrors - b.msm.rxFcsErrors;
    d.lineTxGood = a.phy.lineTxGood - b.phy.lineTxGood;
    d.lineTxBad = a.phy.lineTxBad - b.phy.lineTxBad;
    d.lineRxGood = a.phy.lineRxGood - b.phy.lineRxGood;
    d.lineRxBad = a.phy.lineRxBad - b.phy.lineRxBad;
    d.rpfIn = a.rpf.incomingMacPacketCounter - b.rpf.incomingMacPacketCounter;
    d.rxDmaGood = a.rdm.rxDmaGoodPacketCounter - b.rdm.rxDmaGoodPacketCounter;
    d.rxDmaOctets = a.rdm.rxDmaGoodOctetCounter - b.rdm.rxDmaGoodOctetCounter;
    d.rxDrop = a.rdm.rxDmaDropPacketCounter - b.rdm.rxDmaDropPacketCounter;
    d.macLoopback = a.mac.txMacLoopbackPackets - b.mac.txMacLoopbackPackets;
    return d;
}

// These speeds have their throughput printed in Mbps; the value is scaled by 1000 in verdictPrint.
bool slowSpeed(uint32_t speed)
{
    return speed == Speed10M || speed == Speed100M || speed == Speed1G;
}

// Only at these speeds are the PHY line-side counters printed and counted as hardware errors.
bool lineSpeed(uint32_t speed)
{
    return speed == Speed2G5 || speed == Speed5G || speed == Speed10G;
}

// In these loopback modes, MSM and line-side error counts feed hwErrors; in the other modes
// hwErrors stays 0.
bool throughPhy(uint32_t loopback)
{
    return loopback == LoopbackNone || loopback == LoopbackPhyInternal || loopback == LoopbackRj45;
}

bool macLoopback(uint32_t loopback)
{
    return loopback == LoopbackMacDma || loopback == LoopbackMacPkt;
}

unsigned long ul(uint64_t v)
{
    return static_cast<unsigned long>(v);
}

unsigned u(uint64_t v)
{
    return static_cast<unsigned>(v);
}

}  // namespace

// Prints host counts, then hardware deltas, then the criteria, and returns StatusVerdictFail or
// StatusOk. Tx-only and Rx-only runs fail on idleness, hardware errors or low throughput in their
// own direction. A two-way run also needs the DMA and host balances, no corrupted packets and
// drops below the limit.
int verdictPrint(const TxRingContext* tx, const RxRingContext* rx, const CountersSnapshot* before,
                 const CountersSnapshot* after, const LinkParameters* link, const TrafficParameters* traffic,
                 const PacketParameters* packets, const ThroughputState* throughput)
{
    const bool txOnly = traffic->txOnly != 0;
    const bool rxOnly = traffic->rxOnly != 0;
    const uint32_t loopback = link->loopback;
    const uint32_t speed = link->speed;
    const uint64_t sent = tx->completed;
    const uint64_t received = rx->received;
    const uint64_t corrupted = rx->corrupted;

    banner(" Host Packet Counters");
    if (!rxOnly) {
        std::printf("    Sent                 :%20lu\n", ul(sent));
    }
    if (!txOnly) {
        std::printf("    Received             :%20lu\n", ul(received));
        if (packets->integrityCheck != 0) {
            std::printf("    Corrupted            :%20lu\n", ul(corrupted));
        }
    }
    banner(" HW Packet Counters");
    const Difference d = countersDiff(*before, *after);
    // Rx DMA drops count as accounted for: sent 1000, received 990 and drop 10 balance.
    const bool hostCheck = sent == received + d.rxDrop;
    if (!rxOnly) {
        std::printf("    MAC Tx DMA good      :%20lu\n", ul(d.txDmaGood));
    }
    // In MAC_DMA loopback no TPO or MSM Tx line is printed. The TPO lines appear only when the DMA
    // and MSM Tx counts differ.
    if (loopback != LoopbackMacDma) {
        if (d.txDmaGood != d.msmTxGood) {
            std::printf("    MAC TPO In packets   :%20lu\n", ul(d.tpoIn));
            if (loopback != LoopbackMacPkt) {
                std::printf("    MAC TPO Out packets  :%20lu\n", ul(d.macOut));
            }
        }
        if (loopback != LoopbackMacPkt) {
            std::printf("    MAC Tx MSM good      :%20u,  bad: %u, pause: %u\n", u(d.msmTxGood), u(d.txErrors),
                        u(d.txPause));
        }
    }
    if (throughPhy(loopback)) {
        // At 1G the TGE totals come straight from the after snapshot; they are not deltas.
        if (speed == Speed1G) {
            if (!rxOnly) {
                std::printf("    PHY TGE TX packets   :%20lu\n", ul(after->phy.tgeTxPackets));
            }
            if (!txOnly) {
                std::printf("    PHY TGE RX packets   :%20lu\n", ul(after->phy.tgeRxPackets));
            }
        } else if (lineSpeed(speed)) {
            if (!rxOnly) {
                std::printf("    PHY Line Side TX Good:%20u,  bad: %u\n", d.lineTxGood, d.lineTxBad);
            }
            if (!txOnly) {
                std::printf("    PHY Line Side RX Good:%20u,  bad: %u\n", d.lineRxGood, d.lineRxBad);
            }
        }
    }
    if (!txOnly) {
        if (!macLoopback(loopback)) {
            std::printf("    MAC Rx MSM good      :%20u,  bad: %u, pause: %u, FCS errors %u\n", u(d.msmRxGood),
                        u(d.rxErrors), u(d.rxPause), u(d.rxFcsErrors));
            if (d.rxDmaGood != d.msmRxGood) {
                std::printf("    MAC RPF In packets   :%20lu\n", ul(d.rpfIn));
            }
        } else if (loopback == LoopbackMacPkt) {
            std::printf("    MAC Loopback pkts    :%20u\n", d.macLoopback);
        }
        std::printf("    MAC Rx DMA good      :%20lu,  drop: %u\n", ul(d.rxDmaGood), d.rxDrop);
    }

    banner(" PASS/FAIL Criteria");
    const bool dmaCheck = d.txDmaGood == d.rxDmaGood + d.rxDrop;
    int hwErrors = 0;
    // Adds one for any MSM error count and one for line-side bad counts at line speeds, giving 0
    // to 2. Only a nonzero total matters.
    if (throughPhy(loopback)) {
        hwErrors = (d.txErrors != 0 || d.rxErrors != 0 || d.rxFcsErrors != 0 ? 1 : 0) +
                   (lineSpeed(speed) && (d.lineTxBad != 0 || d.lineRxBad != 0) ? 1 : 0);
    }
    bool dropFail = false;
    if (!txOnly && !rxOnly) {
        // A PASS needs traffic in both directions: zero Tx and zero Rx balance, yet still reach
        // the FAIL branches.
        if (dmaCheck && d.txDmaGood != 0 && d.rxDmaGood != 0) {
            std::puts("    PASS: DMA TX == DMA RX + DROP RX");
        } else if (d.txDmaGood == d.rxDmaGood) {
            std::printf("    FAIL: DMA TX == %lu, DMA RX == %lu, DROP RX == %u\n", ul(d.txDmaGood), ul(d.txDmaGood),
                        d.rxDrop);
        } else {
            std::printf("    FAIL: DMA TX != DMA RX : diff = %lu, octet diff = %lu\n", ul(d.txDmaGood - d.rxDmaGood),
                        ul(d.txDmaOctets - d.rxDmaOctets));
        }
        if (!macLoopback(loopback)) {
            if (d.msmTxGood != d.msmRxGood) {
                std::printf("    FAIL: MSM TX != MSM RX : diff = %lu\n", ul(d.msmTxGood - d.msmRxGood));
            } else if (d.msmTxGood == 0) {
                std::printf("    FAIL: MSM TX == %lu, MSM RX == %lu\n", ul(d.msmTxGood), ul(d.msmRxGood));
            } else {
                std::puts("    PASS: MSM TX == MSM RX");
            }
        }
        if (hostCheck && sent != 0 && received != 0) {
            std::puts("    PASS: Sent packets == received packets + DROP RX");
        } else if (sent == 0 || received == 0) {
            std::printf("    FAIL: Sent packets == %lu, received packets == %lu\n", ul(sent), ul(received));
        } else {
            std::printf("    FAIL: Sent packets != received packets : diff = %lu\n", ul(sent - received));
        }
        // Fails when drops are at least twice the good count. Good 100 with drop 200 fails, since
        // 200 / 2 = 100; drop 199 gives 99 and passes.
        if (d.rxDmaGood != 0 && d.rxDmaGood <= d.rxDrop / 2) {
            std::printf("    FAIL: More than 50%% packets are dropped at Rx DMA.\n");
            dropFail = true;
        }
        if (packets->integrityCheck != 0) {
            if (corrupted != 0) {
                std::printf("    FAIL: Corrupted packets received on host: %lu\n", ul(corrupted));
            } else {
                std::puts("    PASS: No corrupted packets on host");
            }
        }
    }
    const bool txLow = throughput->txLow != 0;
    const bool rxLow = throughput->rxLow != 0;
    const bool slow = slowSpeed(speed);
    // Values are scaled by 1000 and labelled Mbps at 1G and below, so 0.9 prints as 900.000 Mbps.
    const double scale = slow ? 1000.0 : 1.0;
    const char* unit = slow ? "Mbps" : "Gbps";
    if (!txLow && !rxLow) {
        std::printf("    PASS: Minimal throughput is OK (above %.3f %s)\n", scale * traffic->minThroughput, unit);
    } else {
        std::printf("    FAIL: Minimal throughput is low (below %.3f %s) - ", scale * traffic->minThroughput, unit);
        if (txLow) {
            std::printf("Tx: %.3f %s ", scale * throughput->txMinimum, unit);
        }
        if (rxLow) {
            std::printf("Rx: %.3f %s", scale * throughput->rxMinimum, unit);
        }
        std::printf("\n");
    }
    std::puts(hwErrors != 0 ? "    FAIL: Bad/errored packets in HW" : "    PASS: No bad/errored packets in HW");

    // A run is idle when any counter its direction depends on is zero. MSM zeros only produce a
    // warning, and two-way MAC loopback runs skip that check.
    bool idle;
    bool msmZero;
    if (txOnly) {
        idle = d.txDmaGood == 0 || sent == 0;
        msmZero = d.msmTxGood == 0;
    } else if (rxOnly) {
        idle = d.rxDmaGood == 0 || received == 0;
        msmZero = d.msmRxGood == 0;
    } else {
        idle = d.rxDmaGood == 0 || d.txDmaGood == 0 || received == 0 || sent == 0;
        msmZero = !macLoopback(loopback) && (d.msmTxGood == 0 || d.msmRxGood == 0);
    }
    if (msmZero) {
        std::puts("    WARN: MSM counters are zero");
    }
    // Two-way runs also fail on corruption, either balance check or heavy drops. The one-way runs
    // do not use these.
    bool fail;
    if (txOnly) {
        fail = idle || hwErrors != 0 || txLow;
    } else if (rxOnly) {
        fail = idle || hwErrors != 0 || rxLow;
    } else {
        fail = corrupted != 0 || !dmaCheck || !hostCheck || dropFail || idle || txLow || rxLow || hwErrors != 0;
    }
    return fail ? StatusVerdictFail : StatusOk;
}
