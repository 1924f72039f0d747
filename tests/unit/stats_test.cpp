// The counter snapshots and their reports against a fake register interface: the MSM layouts and the
// slots they lack, the layout flag's byte, the semaphore time-out, the NCSI unit's MSM, field widths,
// DFE tap signs, the SerDes gate, and the reports' lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_device.h"
#include "kv/stats.h"
#include "kv/status.h"

namespace {

using Slot = uint64_t MsmCounters::*;

// Slot order, written out again here so that a slip in the library's tables shows.
const Slot Slots[MsmSlots] = {
    &MsmCounters::rxPackets, &MsmCounters::rxOctets, &MsmCounters::rxGoodFrames, &MsmCounters::rxGoodOctets,
    &MsmCounters::rxVlanFrames, &MsmCounters::rxPauseFrames, &MsmCounters::rxControlFrames,
    &MsmCounters::rxUnicastFrames, &MsmCounters::rxUnicastOctets, &MsmCounters::rxMulticastFrames,
    &MsmCounters::rxMulticastOctets, &MsmCounters::rxBroadcastFrames, &MsmCounters::rxBroadcastOctets,
    &MsmCounters::rxFragments, &MsmCounters::rxErrors, &MsmCounters::rxDroppedFrames, &MsmCounters::rxFcsErrors,
    &MsmCounters::rxAlignmentErrors, &MsmCounters::rxTooLongErrors, &MsmCounters::rxInRangeLengthErrors,
    &MsmCounters::rxUndersizedPackets, &MsmCounters::rx64OctetPackets, &MsmCounters::rx65To127OctetPackets,
    &MsmCounters::rx128To255OctetPackets, &MsmCounters::rx256To511OctetPackets,
    &MsmCounters::rx512To1023OctetPackets, &MsmCounters::rx1024To1518OctetPackets,
    &MsmCounters::rxMoreThan1519OctetPackets, &MsmCounters::rxOversizedPackets, &MsmCounters::rxJabberPackets,
    &MsmCounters::txPackets, &MsmCounters::txOctets, &MsmCounters::txGoodFrames, &MsmCounters::txVlanFrames,
    &MsmCounters::txPauseFrames, &MsmCounters::txControlFrames, &MsmCounters::txUnicastFrames,
    &MsmCounters::txUnicastOctets, &MsmCounters::txMulticastFrames, &MsmCounters::txMulticastOctets,
    &MsmCounters::txBroadcastFrames, &MsmCounters::txBroadcastOctets, &MsmCounters::txErrors,
    &MsmCounters::txErrorOctets, &MsmCounters::txFcsErrors, &MsmCounters::txSingleCollisionFrames,
    &MsmCounters::txMultipleCollisionFrames, &MsmCounters::txAbortCollisionFrames,
    &MsmCounters::txUndersizedPackets, &MsmCounters::tx64OctetPackets, &MsmCounters::tx65To127OctetPackets,
    &MsmCounters::tx128To255OctetPackets, &MsmCounters::tx256To511OctetPackets,
    &MsmCounters::tx512To1023OctetPackets, &MsmCounters::tx1024To1518OctetPackets,
    &MsmCounters::txMoreThan1519OctetPackets, &MsmCounters::txHalfDuplexCrsError,
    &MsmCounters::txHalfDuplexDeferred, &MsmCounters::txHalfDuplexMultipleCollisionFrames,
    &MsmCounters::txHalfDuplexSingleCollisionFrames, &MsmCounters::txHalfDuplexLateCollisionFrames,
    &MsmCounters::txHalfDuplexExcessiveCollisionFrames,
};

// Indices into Slots that map A has no register for; the gather sets each of them to AllOnes. With
// 62 slots listed, map A keeps 53, the count of lines the MSM report prints for it.
const std::set<int> MissingInMapA = {8, 10, 12, 37, 39, 41, 45, 46, 47};
// Map B lacks 19 of the 62 slots, among them rxControlFrames (6), txPackets (30) and every slot
// from 48 on, so it keeps 43, the line count its report shows.
const std::set<int> MissingInMapB = {6,  30, 35, 43, 44, 48, 49, 50, 51, 52, 53,
                                     54, 55, 56, 57, 58, 59, 60, 61};

// The marker for an absent slot. No present slot can hold it: a 32-bit counter is zero-extended
// and a filled pair never reads as all ones.
constexpr uint64_t AllOnes = ~uint64_t{0};

// Copies the record's first byte out through memcpy rather than a cast, so a bit-field flag can be
// checked along with the bits it shares that byte with.
uint8_t firstByte(const void* record)
{
    uint8_t b;
    std::memcpy(&b, record, 1);
    return b;
}

// Every MSM word shows its own address, so each slot's value tells where it came from.
void fillMsm(std::map<uint32_t, uint32_t>& file, uint32_t revisionWord)
{
    // Each word from 4 to 0x3FC reads as 0x10000000 plus its address, so 0x130 reads 0x10000130.
    // The top nibble keeps every word non-zero and unlike AllOnes.
    for (uint32_t a = 4; a <= 0x3FC; a += 4) {
        file[a] = 0x10000000 | a;
    }
    // Word 0 is the revision word whose low byte picks the layout, so it is written after the
    // loop.
    file[0] = revisionWord;
}

// The value a slot gets when it is read as a low word at low and a high word at low + 4. For
// example, pairAt(0x160) is 0x1000016410000160.
uint64_t pairAt(uint32_t low)
{
    return uint64_t{0x10000000 | (low + 4)} << 32 | (0x10000000 | low);
}

// Each case gets a handle to the fake device from install(), and TearDown uninstalls it, so
// register files filled in one case are not relied on by the next.
class Snapshot : public testing::Test {
protected:
    void SetUp() override { handle_ = fake::install(); }
    void TearDown() override { fake::uninstall(); }
    DeviceHandle* handle_ = nullptr;
};

// ---- MSM ----

struct LayoutCase {
    // The MSM word 0 that the case writes.
    uint32_t revisionWord;
    // Whether that word should select map A.
    bool mapA;
};

class MsmLayout : public Snapshot, public testing::WithParamInterface<LayoutCase> {};

TEST_P(MsmLayout, RevisionBits7To0ChooseTheLayoutAndMissingSlotsAreAllOnes)
{
    fillMsm(fake::msm, GetParam().revisionWord);
    MsmCounters counters;
    // The 0x5A fill marks every byte the gather leaves alone. Its bit 0 is clear, so the flag
    // check below still sees 0x5A in the other seven bits.
    std::memset(static_cast<void*>(&counters), 0x5A, sizeof counters);
    ASSERT_EQ(statGatherMsm(handle_, &counters), StatusOk);
    EXPECT_EQ(counters.mapA, GetParam().mapA ? 1 : 0);
    // Only the flag bit of the first byte is written.
    EXPECT_EQ(firstByte(&counters) & 0xFE, 0x5A);
    const std::set<int>& missing = GetParam().mapA ? MissingInMapA : MissingInMapB;
    for (int i = 0; i < static_cast<int>(MsmSlots); ++i) {
        SCOPED_TRACE(i);
        if (missing.count(i) != 0) {
            EXPECT_EQ(counters.*Slots[i], AllOnes);
        } else {
            // A present slot may hold any value except the absent marker.
            EXPECT_NE(counters.*Slots[i], AllOnes);
        }
    }
    if (GetParam().mapA) {
        // Map A reads slots as 64-bit pairs: rxPackets from 0x160 and 0x164, the last half-duplex
        // slot from 0x2F0 and 0x2F4.
        EXPECT_EQ(counters.rxPackets, pairAt(0x160));
        EXPECT_EQ(counters.txHalfDuplexExcessiveCollisionFrames, pairAt(0x2F0));
    } else {
        // Map B mixes widths: rxPackets and txAbortCollisionFrames are single words, while
        // rxOctets is a pair at 0x128.
        EXPECT_EQ(counters.rxPackets, 0x10000130u);   // 32-bit, zero-extended
        EXPECT_EQ(counters.rxOctets, pairAt(0x128));
        EXPECT_EQ(counters.txAbortCollisionFrames, 0x100001DCu);
    }
}

// Only a low byte of exactly 44 (0x2C) selects map A. 0x12C and 0xFFFFFF2C qualify through their
// low byte, while 45, 0xFF and 0x2C00 (low byte 0) do not, and neither does 43 in the next case.
INSTANTIATE_TEST_SUITE_P(Revisions, MsmLayout,
                         testing::Values(LayoutCase{44, true}, LayoutCase{0x12C, true}, LayoutCase{0xFFFFFF2C, true},
                                         LayoutCase{45, false}, LayoutCase{0, false}, LayoutCase{0xFF, false},
                                         LayoutCase{0x2C00, false}));

// The flag lives in bit 0 of the first byte. With the byte at 0xFE, revision 44 sets it to 0xFF,
// and revision 43 clears it back to 0xFE without touching bits 7 to 1.
TEST_F(Snapshot, MsmFlagChangesOnlyBit0OfTheFirstByte)
{
    fillMsm(fake::msm, 44);
    MsmCounters counters = {};
    std::memset(static_cast<void*>(&counters), 0xFE, 1);
    ASSERT_EQ(statGatherMsm(handle_, &counters), StatusOk);
    EXPECT_EQ(firstByte(&counters), 0xFF);
    fake::msm[0] = 43;
    ASSERT_EQ(statGatherMsm(handle_, &counters), StatusOk);
    EXPECT_EQ(firstByte(&counters), 0xFE);
}

// A 32-bit map B counter that reads 0xFFFFFFFF is zero-extended to 0x00000000FFFFFFFF, so it stays
// distinct from the AllOnes marker of an absent slot.
TEST_F(Snapshot, MapBCounterOfAllOnesIsNotAnAbsentSlot)
{
    fillMsm(fake::msm, 0);
    fake::msm[0x130] = 0xFFFFFFFF;
    MsmCounters counters = {};
    ASSERT_EQ(statGatherMsm(handle_, &counters), StatusOk);
    EXPECT_EQ(counters.rxPackets, 0xFFFFFFFFu);
}

// While the semaphore is held elsewhere, the gather waits at least 900 ms and prints the two
// lines. It then returns StatusSemaphoreTimeout with the record unchanged byte for byte, having
// read nothing but the semaphore at 0x3A4.
TEST_F(Snapshot, MsmSemaphoreTimeOutLeavesTheRecordAlone)
{
    fillMsm(fake::msm, 44);
    fake::semaphoreHeldElsewhere = true;
    MsmCounters counters;
    std::memset(static_cast<void*>(&counters), 0x5A, sizeof counters);
    MsmCounters before;
    std::memcpy(static_cast<void*>(&before), &counters, sizeof before);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statGatherMsm(handle_, &counters), StatusSemaphoreTimeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't acquire MSM semaphore\n"
              "Power cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n");
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(std::memcmp(&counters, &before, sizeof counters), 0);
    for (uint32_t address : fake::reads()) {
        EXPECT_EQ(address, 0x3A4u);   // only the semaphore
    }
}

