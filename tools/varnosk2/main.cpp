// varnosk2: sends a stream of generated packets through the controller's datapath (a DMA loopback, a
// packet loopback in the MAC, an RJ45 plug or a link partner) and checks that they come back intact,
// against the controller's own counters. Once the device is open, every path after the heartbeat
// check runs the clean-up: the link down, the rings stopped, then their memory returned.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "hostboot/hostboot.h"
#include "kv/fwshared.h"
#include "kv/phy.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/regspec.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"
#include "varnosk2/link.h"
#include "varnosk2/options.h"
#include "varnosk2/packets.h"
#include "varnosk2/report.h"
#include "varnosk2/rings.h"

namespace {

// Microseconds per second, matching timeNowUs(), whose differences secondsSince() divides by 1e6.
constexpr uint64_t Second = 1000000;
// Length of one statistics slot, 100 ms; main allocates trafficTime * 10 slots so that the traffic
// time is covered by whole slots.
constexpr uint64_t SlotUs = 100000;
// restPhase() goes on while the idle count is at most this value, so it ends after 300000 polls in
// a row that moved no packet in either direction.
constexpr uint32_t RestIdlePolls = 299999;

void banner(const char* title)
{
    std::printf("%s\n%s\n%s\n", StarsLine, title, StarsLine);
}

// Installed for SIGINT in main; clearing runningFlag ends trafficLoop() at its next pass and makes
// testRun() stop at its next check.
void onInterrupt(int)
{
    runningFlag = 0;
}

// Converts a timeNowUs() start into elapsed seconds, e.g. a start 1500000 us ago gives 1.5.
double secondsSince(uint64_t start)
{
    return static_cast<double>(timeNowUs() - start) / 1e6;
}

void okLine(uint64_t start)
{
    std::printf("OK [%.3f sec]\n", secondsSince(start));
    std::fflush(stdout);
}

void step(const char* text)
{
    std::printf("%s", text);
    std::fflush(stdout);
}

void interruptedLine()
{
    std::puts("    Process has been interrupted (Ctrl+C) by user!");
}

// Both MAC loopbacks run at a fixed rate: main forces them to 10G, the rate is not printed, and
// trafficLoop() skips the link check for them.
bool macLoopback(uint32_t loopback)
{
    return loopback == LoopbackMacDma || loopback == LoopbackMacPkt;
}

// Prints the link rate only for loopbacks that use a link, and a ring size only for a direction
// that carries traffic.
void parametersPrint(const Varnosk2Settings& s)
{
    banner(" Datapath test parameters");
    if (!macLoopback(s.link.loopback)) {
        std::printf("    Link Rate       : %s\n", s.link.speedText);
    }
    std::printf("    Loopback        : %s\n", s.link.loopbackText);
    std::printf("    Traffic time    : %u seconds\n", s.traffic.trafficTime);
    if (s.packets.minSize == s.packets.maxSize) {
        std::printf("    Packet size     : %u bytes\n", s.packets.minSize);
    } else {
        std::printf("    Packet size     : %u:%u bytes\n", s.packets.minSize, s.packets.maxSize);
    }
    if (s.traffic.rxOnly == 0) {
        std::printf("    TX ring size    : %u buffers\n", s.tx.size);
    }
    if (s.traffic.txOnly == 0) {
        std::printf("    RX ring size    : %u buffers\n", s.rx.size);
    }
    std::printf("    Integrity check : %s\n", s.packets.integrityCheck != 0 ? "ON" : "OFF");
    std::printf("    Kickstart       : %s\n", s.link.kickstart != 0 ? "ON" : "OFF");
    std::printf("    Seed            : %i\n", static_cast<int>(s.packets.seed));
    if (s.link.linkTimeout != 0) {
        std::printf("    Link Timeout    : %u seconds\n", s.link.linkTimeout);
    }
    std::printf("    Min throughput  : %.3f Gbps\n", s.traffic.minThroughput);
    banner(" Test initialization");
}

// State of one test run, shared by main, testRun(), trafficLoop(), restPhase() and cleanUp();
// debug is null unless a debug dump was requested, and the stats arrays are owned here until
// cleanUp() or an early exit in main frees them.
struct Run {
    Varnosk2Settings* s;
    DeviceHandle* handle;
    int phyPresent;
    // Upper bound of restPhase(), taken from --rest_timeout or from the link speed in main.
    uint64_t restUs;
    FILE* debug;
    PollStatistics stats;
    CountersSnapshot before;
    CountersSnapshot after;
    ThroughputState throughput;
    // Last second that trafficLoop() reported, handed to debugDumpWrite().
    uint32_t secondsReported;
    // Set when a per-second link check fails; the traffic keeps going, and main later turns the
    // result into FAIL.
    bool linkLost;
};

// Stores the poll count and the packets-per-poll ratio of both rings for the current 100 ms slot,
// e.g. 500 packets in 200 polls gives 2.5, and 0 polls gives 0 instead of dividing by zero; it
// records nothing without a debug file or once every slot is filled.
void statisticsSlot(Run& r)
{
    PollStatistics& st = r.stats;
    if (r.debug == nullptr || st.recorded >= st.slots) {
        return;
    }
    TxRingContext& tx = r.s->tx;
    RxRingContext& rx = r.s->rx;
    st.txPolls[st.recorded] = tx.slotPolls;
    st.txPacketsPerPoll[st.recorded] = tx.slotPolls != 0 ? static_cast<float>(tx.slotPackets) / tx.slotPolls : 0.0f;
    st.rxPolls[st.recorded] = rx.slotPolls;
    st.rxPacketsPerPoll[st.recorded] = rx.slotPolls != 0 ? static_cast<float>(rx.slotPackets) / rx.slotPolls : 0.0f;
    // The counters restart so that each slot holds only its own 100 ms.
    tx.slotPolls = tx.slotPackets = rx.slotPolls = rx.slotPackets = 0;
    st.recorded += 1;
}

// Kick, reap and poll until the traffic time has passed, the packet limit is reached or Ctrl-C.
void trafficLoop(Run& r)
{
    Varnosk2Settings& s = *r.s;
    const bool tx = s.traffic.rxOnly == 0;
    const bool rx = s.traffic.txOnly == 0;
    const uint64_t start = timeNowUs();
    const uint64_t limit = static_cast<uint64_t>(s.traffic.trafficTime) * Second;
    // The first slot ends at 100 ms and the first throughput line comes at one second.
    uint64_t nextSlot = SlotUs;
    uint32_t second = 1;
    while (runningFlag != 0) {
        if (rx) {
            rxRingPoll(&s.rx, s.packets.integrityCheck);
        }
        if (tx) {
            // Queues new packets, then collects the ones the hardware has completed.
            txRingKick(&s.tx);
            txRingReap(&s.tx);
            // A maxPacketNumber of 0 means no packet limit; otherwise the loop ends as soon as
            // enough packets have completed, even before the traffic time.
            if (s.tx.maxPacketNumber != 0 && s.tx.completed >= s.tx.maxPacketNumber) {
                break;
            }
        }
        const uint64_t elapsed = timeNowUs() - start;
        // At most one slot is recorded per pass, and nextSlot moves by a single step, so after a
        // stall the records catch up over the following passes.
        if (elapsed >= nextSlot) {
            statisticsSlot(r);
            nextSlot += SlotUs;
        }
        // Once per whole second: a throughput line and, on a real link, a link check.
        if (elapsed >= static_cast<uint64_t>(second) * Second) {
            throughputLine(r.handle, second, &r.throughput, &s.link, &s.traffic);
            r.secondsReported = second;
            second += 1;
            if (!macLoopback(s.link.loopback) &&
                linkStatusCheck(r.handle, s.link.speed, s.link.loopback) != StatusOk) {
                std::puts("    Error! Link is down!");
                r.linkLost = true;
            }
            // The time limit is tested only right after a per-second report, so with -t 3 the loop
            // normally ends at the report of second 3.
            if (elapsed > limit) {
                break;
            }
        }
    }
    // A cleared flag here means the loop was left by Ctrl-C, not by a limit.
    if (runningFlag == 0) {
        interruptedLine();
    }
}

// What is still in flight after the traffic: until the rest wait has passed or the rings stay idle.
void restPhase(Run& r)
{
    Varnosk2Settings& s = *r.s;
    const bool tx = s.traffic.rxOnly == 0;
    const bool rx = s.traffic.txOnly == 0;
    // At 10M and 100M the idle count never grows, so only restUs ends the wait (15 or 12 seconds
    // by default).
    const bool slowLink = s.link.speed == Speed10M || s.link.speed == Speed100M;
    s.rx.perPoll = 0;
    const uint64_t start = timeNowUs();
    uint32_t idle = 0;
    // Snapshots of the counters taken before polling tell whether this pass made progress.
    while (timeNowUs() - start < r.restUs && idle <= RestIdlePolls) {
        const uint64_t received = s.rx.received;
        const uint64_t completed = s.tx.completed;
        if (rx) {
            rxRingPoll(&s.rx, s.packets.integrityCheck);
        }
        if (tx) {
            // Nothing new is kicked here; the head comes straight from the hardware head pointer
            // of queue 0, reduced modulo the ring size, so that reaping sees the packets still
            // completing.
            s.tx.head = tdmTxDescriptorHeadPointerGet(r.handle, 0) % s.tx.size;
            txRingReap(&s.tx);
        }
        // Any progress in either direction restarts the idle count.
        if (s.rx.received != received || s.tx.completed != completed) {
            idle = 0;
        } else if (!slowLink) {
            idle += 1;
        }
    }
    std::printf("[%.3f sec]\n", secondsSince(start));
}

// From the heartbeat on; returns the exit status with the result as ERROR, FAIL or PASS.
int testRun(Run& r, const char** result)
{
    Varnosk2Settings& s = *r.s;
    DeviceHandle* handle = r.handle;
    FwVersionBlock versions{};
    // The firmware version block is read from MAC memory into versions, which is zero-initialised
    // beforehand.
    macMemRead(handle, 0x13004, sizeof versions, reinterpret_cast<uint8_t*>(&versions));
    std::printf("    Loaded MAC FW  %u.%u.%u\n", versions.mac.major, versions.mac.minor, versions.mac.build);
    // Accepted when major >= 2, or minor != 0, or build > 20: 1.0.21 and 1.1.0 pass, while 1.0.20
    // is refused.
    if (!(versions.mac.major >= 2 || versions.mac.minor != 0 || versions.mac.build > 20)) {
        std::puts("Error, varnosk2 requires MAC FW 1.0.21 or later. Please update & restart FW.");
        return StatusFwConfigAbsent;
    }
    if (runningFlag == 0) {
        interruptedLine();
        return StatusLinkFailure;
    }
    step("    Link up...                  ");
    uint64_t start = timeNowUs();
    // Brings the link up at the chosen speed and loopback, waiting up to linkTimeout; a failing
    // status is returned unchanged.
    if (const int status = linkControl(handle, s.link.speed, s.link.loopback, s.link.linkTimeout); status != StatusOk) {
        return status;
    }
    okLine(start);

    // The DMA size is computed from both ring sizes and the largest packet.
    const uint64_t needed = dmaBytesNeeded(s.tx.size, s.rx.size, s.packets.maxSize);
    // The debug file is opened before allocation so that the allocation and both ring preparations
    // can write to it; cleanUp() closes it.
    if (s.packets.debugDumpPath != nullptr) {
        r.debug = std::fopen(s.packets.debugDumpPath, "w");
        if (r.debug == nullptr) {
            std::puts("    Error! Cannot create file for debug dump.");
            return StatusFileOpen;
        }
    }
    step("    Allocating DMA memory...    ");
    start = timeNowUs();
    if (const int status = dmaChunksAllocate(handle->adapter, static_cast<uint32_t>(needed), r.debug);
        status != StatusOk) {
        std::printf("FAIL\n ");
        return status;
    }
    // Size shown in MiB, e.g. 16777216 bytes prints as 16.0 MB.
    std::printf("OK [%.3f sec]  (%.1f MB)\n", secondsSince(start), static_cast<double>(needed) / 1048576.0);
    if (s.traffic.rxOnly == 0) {
        step("    Preparing Tx...             ");
        start = timeNowUs();
        // The Tx path is configured for the loopback before the ring is filled with packets.
        txPathSetup(handle, s.link.loopback);
        if (const int status = txRingPrepare(&s.tx, s.packets.minSize, s.packets.maxSize, s.packets.seed, r.debug);
            status != StatusOk) {
            std::puts("FAIL");
            return status;
        }
        okLine(start);
    }
    if (s.traffic.txOnly == 0) {
        step("    Preparing Rx...             ");
        start = timeNowUs();
        rxPathSetup(handle, s.link.loopback);
        // Rx buffers are sized from the largest packet through rxBufferSizeFor().
        if (const int status = rxRingPrepare(&s.rx, rxBufferSizeFor(s.packets.maxSize), r.debug); status != StatusOk) {
            std::puts("FAIL");
            return status;
        }
        okLine(start);
    }
    // The dump is written only after the Tx ring is prepared, since it is taken from s.tx.
    if (s.packets.txPacketDumpPath != nullptr) {
        if (txPacketDumpWrite(&s.packets, &s.tx) != StatusOk) {
            std::puts("    Error! Cannot create file for Tx packet dump.");
            return StatusFileOpen;
        }
        std::printf("    Tx packet was dumped in %s.\n", s.packets.txPacketDumpPath);
    }
    if (runningFlag == 0) {
        interruptedLine();
        return StatusLinkFailure;
    }
    if (s.traffic.interactive != 0) {
        std::puts("    Press 'Enter' to start test...");
        std::fflush(stdout);
        stdinWaitNewline();
    }
    // The MAC frame limit is 10 bytes above the largest packet, e.g. 1024 gives 1034.
    msmBMaxFrameLengthSet(handle, s.packets.maxSize + 10);
    // With a link partner, a fixed half-second pause comes before the counters are read.
    if (s.link.loopback == LoopbackNone) {
        step("    Waiting for LKP...          ");
        start = timeNowUs();
        sleepUs(500000);
        std::printf("[%.3f sec]\n", secondsSince(start));
    }
    // The counter snapshot and the throughput baseline are taken just before the traffic, so the
    // verdict and the per-second lines count only this run.
    countersSnapshot(handle, &r.before, r.phyPresent);
    throughputBaseline(handle, &r.throughput);
    banner(" Starting test");
    std::puts("    Starting traffic...");
    std::fflush(stdout);
    if (s.traffic.rxOnly == 0) {
        // The current hardware head is recorded before the first kick.
        s.tx.previousHead = tdmTxDescriptorHeadPointerGet(handle, 0) % s.tx.size;
    }
    start = timeNowUs();
    trafficLoop(r);
    // The %3.f format prints whole seconds, unlike the other timing lines.
    std::printf("    Stopping traffic...              [%3.f sec]\n", secondsSince(start));
    step("    Receiving the rest of packets... ");
    restPhase(r);
    // The second snapshot comes after the rest phase, so late packets are counted.
    countersSnapshot(handle, &r.after, r.phyPresent);
    debugDumpWrite(r.debug, handle, &r.after, &s.tx, &s.rx, &s.traffic, &r.stats, r.secondsReported);
    if (s.traffic.interactive != 0) {
        std::puts("    Press 'Enter' to finish test...");
        std::fflush(stdout);
        stdinWaitNewline();
    }
    *result = "PASS";
    // PASS here only means the run finished; main still prints the verdict, which can turn it into
    // FAIL.
    return StatusOk;
}

// Runs after testRun() whatever that returned: link down with speed and loopback 0, rings released
// for the directions in use, then DMA memory, then the statistics arrays and the debug file.
void cleanUp(Run& r)
{
    Varnosk2Settings& s = *r.s;
    banner(" Test clean up");
    step("    Link down...                ");
    // The status of the link-down call is not checked.
    linkControl(r.handle, 0, 0, s.link.linkTimeout);
    std::puts("OK");
    // The rings stop before their memory goes back.
    if (s.traffic.rxOnly == 0) {
        step("    Clean up Tx...              ");
        txRingRelease(&s.tx);
        std::puts("OK ");
    }
    if (s.traffic.txOnly == 0) {
        step("    Clean up Rx...              ");
        rxRingRelease(&s.rx);
        std::puts("OK ");
    }
    step("    Free DMA memory...          ");
    dmaChunksFree(r.handle->adapter);
    std::puts("OK");
    std::free(r.stats.txPolls);
    std::free(r.stats.txPacketsPerPoll);
    std::free(r.stats.rxPolls);
    std::free(r.stats.rxPacketsPerPoll);
    // Zeroing leaves null pointers and zero slots behind.
    r.stats = {};
    if (r.debug != nullptr) {
        std::fclose(r.debug);
        r.debug = nullptr;
    }
}

// Closes the device and passes the status through, for the exits that come after the device is
// open.
int closeAndExit(DeviceHandle* handle, int status)
{
    devClose(handle);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    static Varnosk2Settings settings;
    Varnosk2Settings& s = settings;
    // The seed defaults to the current time, so runs differ unless --seed, read below, overrides
    // it.
    s.packets.seed = static_cast<uint32_t>(std::time(nullptr));
    if (getuid() != 0) {
        std::puts("Error! varnosk2 requires root privileges! Please restart under root or sudo.");
        return StatusFwConfigAbsent;
    }
    toolPrintBanner("varnosk2");
    // Any value other than OptionsRun, including the status returned after --help, is the exit
    // status.
    if (const int status = varnosk2Options(argc, argv, &s); status != OptionsRun) {
        return status;
    }
    Run r{};
    r.s = &s;
    r.throughput.txMinimum = r.throughput.rxMinimum = ObservedRateStart;
    if (s.traffic.restTimeout != 0) {
        r.restUs = static_cast<uint64_t>(s.traffic.restTimeout) * Second;
    } else {
        // Default rest wait: 15 s at 10M, 12 s at 100M, 3 s at any other speed.
        r.restUs = s.link.speed == Speed10M ? 15000000 : s.link.speed == Speed100M ? 12000000 : 3000000;
    }
    if (s.traffic.txOnly != 0 && s.traffic.rxOnly != 0) {
        std::puts("\nError: --tx_only and --rx_only options are mutually exclusive. Please use one or none of them.");
        return StatusBadArgument;
    }
    // With only one direction in use, the integrity check is switched off.
    if ((s.traffic.txOnly != 0 || s.traffic.rxOnly != 0) && s.packets.integrityCheck != 0) {
        std::puts("    Warning! Integrity check is not supported for back-to-back connection.");
        s.packets.integrityCheck = 0;
    }
    // One slot per 100 ms of traffic time, e.g. -t 60 gives 600 slots.
    r.stats.slots = static_cast<uint32_t>(static_cast<uint64_t>(s.traffic.trafficTime) * 10);
    if (r.stats.slots != 0) {
        r.stats.txPolls = static_cast<uint64_t*>(std::calloc(r.stats.slots, sizeof(uint64_t)));
        r.stats.txPacketsPerPoll = static_cast<float*>(std::calloc(r.stats.slots, sizeof(float)));
        r.stats.rxPolls = static_cast<uint64_t*>(std::calloc(r.stats.slots, sizeof(uint64_t)));
        r.stats.rxPacketsPerPoll = static_cast<float*>(std::calloc(r.stats.slots, sizeof(float)));
        if (r.stats.txPolls == nullptr || r.stats.txPacketsPerPoll == nullptr || r.stats.rxPolls == nullptr ||
            r.stats.rxPacketsPerPoll == nullptr) {
            // If any of the four allocations fails, zero slots disables recording; the arrays that
            // were allocated are still freed later, and freeing null does nothing.
            r.stats.slots = 0;
        }
    }
    defaultThroughputSet(&s.traffic, s.link.speed);
    const uint64_t testStart = timeNowUs();
    // SIGINT is handled from here on, so Ctrl-C during the set-up steps is seen by testRun().
    std::signal(SIGINT, onInterrupt);

    static DeviceHandle device;
    DeviceHandle* handle = &device;
    r.handle = handle;
    // Both rings keep the device handle for their register and DMA work.
    s.tx.handle = handle;
    s.rx.handle = handle;
    // devClose() is called even when opening fails; the device list is shown unless the plugin
    // failed to load.
    if (const int status = devOpen(s.device, Diag, handle); status != StatusOk) {
        devClose(handle);
        if (status != StatusPluginLoad) {
            devListFamily("DIAG");
        }
        std::free(r.stats.txPolls);
        std::free(r.stats.txPacketsPerPoll);
        std::free(r.stats.rxPolls);
        std::free(r.stats.rxPacketsPerPoll);
        return status;
    }
    // The masked register value decides support: any value from 1 to 511 is refused.
    const uint32_t chip = macRegRead(handle, 0x1C) & 0x30F;
    int status = StatusOk;
    if (chip >= 1 && chip <= 511) {
        std::puts("Error! varnosk2 does not support legacy NIC.");
        std::puts("Please use previous varnosk tool.");
        status = StatusFwConfigAbsent;
    }
    if (status == StatusOk) {
        parametersPrint(s);
        // RJ45 loopback at 1G is refused; MAC loopbacks are moved to 10G with a warning.
        if (s.link.loopback == LoopbackRj45 && s.link.speed == Speed1G) {
            std::puts("Error: RJ45 loopback doesn't support 1G rate");
            status = StatusFwConfigAbsent;
        } else if (macLoopback(s.link.loopback) && s.link.speed != Speed10G) {
            std::puts("Warning! DMA and DEEP loopbacks always run at maximum speed.");
            s.link.speed = Speed10G;
        }
    }
    if (status == StatusOk && s.link.kickstart != 0) {
        step("    Performing chip reset...    ");
        const uint64_t start = timeNowUs();
        status = hostbootKickstart(handle, 0, false, nullptr, 0, nullptr, 0, false, 0);
        if (status != StatusOk) {
            std::puts("FAIL");
            std::printf("Error: Failed to kickstart device '%s'\n", s.device);
        } else {
            okLine(start);
        }
    }
    if (status == StatusOk) {
        // phyPresent also decides what countersSnapshot() reads.
        r.phyPresent = phyProbe(handle) == StatusOk ? 1 : 0;
        if (r.phyPresent == 0 && (s.link.loopback == LoopbackPhyInternal || s.link.loopback == LoopbackRj45)) {
            std::puts(" Error! PHY is not detected! Cannot use PHY or RJ45 loopback without PHY!");
            status = StatusFwConfigAbsent;
        }
    }
    if (status == StatusOk) {
        glbReg0000Bits17_17Set(handle, 1);
        step("    Checking MAC FW heartbeat...");
        const uint64_t start = timeNowUs();
        if (fwHeartbeatCheck(handle) != StatusOk) {
            std::printf("FAIL\n ");
            std::puts("    Error! MAC FW heartbeat is not running.");
            status = StatusLinkFailure;
        } else {
            okLine(start);
        }
    }
    // On any failure so far nothing is set up yet, so only the statistics arrays and the device
    // are released, without cleanUp().
    if (status != StatusOk) {
        std::free(r.stats.txPolls);
        std::free(r.stats.txPacketsPerPoll);
        std::free(r.stats.rxPolls);
        std::free(r.stats.rxPacketsPerPoll);
        return closeAndExit(handle, status);
    }

    // ERROR stays unless testRun() completes and sets PASS.
    const char* result = "ERROR";
    status = testRun(r, &result);
    // Clean-up comes before the verdict, whatever testRun() returned.
    cleanUp(r);
    if (status == StatusOk) {
        // The verdict compares the before and after counters and the throughput, only when the run
        // completed.
        const int verdict = verdictPrint(&s.tx, &s.rx, &r.before, &r.after, &s.link, &s.traffic, &s.packets,
                                         &r.throughput);
        if (verdict != StatusOk || r.linkLost) {
            result = "FAIL";
            // A link lost during the traffic fails the test as the counters would.
            status = StatusVerdictFail;
        }
    }
    std::printf("%s\n Test Result: %s  [%.3f sec]\n%s\n", StarsLine, result, secondsSince(testStart), StarsLine);
    return closeAndExit(handle, status);
}
