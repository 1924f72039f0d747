// varnosk2's ring arithmetic and DMA chunks without a device: the Tx tail under a packet limit, the
// Rx scan over written-back descriptors, carving and allocation over a stand-in of the plug-in's
// shared-memory functions, the drop and hardware-error criteria of the verdict, and the print of a
// written-back Rx descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kv/plugin.h"
#include "kv/status.h"
#include "varnosk2/crc32.h"
#include "varnosk2/packets.h"
#include "varnosk2/report.h"
#include "varnosk2/rings.h"

namespace {

struct TailCase {
    uint32_t size, max, completed, previousHead, head;
    bool offer;
    uint32_t tail;
};

// A ring of 64. The hardware may have sent up to a ring since the last reap: the tail must count from
// the head just read, so that exactly the limit is offered.
const TailCase TailCases[] = {
    {64, 0, 0, 0, 0, true, 63},          // no limit: the whole ring but one
    {64, 0, 500, 10, 20, true, 19},
    {64, 10, 0, 0, 0, true, 10},         // below a ring
    {64, 64, 0, 0, 0, true, 63},         // a whole ring cannot be offered at once
    {64, 64, 0, 0, 63, true, 0},         // 63 sent since the reap: one more
    {64, 300, 200, 40, 39, true, 12},    // 63 since the reap (wrapped): 37 remain
    {64, 300, 280, 20, 40, false, 40},   // reached: nothing written
    {64, 100, 90, 10, 30, false, 30},    // the reap is stale but the hardware is already past the limit
    {8184, 0, 0, 0, 0, true, 8183},
};

TEST(Varnosk2TxTail, CountsFromTheHeadJustRead)
{
    for (const TailCase& c : TailCases) {
        TxRingContext tx;
        tx.size = c.size;
        tx.maxPacketNumber = c.max;
        tx.completed = c.completed;
        tx.previousHead = c.previousHead;
        bool offer = false;
        const uint32_t tail = txTailFor(&tx, c.head, &offer);
        EXPECT_EQ(offer, c.offer) << c.max << " " << c.head;
        if (offer) {
            EXPECT_EQ(tail, c.tail) << c.max << " " << c.head;
        }
    }
}

// An Rx ring of 8 in host memory with buffers of 1 KiB holding good packets.
struct RxFixture {
    std::vector<uint8_t> descriptors = std::vector<uint8_t>(16 * 8);
    std::vector<std::vector<uint8_t>> buffers = std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(1024));
    std::vector<uint8_t*> pointers = std::vector<uint8_t*>(8);
    std::vector<uint64_t> bus = std::vector<uint64_t>(8);
    RxRingContext rx;

    RxFixture()
    {
        rx.size = 8;
        rx.bufferSize = 1024;
        rx.tail = 7;
        rx.perPoll = 1;
        for (uint32_t i = 0; i < 8; ++i) {
            pointers[i] = buffers[i].data();
            bus[i] = 0x700000000ull + 0x400ull * i;
            packetBuild(pointers[i], 1000);
        }
        rx.descriptors = descriptors.data();
        rx.buffers = pointers.data();
        rx.bufferBus = bus.data();
    }

    void writeBack(uint32_t d, uint32_t length)
    {
        const uint32_t status = length << 16 | 3;
        std::memcpy(&descriptors[16 * d + 8], &status, 4);
    }
};

TEST(Varnosk2RxScan, ChecksAndRearmsUpToTheFirstNotDone)
{
    RxFixture f;
    f.writeBack(0, 1000);
    f.writeBack(1, 1000);
    f.buffers[1][500] ^= 1;
    f.writeBack(3, 1000);   // after a gap: not reached
    EXPECT_EQ(rxRingScan(&f.rx, 1), 1u);
    EXPECT_EQ(f.rx.received, 2u);
    EXPECT_EQ(f.rx.corrupted, 1u);
    EXPECT_EQ(f.rx.next, 2u);
    uint64_t address = 0;
    std::memcpy(&address, &f.descriptors[16], 8);
    EXPECT_EQ(address, f.bus[1]);
    for (int b = 8; b < 16; ++b) {
        EXPECT_EQ(f.descriptors[16 + b], 0) << b;
    }
}