// Both files carry revision 44, which selects map A for the main MSM. The NCSI record still comes
// out as map B: rxPackets is the single word at 0x130, and txPackets is absent. No access falls in
// 0x3A0 to 0x3DC, which holds the semaphore at 0x3A4, or in 0x4400 to 0x4408.
TEST_F(Snapshot, NcsiMsmIsMapBThroughWindow2WithoutSemaphore)
{
    fillMsm(fake::ncsiMsm, 44);
    fillMsm(fake::msm, 44);
    NcsiCounters counters;
    std::memset(static_cast<void*>(&counters), 0xFF, sizeof counters);
    statGatherNcsi(handle_, &counters);
    EXPECT_EQ(counters.msm.mapA, 0);
    EXPECT_EQ(counters.msm.rxPackets, 0x10000130u);
    EXPECT_EQ(counters.msm.txPackets, AllOnes);
    for (const fake::Access& a : fake::log) {
        EXPECT_FALSE(a.address >= 0x3A0 && a.address <= 0x3DC) << std::hex << a.address;
        EXPECT_FALSE(a.address >= 0x4400 && a.address <= 0x4408) << std::hex << a.address;
    }
}

// ---- field widths ----

// With every register all ones, each field shows its width.
TEST_F(Snapshot, FieldsAreShiftedDownAndMasked)
{
    for (uint32_t a = 0x4000; a < 0x10000; a += 4) {
        if (a < 0xB004 || a > 0xB00C) {
            fake::registers[a] = 0xFFFFFFFF;
        }
    }
    TdmCounters tdm = {};
    RdmCounters rdm = {};
    TpoCounters tpo = {};
    MacCounters mac = {};
    NcsiCounters ncsi = {};
    statGatherTdm(handle_, &tdm);
    statGatherRdm(handle_, &rdm);
    statGatherTpo(handle_, &tpo);
    statGatherMac(handle_, &mac);
    statGatherNcsi(handle_, &ncsi);
    // Each expected value is the field's mask after the shift down. A one-bit flag gives 1, a
    // 26-bit count gives 0x3FFFFFF, and a full word gives 0xFFFFFFFF.
    const struct {
        const char* name;
        uint32_t value;
        uint32_t expected;
    } fields[] = {
        {"txContextDataAcknowledgement", tdm.txContextDataAcknowledgement, 1},
        {"txDescriptorContextInitializationDone", tdm.txDescriptorContextInitializationDone, 1},
        {"txDescriptorCacheInitializationDone", tdm.txDescriptorCacheInitializationDone, 1},
        {"rxDescriptorCacheInitializationDone", rdm.rxDescriptorCacheInitializationDone, 1},
        {"ipv4HeaderChecksumError", tpo.ipv4HeaderChecksumError, 1},
        {"tcpUdpChecksumError", tpo.tcpUdpChecksumError, 1},
        {"tklGoodFrames", mac.tklGoodFrames, 0x3FFFFFF},
        {"rklErroredBlocks", mac.rklErroredBlocks, 0xFF},
        {"rklBerCounter", mac.rklBerCounter, 0x3F},
        {"kanRxPmdTrainingControlChannelErrorCounter", mac.kanRxPmdTrainingControlChannelErrorCounter, 0xFFFF},
        {"tsiFalseCarrierCounter", mac.tsiFalseCarrierCounter, 0xFF},
        {"rsiRxLineCollisionCounter", mac.rsiRxLineCollisionCounter, 0x3FFF},
        {"rsiRxRuntFrameCounter", mac.rsiRxRuntFrameCounter, 0x3FFFFF},
        {"txMacLoopbackPackets", mac.txMacLoopbackPackets, 0xFFFFFFFF},
        {"ntbExtractionMemoryPacketCount", ncsi.ntbExtractionMemoryPacketCount, 7},
        {"ntbPacketLength", ncsi.ntbPacketLength, 0x3F},
        {"nrbInjectionMemoryPacketCount", ncsi.nrbInjectionMemoryPacketCount, 3},
        {"nrbPassThroughMemoryErrorPacketCount", ncsi.nrbPassThroughMemoryErrorPacketCount, 0xFFFFFFFF},
        {"nrbPassThroughMemoryPacketCount", ncsi.nrbPassThroughMemoryPacketCount, 0xFF},
        {"nrbPassThroughMemoryPacketLength", ncsi.nrbPassThroughMemoryPacketLength, 0xFFF},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.value, f.expected) << f.name;
    }
    // A 64-bit counter built from two all-ones words is all ones.
    EXPECT_EQ(tdm.txDmaGoodPacketCounter, AllOnes);
}

// The pair is composed as high << 32 | low. The fake's read log shows 0x6800 read before 0x6804.
TEST_F(Snapshot, SixtyFourBitCountersAreHighOverLowWithTheLowReadFirst)
{
    fake::registers[0x6800] = 0x89ABCDEF;
    fake::registers[0x6804] = 0x01234567;
    RdmCounters rdm = {};
    statGatherRdm(handle_, &rdm);
    EXPECT_EQ(rdm.rxDmaGoodPacketCounter, 0x0123456789ABCDEFu);
    const std::vector<uint32_t> order = fake::reads();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], 0x6800u);
    EXPECT_EQ(order[1], 0x6804u);
}

// ---- PCIe ----

TEST_F(Snapshot, PcieEqFlagsWriteOnlyTheirFourBits)
{
    // The low nibble 0xA gives bits 3 to 0 as 1, 0, 1, 0. The first byte then goes from 0xF0 to
    // 0xFA: the high nibble is kept and only the four flag bits are taken from the register.
    fake::registers[0x161A4] = 0xFFFFFFFA;   // complete 0, phase 1 1, phase 2 0, phase 3 1
    PcieEqStatus status;
    std::memset(static_cast<void*>(&status), 0xF0, sizeof status);
    statGatherPcieEq(handle_, &status);
    EXPECT_EQ(firstByte(&status), 0xFA);
    // The gather steps the selection register through lanes and rates and leaves its last
    // selection there.
    EXPECT_EQ(fake::registers[0x162BC] & 0x3F, 0x13u);   // left at lane 3, generation 1
}