TEST(Varnosk2RxScan, LengthsOutsideTheBoundsAreCorruptedUnread)
{
    // A packet of 0 or 11 bytes would check to 0 over nothing; 1025 lies past the 1 KiB buffer. The
    // smallest packet and one that fills the buffer are judged on their CRC: good packets here.
    const struct {
        uint32_t length;
        uint32_t corrupted;
    } cases[] = {{0, 1}, {11, 1}, {63, 1}, {64, 0}, {1024, 0}, {1025, 1}, {0xFFFF, 1}};
    for (const auto& c : cases) {
        RxFixture f;
        if (c.corrupted == 0) {
            ASSERT_EQ(packetBuild(f.pointers[0], c.length), 0u);
        }
        f.writeBack(0, c.length);
        rxRingScan(&f.rx, 1);
        EXPECT_EQ(f.rx.corrupted, c.corrupted) << c.length;
    }
    RxFixture f;
    f.writeBack(0, 11);
    rxRingScan(&f.rx, 0);
    EXPECT_EQ(f.rx.corrupted, 0u);   // without the check nothing is judged
}

TEST(Varnosk2RxScan, IndexesStayInTheRingOverAWrap)
{
    RxFixture f;
    f.rx.next = 6;
    f.rx.tail = 5;
    for (uint32_t d : {6u, 7u, 0u, 1u}) {
        f.writeBack(d, 1000);
    }
    EXPECT_EQ(rxRingScan(&f.rx, 1), 1u);
    EXPECT_EQ(f.rx.next, 2u);
    EXPECT_EQ(f.rx.corrupted, 0u);
    EXPECT_EQ(f.rx.received, 4u);
}

TEST(Varnosk2RxBuffer, SizeIsWhatTheDeviceIsTold)
{
    EXPECT_EQ(rxBufferSizeFor(64), 1024u);
    EXPECT_EQ(rxBufferSizeFor(1024), 1024u);
    EXPECT_EQ(rxBufferSizeFor(1025), 2048u);
    EXPECT_EQ(rxBufferSizeFor(16352), 16384u);
}

TEST(Varnosk2DmaCarve, AlignsAndRefusesAnExactFit)
{
    uint8_t memory[64];
    DmaChunk chunk{0x1000, reinterpret_cast<uint64_t>(memory), 0, 64};
    uint8_t* virt = nullptr;
    uint64_t bus = 0;
    ASSERT_EQ(dmaChunkCarve(&chunk, 10, &virt, &bus, 4), 1);
    EXPECT_EQ(bus, 0x1000u);
    ASSERT_EQ(dmaChunkCarve(&chunk, 10, &virt, &bus, 4), 1);
    EXPECT_EQ(bus, 0x100Cu);   // 10 rounded up to the alignment
    EXPECT_EQ(chunk.used, 22u);
    EXPECT_EQ(dmaChunkCarve(&chunk, 42, &virt, &bus, 0), 0);   // the exact remainder
    EXPECT_EQ(dmaChunkCarve(&chunk, 41, &virt, &bus, 0), 1);
}

// The plug-in's shared memory: regions of the heap, a bus address that may come back all ones.
std::vector<void*> liveRegions;
uint32_t smallestGiven = 0;
bool badBusAddress = false;

void* fakeAllocate(uint32_t, uint32_t size)
{
    if (smallestGiven != 0 && size > smallestGiven) {
        return nullptr;
    }
    void* p = std::calloc(1, size);
    liveRegions.push_back(p);
    return p;
}

uint64_t fakeBus(uint32_t, void* address)
{
    return badBusAddress ? ~0ull : reinterpret_cast<uint64_t>(address);
}

void fakeFree(uint32_t, void* address)
{
    for (auto it = liveRegions.begin(); it != liveRegions.end(); ++it) {
        if (*it == address) {
            std::free(address);
            liveRegions.erase(it);
            return;
        }
    }
    ADD_FAILURE() << "freed a region it was not given";
}

class Varnosk2DmaChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = pluginApi;
        pluginApi.HW_AllocateSharedMemory = fakeAllocate;
        pluginApi.HW_GetPhysicalAddress = fakeBus;
        pluginApi.HW_FreeSharedMemory = fakeFree;
        smallestGiven = 0;
        badBusAddress = false;
    }
    void TearDown() override
    {
        dmaChunksFree(0);
        EXPECT_TRUE(liveRegions.empty());
        pluginApi = saved;
    }
    PluginApiTable saved;
};