// A raw field and the signed value it must convert to. DFE tap 1 is an 8-bit two's complement
// field (0x80 gives -128, 0xFF gives -1). Taps 2 to 5 are 7-bit fields read as the field minus 64
// (0 gives -64, 61 gives -3).
struct TapCase {
    uint32_t tap1Field;
    int32_t tap1;
    uint32_t tapField;
    int32_t tap;
};

TEST_F(Snapshot, SerdesOpensTheGateWaitsAndConvertsTheDfeTaps)
{
    const TapCase cases[PcieLanes] = {{0x80, -128, 0, -64}, {0x7F, 127, 127, 63}, {0x00, 0, 64, 0}, {0xFF, -1, 61, -3}};
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        for (uint32_t base : {0x50054u, 0x50080u}) {
            const uint32_t at = base + 0x400 * lane;
            // Tap 1 sits in bits 12 to 5 at offset 0x0C, and taps 2 to 5 sit in bits 11 to 5 at
            // 0x10 to 0x1C. The surrounding bits are set to ones so that a wrong mask shows. Both
            // register blocks carry the same values, so both records must agree.
            fake::registers[at + 0x0C] = 0xFFFFE01F | cases[lane].tap1Field << 5;
            for (uint32_t t = 1; t < 5; ++t) {
                fake::registers[at + 0x0C + 4 * t] = 0xFFFFF01F | cases[lane].tapField << 5;
            }
        }
    }
    SerdesStatus status = {};
    statGatherSerdes(handle_, &status);
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        SCOPED_TRACE(lane);
        for (const SerdesRxValues* rx : {&status.rxValues[lane], &status.rxAdapted[lane]}) {
            EXPECT_EQ(rx->dfeTap1, cases[lane].tap1);
            for (int32_t tap : {rx->dfeTap2, rx->dfeTap3, rx->dfeTap4, rx->dfeTap5}) {
                EXPECT_EQ(tap, cases[lane].tap);
            }
        }
    }
    // The gate is set first, and the lanes are touched 1 ms later at the earliest.
    ASSERT_GE(fake::log.size(), 3u);
    // The first access is to the gate register, and the second is a write of it with bit 0 set.
    // The third access, the first that touches a lane, comes no sooner than 1000 µs after that
    // write.
    EXPECT_EQ(fake::log[0].address, 0x1594u);
    EXPECT_EQ(fake::log[1].kind, 'w');
    EXPECT_EQ(fake::log[1].address, 0x1594u);
    EXPECT_EQ(fake::log[1].value & 1, 1u);
    EXPECT_GE(fake::log[2].when - fake::log[1].when, std::chrono::microseconds(1000));
}

TEST_F(Snapshot, SerdesLaneBit14TakesTheValueBeforeTheLane)
{
    // The value comes first and the lane second. Lane 2's register is 0x800 above lane 0's, and
    // bit 14 is set in it.
    serdesLaneBit14Set(handle_, 1, 2);
    EXPECT_EQ(fake::registers[0x4C100 + 0x800], 0x4000u);
}

// ---- reports ----

std::vector<std::string> linesOf(const std::string& text)
{
    // getline drops the final newline without adding an empty line, while empty lines in the
    // middle are kept and counted.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Captures what a print function writes to stdout for one record.
std::string printed(void (*print)(const MsmCounters*), const MsmCounters& counters)
{
    testing::internal::CaptureStdout();
    print(&counters);
    return testing::internal::GetCapturedStdout();
}

// The map A report prints a header, an empty line and 53 slots in slot order, with names padded so
// each value starts in the same column as 16 hex digits. Map B prints 43 lines in an order of its
// own: Rx Broadcast Frames comes before Rx Unicast Octets.
TEST(Reports, MsmPrintsTheSlotsOfItsLayoutInTheirOrder)
{
    MsmCounters counters;
    std::memset(static_cast<void*>(&counters), 0, sizeof counters);
    counters.rxPackets = 5;
    counters.mapA = 1;
    std::vector<std::string> a = linesOf(printed(statPrintMsm, counters));
    ASSERT_EQ(a.size(), 2u + 53u);
    EXPECT_EQ(a[0], "MSM counters:");
    EXPECT_EQ(a[1], "");
    EXPECT_EQ(a[2], "Rx Packets:                                0x0000000000000005");
    EXPECT_EQ(a[2 + 52], "Tx Half Duplex Excessive Collision Frames: 0x0000000000000000");
    counters.mapA = 0;
    std::vector<std::string> b = linesOf(printed(statPrintMsm, counters));
    ASSERT_EQ(b.size(), 2u + 43u);
    EXPECT_EQ(b[2 + 8].substr(0, 20), "Rx Broadcast Frames:");
    EXPECT_EQ(b[2 + 9].substr(0, 18), "Rx Unicast Octets:");
    EXPECT_EQ(b[2 + 42].substr(0, 26), "Tx Abort Collision Frames:");
}

// On a null stream, neither report writes anything, not even to stdout. On a real stream, RDM
// prints a header, an empty line and seven fields as 8-digit hex. The memstream buffer is valid
// only after fclose and must be freed by the caller.
TEST(Reports, TdmAndRdmPrintNothingOnANullStream)
{
    TdmCounters tdm = {};
    RdmCounters rdm = {};
    testing::internal::CaptureStdout();
    statPrintTdm(nullptr, &tdm);
    statPrintRdm(nullptr, &rdm);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    statPrintRdm(stream, &rdm);
    std::fclose(stream);
    std::vector<std::string> lines = linesOf(text);
    std::free(text);
    ASSERT_EQ(lines.size(), 2u + 7u);
    EXPECT_EQ(lines[0], "RDM statistics:");
    EXPECT_EQ(lines[8], "Rx Descriptor Cache Initialization Done:         0x00000000");
}

// The MAC report prints 26 fields after its two header lines, and the loopback count is not among
// them.
TEST(Reports, MacLeavesOutTheLoopbackCount)
{
    MacCounters mac = {};
    mac.txMacLoopbackPackets = 0xABCDEF12;
    testing::internal::CaptureStdout();
    statPrintMac(&mac);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(linesOf(text).size(), 2u + 26u);
    EXPECT_EQ(text.find("abcdef12"), std::string::npos);
}

// The NCSI report prints 16 fields, an empty line, then the MSM report with "NCSI " joined to its
// header. The zeroed record has mapA 0, so that report shows map B's 43 lines.
TEST(Reports, NcsiJoinsItsNameToTheMsmHeader)
{
    NcsiCounters ncsi = {};
    ncsi.ntbPacketLength = 0x2A;
    testing::internal::CaptureStdout();
    statPrintNcsi(&ncsi);
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u + 16u + 1u + 2u + 43u);
    EXPECT_EQ(lines[5], "NTB packet length:                               0x0000002A");
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[19], "NCSI MSM counters:");
}

// Taps are printed with an explicit sign, so zero appears as +0.
TEST(Reports, DfeTapsCarryTheirSign)
{
    SerdesStatus status = {};
    status.rxAdapted[0].dfeTap1 = 0;
    status.rxAdapted[0].dfeTap2 = -3;
    status.rxAdapted[0].dfeTap3 = 63;
    testing::internal::CaptureStdout();
    statPrintSerdes(&status);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("    RX Adapted value of DFE TAP1: +0\n"), std::string::npos);
    EXPECT_NE(text.find("    RX Adapted value of DFE TAP2: -3\n"), std::string::npos);
    EXPECT_NE(text.find("    RX Adapted value of DFE TAP3: +63\n"), std::string::npos);
    // Four lanes of eleven lines and an empty line, after the header and before one more empty line.
    EXPECT_EQ(linesOf(text).size(), 2u + 4u * 13u + 1u);
}

}  // namespace