TEST_F(Varnosk2DmaChunks, AnExactMultipleTakesOneChunkMore)
{
    ASSERT_EQ(dmaChunksAllocate(0, 2 * 1048576, nullptr), StatusOk);
    EXPECT_EQ(dmaChunkTable.count, 3u);
    EXPECT_EQ(dmaChunksAllocate(0, 10, nullptr), StatusDmaAlloc);   // once only
}

TEST_F(Varnosk2DmaChunks, SmallerChunksWhenTheDriverRefuses)
{
    smallestGiven = 65536;
    ASSERT_EQ(dmaChunksAllocate(0, 100000, nullptr), StatusOk);
    EXPECT_EQ(dmaChunkTable.count, 2u);
    EXPECT_EQ(dmaChunkTable.chunks[0].size, 65536u);
}

TEST_F(Varnosk2DmaChunks, AnAllOnesBusAddressIsFreedAtOnce)
{
    badBusAddress = true;
    EXPECT_EQ(dmaChunksAllocate(0, 4096, nullptr), StatusDmaAlloc);
    EXPECT_TRUE(liveRegions.empty());
}

CountersSnapshot snapshotOf(uint64_t txGood, uint64_t rxGood, uint32_t drops)
{
    CountersSnapshot s{};
    s.tdm.txDmaGoodPacketCounter = txGood;
    s.rdm.rxDmaGoodPacketCounter = rxGood;
    s.rdm.rxDmaDropPacketCounter = drops;
    return s;
}

TEST(Varnosk2Verdict, DropsAndHostCounts)
{
    struct Case {
        uint64_t sent, received, rxGood;
        uint32_t drops;
        int verdict;
    };
    // 10 good with 20 drops: more than half dropped; 19 drops: not.
    const Case cases[] = {
        {30, 10, 10, 20, StatusVerdictFail},
        {29, 10, 10, 19, StatusOk},
        {1000, 990, 990, 10, StatusOk},
        {1000, 989, 989, 10, StatusVerdictFail},
    };
    for (const Case& c : cases) {
        TxRingContext tx;
        RxRingContext rx;
        tx.completed = c.sent;
        rx.received = c.received;
        LinkParameters link;
        link.loopback = LoopbackMacDma;
        TrafficParameters traffic;
        traffic.minThroughput = 1.0;
        PacketParameters packets;
        ThroughputState throughput{};
        const CountersSnapshot before = snapshotOf(0, 0, 0);
        const CountersSnapshot after = snapshotOf(c.sent, c.rxGood, c.drops);
        std::FILE* saved = stdout;
        stdout = std::fopen("/dev/null", "w");
        const int verdict = verdictPrint(&tx, &rx, &before, &after, &link, &traffic, &packets, &throughput);
        std::fclose(stdout);
        stdout = saved;
        EXPECT_EQ(verdict, c.verdict) << c.drops;
    }
}

// Through the PHY at a line rate, errors counted by the MAC's MSM or by the PHY's line side fail the
// run even when every packet arrived; at 1G the line-side counters are not looked at, and a MAC
// loopback never reaches either.
TEST(Varnosk2Verdict, HardwareErrors)
{
    struct Case {
        const char* name;
        uint32_t loopback, speed;
        void (*fault)(CountersSnapshot*);
        int verdict;
    };
    const Case cases[] = {
        {"clean", LoopbackRj45, Speed10G, [](CountersSnapshot*) {}, StatusOk},
        {"msm tx errors", LoopbackRj45, Speed10G, [](CountersSnapshot* s) { s->msm.txErrors = 1; }, StatusVerdictFail},
        {"msm rx errors", LoopbackRj45, Speed10G, [](CountersSnapshot* s) { s->msm.rxErrors = 1; }, StatusVerdictFail},
        {"fcs errors", LoopbackRj45, Speed10G, [](CountersSnapshot* s) { s->msm.rxFcsErrors = 2; }, StatusVerdictFail},
        {"line tx bad", LoopbackRj45, Speed10G, [](CountersSnapshot* s) { s->phy.lineTxBad = 1; }, StatusVerdictFail},
        {"line rx bad", LoopbackRj45, Speed2G5, [](CountersSnapshot* s) { s->phy.lineRxBad = 3; }, StatusVerdictFail},
        {"line bad at 1G", LoopbackRj45, Speed1G, [](CountersSnapshot* s) { s->phy.lineTxBad = s->phy.lineRxBad = 1; },
         StatusOk},
        {"fcs errors at 1G", LoopbackNone, Speed1G, [](CountersSnapshot* s) { s->msm.rxFcsErrors = 1; },
         StatusVerdictFail},
        {"mac loopback", LoopbackMacPkt, Speed10G,
         [](CountersSnapshot* s) { s->msm.txErrors = s->msm.rxFcsErrors = s->phy.lineRxBad = 1; }, StatusOk},
    };
    for (const Case& c : cases) {
        TxRingContext tx;
        RxRingContext rx;
        tx.completed = rx.received = 100;
        LinkParameters link;
        link.loopback = c.loopback;
        link.speed = c.speed;
        TrafficParameters traffic;
        traffic.minThroughput = 1.0;
        PacketParameters packets;
        ThroughputState throughput{};
        const CountersSnapshot before{};
        CountersSnapshot after = snapshotOf(100, 100, 0);
        after.msm.txGoodFrames = after.msm.rxGoodFrames = 100;
        after.phy.lineTxGood = after.phy.lineRxGood = 100;
        c.fault(&after);
        testing::internal::CaptureStdout();
        const int verdict = verdictPrint(&tx, &rx, &before, &after, &link, &traffic, &packets, &throughput);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(verdict, c.verdict) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.verdict == StatusOk ? "    PASS: No bad/errored packets in HW\n"
                                                 : "    FAIL: Bad/errored packets in HW\n"),
                  std::string::npos)
            << c.name << "\n" << out;
    }
}

// A descriptor as the hardware writes it back: every field at its own bits, shown in the debug order.
TEST(Varnosk2RxDescriptor, PrintsEveryWrittenBackField)
{
    struct Fields {
        uint32_t rssType, pktType, rdmErr, rsvd, rxCntl, sph, hdrLen, rssHash;
        uint32_t dd, eop, rxStat, rxEstat, rscCnt, pktLen, nextDesp, vlanTag;
    };
    const auto pack = [](const Fields& f) {
        const uint32_t dword[4] = {
            f.rssType | f.pktType << 4 | f.rdmErr << 12 | f.rsvd << 13 | f.rxCntl << 19 | f.sph << 21 | f.hdrLen << 22,
            f.rssHash,
            f.dd | f.eop << 1 | f.rxStat << 2 | f.rxEstat << 6 | f.rscCnt << 12 | f.pktLen << 16,
            f.nextDesp | f.vlanTag << 16,
        };
        std::vector<uint8_t> bytes(16);
        std::memcpy(bytes.data(), dword, 16);
        return bytes;
    };
    const char* const stars = "*************************************************\n";
    const auto line = [](const char* name, const char* value) {
        return std::string("             ") + name + std::string(9 - std::strlen(name), ' ') + ":      " + value +
               "                  \n";
    };
    const struct {
        Fields fields;
        const char* values[16];   // in the printed order
    } cases[] = {
        {{5, 0xA7, 1, 45, 2, 1, 700, 0x12345678, 1, 0, 9, 33, 11, 1514, 4097, 100},
         {"1", "0", "9", "33", "11", "1514", "4097", "100", "5", "167", "1", "45", "2", "1", "700", "305419896"}},
        {{0xF, 0xFF, 1, 0x3F, 3, 1, 0x3FF, 0xFFFFFFFF, 1, 1, 0xF, 0x3F, 0xF, 0xFFFF, 0xFFFF, 0xFFFF},
         {"1", "1", "15", "63", "15", "65535", "65535", "65535", "15", "255", "1", "63", "3", "1", "1023",
          "4294967295"}},
        {{}, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    };
    const char* const names[16] = {"DD", "EOP", "RX_STAT", "RX_ESTAT", "RSC_CNT", "PKT_LEN", "NEXT_DESP", "VLAN_TAG",
                                   "RSS_TYPE", "PKT_TYPE", "RDM_ERR", "RSVD", "RX_CNTL", "SPH", "HDR_LEN", "RSS_HASH"};
    for (const auto& c : cases) {
        std::string expected = stars;
        for (int i = 0; i < 16; ++i) {
            expected += line(names[i], c.values[i]);
        }
        expected += stars;
        const std::vector<uint8_t> descriptor = pack(c.fields);
        testing::internal::CaptureStdout();
        rxDescriptorPrint(descriptor.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
}

}  // namespace
