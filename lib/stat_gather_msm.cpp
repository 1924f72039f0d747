// The MSM counter snapshots: the MAC's MSM through window 1 under hardware semaphore 1, laid out by
// its revision, and the NCSI unit's MSM through window 2, always in the map B layout.
#include <cstdint>
#include <cstdio>

#include "kv/hwsem.h"
#include "kv/regmap.h"
#include "kv/stats.h"
#include "kv/status.h"

namespace {

using Read = uint32_t (*)(DeviceHandle*);

// All ones in a slot means the layout in use has no such counter. fillAbsent writes it into every
// slot before the reads, so only the slots a layout reads get replaced.
constexpr uint64_t Absent = ~uint64_t{0};   // a slot the layout in use lacks

// Map A (revision 44): every counter a low and high register pair. Slot order.
struct MapASlot {
    // Record slot that receives the combined low and high value.
    uint64_t MsmCounters::*field;
    Read low;
    Read high;
};

// Every entry is a pair, so a map A snapshot costs two register reads per slot, low first each
// time.
constexpr MapASlot MapA[] = {
    {&MsmCounters::rxPackets, msmARxPacketsLswRead, msmARxPacketsMswRead},
    {&MsmCounters::rxOctets, msmARxOctetsLswRead, msmARxOctetsMswRead},
    {&MsmCounters::rxGoodFrames, msmARxGoodFramesLswRead, msmARxGoodFramesMswRead},
    {&MsmCounters::rxGoodOctets, msmARxGoodOctetsLswRead, msmARxGoodOctetsMswRead},
    {&MsmCounters::rxVlanFrames, msmARxVlanFramesLswRead, msmARxVlanFramesMswRead},
    {&MsmCounters::rxPauseFrames, msmARxPauseFramesLswRead, msmARxPauseFramesMswRead},
    {&MsmCounters::rxControlFrames, msmARxControlFramesLswRead, msmARxControlFramesMswRead},
    {&MsmCounters::rxUnicastFrames, msmARxUnicastFramesLswRead, msmARxUnicastFramesMswRead},
    {&MsmCounters::rxMulticastFrames, msmARxMulticastFramesLswRead, msmARxMulticastFramesMswRead},
    {&MsmCounters::rxBroadcastFrames, msmARxBroadcastFramesLswRead, msmARxBroadcastFramesMswRead},
    {&MsmCounters::rxFragments, msmARxFragmentsLswRead, msmARxFragmentsMswRead},
    {&MsmCounters::rxErrors, msmARxErrorsLswRead, msmARxErrorsMswRead},
    {&MsmCounters::rxDroppedFrames, msmARxDroppedFramesLswRead, msmARxDroppedFramesMswRead},
    {&MsmCounters::rxFcsErrors, msmARxFcsErrorsLswRead, msmARxFcsErrorsMswRead},
    {&MsmCounters::rxAlignmentErrors, msmARxAlignmentErrorsLswRead, msmARxAlignmentErrorsMswRead},
    {&MsmCounters::rxTooLongErrors, msmARxTooLongErrorsLswRead, msmARxTooLongErrorsMswRead},
    {&MsmCounters::rxInRangeLengthErrors, msmARxInRangeLengthErrorsLswRead, msmARxInRangeLengthErrorsMswRead},
    {&MsmCounters::rxUndersizedPackets, msmARxUndersizedPacketsLswRead, msmARxUndersizedPacketsMswRead},
    {&MsmCounters::rx64OctetPackets, msmARx64OctetPacketsLswRead, msmARx64OctetPacketsMswRead},
    {&MsmCounters::rx65To127OctetPackets, msmARx65To127OctetPacketsLswRead, msmARx65To127OctetPacketsMswRead},
    {&MsmCounters::rx128To255OctetPackets, msmARx128To255OctetPacketsLswRead, msmARx128To255OctetPacketsMswRead},
    {&MsmCounters::rx256To511OctetPackets, msmARx256To511OctetPacketsLswRead, msmARx256To511OctetPacketsMswRead},
    {&MsmCounters::rx512To1023OctetPackets, msmARx512To1023OctetPacketsLswRead, msmARx512To1023OctetPacketsMswRead},
    {&MsmCounters::rx1024To1518OctetPackets, msmARx1024To1518OctetPacketsLswRead, msmARx1024To1518OctetPacketsMswRead},
    {&MsmCounters::rxMoreThan1519OctetPackets, msmARxMoreThan1519OctetPacketsLswRead,
     msmARxMoreThan1519OctetPacketsMswRead},
    {&MsmCounters::rxOversizedPackets, msmARxOversizedPacketsLswRead, msmARxOversizedPacketsMswRead},
    {&MsmCounters::rxJabberPackets, msmARxJabberPacketsLswRead, msmARxJabberPacketsMswRead},
    {&MsmCounters::txPackets, msmATxPacketsLswRead, msmATxPacketsMswRead},
    {&MsmCounters::txOctets, msmATxOctetsLswRead, msmATxOctetsMswRead},
    {&MsmCounters::txGoodFrames, msmATxGoodFramesLswRead, msmATxGoodFramesMswRead},
    {&MsmCounters::txVlanFrames, msmATxVlanFramesLswRead, msmATxVlanFramesMswRead},
    {&MsmCounters::txPauseFrames, msmATxPauseFramesLswRead, msmATxPauseFramesMswRead},
    {&MsmCounters::txControlFrames, msmATxControlFramesLswRead, msmATxControlFramesMswRead},
    {&MsmCounters::txUnicastFrames, msmATxUnicastFramesLswRead, msmATxUnicastFramesMswRead},
    {&MsmCounters::txMulticastFrames, msmATxMulticastFramesLswRead, msmATxMulticastFramesMswRead},
    {&MsmCounters::txBroadcastFrames, msmATxBroadcastFramesLswRead, msmATxBroadcastFramesMswRead},
    {&MsmCounters::txErrors, msmATxErrorsLswRead, msmATxErrorsMswRead},
    {&MsmCounters::txErrorOctets, msmATxErrorOctetsLswRead, msmATxErrorOctetsMswRead},
    {&MsmCounters::txFcsErrors, msmATxFcsErrorsLswRead, msmATxFcsErrorsMswRead},
    {&MsmCounters::txUndersizedPackets, msmATxUndersizedPacketsLswRead, msmATxUndersizedPacketsMswRead},
    {&MsmCounters::tx64OctetPackets, msmATx64OctetPacketsLswRead, msmATx64OctetPacketsMswRead},
    {&MsmCounters::tx65To127OctetPackets, msmATx65To127OctetPacketsLswRead, msmATx65To127OctetPacketsMswRead},
    {&MsmCounters::tx128To255OctetPackets, msmATx128To255OctetPacketsLswRead, msmATx128To255OctetPacketsMswRead},
    {&MsmCounters::tx256To511OctetPackets, msmATx256To511OctetPacketsLswRead, msmATx256To511OctetPacketsMswRead},
    {&MsmCounters::tx512To1023OctetPackets, msmATx512To1023OctetPacketsLswRead, msmATx512To1023OctetPacketsMswRead},
    {&MsmCounters::tx1024To1518OctetPackets, msmATx1024To1518OctetPacketsLswRead, msmATx1024To1518OctetPacketsMswRead},
    {&MsmCounters::txMoreThan1519OctetPackets, msmATxMoreThan1519OctetPacketsLswRead,
     msmATxMoreThan1519OctetPacketsMswRead},
    {&MsmCounters::txHalfDuplexCrsError, msmATxHalfDuplexCrsErrorLswRead, msmATxHalfDuplexCrsErrorMswRead},
    {&MsmCounters::txHalfDuplexDeferred, msmATxHalfDuplexDeferredLswRead, msmATxHalfDuplexDeferredMswRead},
    {&MsmCounters::txHalfDuplexMultipleCollisionFrames, msmATxHalfDuplexMultipleCollisionFramesLswRead,
     msmATxHalfDuplexMultipleCollisionFramesMswRead},
    {&MsmCounters::txHalfDuplexSingleCollisionFrames, msmATxHalfDuplexSingleCollisionFramesLswRead,
     msmATxHalfDuplexSingleCollisionFramesMswRead},
    {&MsmCounters::txHalfDuplexLateCollisionFrames, msmATxHalfDuplexLateCollisionFramesLswRead,
     msmATxHalfDuplexLateCollisionFramesMswRead},
    {&MsmCounters::txHalfDuplexExcessiveCollisionFrames, msmATxHalfDuplexExcessiveCollisionFramesLswRead,
     msmATxHalfDuplexExcessiveCollisionFramesMswRead},
};
// Keeps the slot count in step with the table: adding or removing an entry without updating this
// number fails to compile.
static_assert(sizeof MapA / sizeof MapA[0] == 53);

// Map B (every other revision, and the NCSI unit's MSM): 32-bit counters except the octet counters.
// A slot without a high register is a 32-bit counter, stored zero-extended. Slot order.
struct MapBSlot {
    uint64_t MsmCounters::*field;
    // Reader used for the MAC's MSM; gatherMapB picks it when ncsi is false.
    Read low;        // through window 1
    // Null for a 32-bit counter; pair then stores the low read with a zero upper half.
    Read high;
    // Picked by gatherMapB when ncsi is true. Each ncsi reader is nulled exactly where the window
    // 1 reader is.
    Read ncsiLow;    // the same register through window 2
    Read ncsiHigh;
};

// One table serves both windows, so the MAC and NCSI snapshots always fill the same set of slots.
// Only the octet counters have high readers.
constexpr MapBSlot MapB[] = {
    {&MsmCounters::rxPackets, msmBRxPacketsRead, nullptr, ncsiMsmRxPacketsRead, nullptr},
    {&MsmCounters::rxOctets, msmBRxOctetsLswRead, msmBRxOctetsMswRead, ncsiMsmRxOctetsLswRead, ncsiMsmRxOctetsMswRead},
    {&MsmCounters::rxGoodFrames, msmBRxGoodFramesRead, nullptr, ncsiMsmRxGoodFramesRead, nullptr},
    {&MsmCounters::rxGoodOctets, msmBRxGoodOctetsLswRead, msmBRxGoodOctetsMswRead, ncsiMsmRxGoodOctetsLswRead,
     ncsiMsmRxGoodOctetsMswRead},
    {&MsmCounters::rxVlanFrames, msmBRxVlanFramesRead, nullptr, ncsiMsmRxVlanFramesRead, nullptr},
    {&MsmCounters::rxPauseFrames, msmBRxPauseFramesRead, nullptr, ncsiMsmRxPauseFramesRead, nullptr},
    {&MsmCounters::rxUnicastFrames, msmBRxUnicastFramesRead, nullptr, ncsiMsmRxUnicastFramesRead, nullptr},
    {&MsmCounters::rxUnicastOctets, msmBRxUnicastOctetsLswRead, msmBRxUnicastOctetsMswRead,
     ncsiMsmRxUnicastOctetsLswRead, ncsiMsmRxUnicastOctetsMswRead},
    {&MsmCounters::rxMulticastFrames, msmBRxMulticastFramesRead, nullptr, ncsiMsmRxMulticastFramesRead, nullptr},
    {&MsmCounters::rxMulticastOctets, msmBRxMulticastOctetsLswRead, msmBRxMulticastOctetsMswRead,
     ncsiMsmRxMulticastOctetsLswRead, ncsiMsmRxMulticastOctetsMswRead},
    {&MsmCounters::rxBroadcastFrames, msmBRxBroadcastFramesRead, nullptr, ncsiMsmRxBroadcastFramesRead, nullptr},
    {&MsmCounters::rxBroadcastOctets, msmBRxBroadcastOctetsLswRead, msmBRxBroadcastOctetsMswRead,
     ncsiMsmRxBroadcastOctetsLswRead, ncsiMsmRxBroadcastOctetsMswRead},
    {&MsmCounters::rxFragments, msmBRxFragmentsRead, nullptr, ncsiMsmRxFragmentsRead, nullptr},
    {&MsmCounters::rxErrors, msmBRxErrorsRead, nullptr, ncsiMsmRxErrorsRead, nullptr},
    {&MsmCounters::rxDroppedFrames, msmBRxDroppedFramesRead, nullptr, ncsiMsmRxDroppedFramesRead, nullptr},
    {&MsmCounters::rxFcsErrors, msmBRxFcsErrorsRead, nullptr, ncsiMsmRxFcsErrorsRead, nullptr},
    {&MsmCounters::rxAlignmentErrors, msmBRxAlignmentErrorsRead, nullptr, ncsiMsmRxAlignmentErrorsRead, nullptr},
    {&MsmCounters::rxTooLongErrors, msmBRxTooLongErrorsRead, nullptr, ncsiMsmRxTooLongErrorsRead, nullptr},
    {&MsmCounters::rxInRangeLengthErrors, msmBRxInRangeLengthErrorsRead, nullptr, ncsiMsmRxInRangeLengthErrorsRead,
     nullptr},
    {&MsmCounters::rxUndersizedPackets, msmBRxUndersizedPacketsRead, nullptr, ncsiMsmRxUndersizedPacketsRead, nullptr},
    {&MsmCounters::rx64OctetPackets, msmBRx64OctetPacketsRead, nullptr, ncsiMsmRx64OctetPacketsRead, nullptr},
    {&MsmCounters::rx65To127OctetPackets, msmBRx65To127OctetPacketsRead, nullptr, ncsiMsmRx65To127OctetPacketsRead,
     nullptr},
    {&MsmCounters::rx128To255OctetPackets, msmBRx128To255OctetPacketsRead, nullptr, ncsiMsmRx128To255OctetPacketsRead,
     nullptr},
    {&MsmCounters::rx256To511OctetPackets, msmBRx256To511OctetPacketsRead, nullptr, ncsiMsmRx256To511OctetPacketsRead,
     nullptr},
    {&MsmCounters::rx512To1023OctetPackets, msmBRx512To1023OctetPacketsRead, nullptr,
     ncsiMsmRx512To1023OctetPacketsRead, nullptr},
    {&MsmCounters::rx1024To1518OctetPackets, msmBRx1024To1518OctetPacketsRead, nullptr,
     ncsiMsmRx1024To1518OctetPacketsRead, nullptr},
    {&MsmCounters::rxMoreThan1519OctetPackets, msmBRxMoreThan1519OctetPacketsRead, nullptr,
     ncsiMsmRxMoreThan1519OctetPacketsRead, nullptr},
    {&MsmCounters::rxOversizedPackets, msmBRxOversizedPacketsRead, nullptr, ncsiMsmRxOversizedPacketsRead, nullptr},
    {&MsmCounters::rxJabberPackets, msmBRxJabberPacketsRead, nullptr, ncsiMsmRxJabberPacketsRead, nullptr},
    {&MsmCounters::txOctets, msmBTxOctetsLswRead, msmBTxOctetsMswRead, ncsiMsmTxOctetsLswRead, ncsiMsmTxOctetsMswRead},
    {&MsmCounters::txGoodFrames, msmBTxGoodFramesRead, nullptr, ncsiMsmTxGoodFramesRead, nullptr},
    {&MsmCounters::txVlanFrames, msmBTxVlanFramesRead, nullptr, ncsiMsmTxVlanFramesRead, nullptr},
    {&MsmCounters::txPauseFrames, msmBTxPauseFramesRead, nullptr, ncsiMsmTxPauseFramesRead, nullptr},
    {&MsmCounters::txUnicastFrames, msmBTxUnicastFramesRead, nullptr, ncsiMsmTxUnicastFramesRead, nullptr},
    {&MsmCounters::txUnicastOctets, msmBTxUnicastOctetsLswRead, msmBTxUnicastOctetsMswRead,
     ncsiMsmTxUnicastOctetsLswRead, ncsiMsmTxUnicastOctetsMswRead},
    {&MsmCounters::txMulticastFrames, msmBTxMulticastFramesRead, nullptr, ncsiMsmTxMulticastFramesRead, nullptr},
    {&MsmCounters::txMulticastOctets, msmBTxMulticastOctetsLswRead, msmBTxMulticastOctetsMswRead,
     ncsiMsmTxMulticastOctetsLswRead, ncsiMsmTxMulticastOctetsMswRead},
    {&MsmCounters::txBroadcastFrames, msmBTxBroadcastFramesRead, nullptr, ncsiMsmTxBroadcastFramesRead, nullptr},
    {&MsmCounters::txBroadcastOctets, msmBTxBroadcastOctetsLswRead, msmBTxBroadcastOctetsMswRead,
     ncsiMsmTxBroadcastOctetsLswRead, ncsiMsmTxBroadcastOctetsMswRead},
    {&MsmCounters::txErrors, msmBTxErrorsRead, nullptr, ncsiMsmTxErrorsRead, nullptr},
    {&MsmCounters::txSingleCollisionFrames, msmBTxSingleCollisionFramesRead, nullptr,
     ncsiMsmTxSingleCollisionFramesRead, nullptr},
    {&MsmCounters::txMultipleCollisionFrames, msmBTxMultipleCollisionFramesRead, nullptr,
     ncsiMsmTxMultipleCollisionFramesRead, nullptr},
    {&MsmCounters::txAbortCollisionFrames, msmBTxAbortCollisionFramesRead, nullptr, ncsiMsmTxAbortCollisionFramesRead,
     nullptr},
};
// Same guard as map A's: the count must match the table.
static_assert(sizeof MapB / sizeof MapB[0] == 43);

// The full list of slots, so that those a layout lacks can be set to all ones.
constexpr uint64_t MsmCounters::*AllSlots[MsmSlots] = {
    &MsmCounters::rxPackets, &MsmCounters::rxOctets,
    &MsmCounters::rxGoodFrames, &MsmCounters::rxGoodOctets,
    &MsmCounters::rxVlanFrames, &MsmCounters::rxPauseFrames,
    &MsmCounters::rxControlFrames, &MsmCounters::rxUnicastFrames,
    &MsmCounters::rxUnicastOctets, &MsmCounters::rxMulticastFrames,
    &MsmCounters::rxMulticastOctets, &MsmCounters::rxBroadcastFrames,
    &MsmCounters::rxBroadcastOctets, &MsmCounters::rxFragments,
    &MsmCounters::rxErrors, &MsmCounters::rxDroppedFrames,
    &MsmCounters::rxFcsErrors, &MsmCounters::rxAlignmentErrors,
    &MsmCounters::rxTooLongErrors, &MsmCounters::rxInRangeLengthErrors,
    &MsmCounters::rxUndersizedPackets, &MsmCounters::rx64OctetPackets,
    &MsmCounters::rx65To127OctetPackets, &MsmCounters::rx128To255OctetPackets,
    &MsmCounters::rx256To511OctetPackets, &MsmCounters::rx512To1023OctetPackets,
    &MsmCounters::rx1024To1518OctetPackets, &MsmCounters::rxMoreThan1519OctetPackets,
    &MsmCounters::rxOversizedPackets, &MsmCounters::rxJabberPackets,
    &MsmCounters::txPackets, &MsmCounters::txOctets,
    &MsmCounters::txGoodFrames, &MsmCounters::txVlanFrames,
    &MsmCounters::txPauseFrames, &MsmCounters::txControlFrames,
    &MsmCounters::txUnicastFrames, &MsmCounters::txUnicastOctets,
    &MsmCounters::txMulticastFrames, &MsmCounters::txMulticastOctets,
    &MsmCounters::txBroadcastFrames, &MsmCounters::txBroadcastOctets,
    &MsmCounters::txErrors, &MsmCounters::txErrorOctets,
    &MsmCounters::txFcsErrors, &MsmCounters::txSingleCollisionFrames,
    &MsmCounters::txMultipleCollisionFrames, &MsmCounters::txAbortCollisionFrames,
    &MsmCounters::txUndersizedPackets, &MsmCounters::tx64OctetPackets,
    &MsmCounters::tx65To127OctetPackets, &MsmCounters::tx128To255OctetPackets,
    &MsmCounters::tx256To511OctetPackets, &MsmCounters::tx512To1023OctetPackets,
    &MsmCounters::tx1024To1518OctetPackets, &MsmCounters::txMoreThan1519OctetPackets,
    &MsmCounters::txHalfDuplexCrsError, &MsmCounters::txHalfDuplexDeferred,
    &MsmCounters::txHalfDuplexMultipleCollisionFrames, &MsmCounters::txHalfDuplexSingleCollisionFrames,
    &MsmCounters::txHalfDuplexLateCollisionFrames, &MsmCounters::txHalfDuplexExcessiveCollisionFrames,
};

// Low register first, then the high one, with no retry.
uint64_t pair(DeviceHandle* handle, Read low, Read high)
{
    // The low half is read first, then the high half, each by its own register read.
    const uint64_t lsw = low(handle);
    // A null high reader skips the second read and zero-extends the counter; for example, a low
    // read of 0x10 becomes 0x0000000000000010.
    const uint64_t msw = high != nullptr ? high(handle) : 0;
    // lsw and msw are both uint64_t, so the shift by 32 is defined and the low half is not
    // sign-extended.
    return msw << 32 | lsw;
}

// Marks every slot named in AllSlots as absent, so any slot a layout does not read keeps all ones.
// For example, map A has no rxUnicastOctets and map B has no txPackets.
void fillAbsent(MsmCounters* counters)
{
    for (uint64_t MsmCounters::*slot : AllSlots) {
        counters->*slot = Absent;
    }
}

void gatherMapB(DeviceHandle* handle, MsmCounters* counters, bool ncsi)
{
    // Records which layout the record holds, for code that reads the counters back: 0 for map B, 1
    // for map A.
    counters->mapA = 0;
    // Must come before the loop, or it would overwrite the counters just read.
    fillAbsent(counters);
    for (const MapBSlot& slot : MapB) {
        // The window is chosen per slot from one flag, so window 1 and window 2 readers are never
        // mixed within one snapshot.
        counters->*slot.field = ncsi ? pair(handle, slot.ncsiLow, slot.ncsiHigh) : pair(handle, slot.low, slot.high);
    }
}

}  // namespace

// Returns the semaphore status without touching counters if the semaphore is not taken, and
// StatusOk after a full snapshot.
int statGatherMsm(DeviceHandle* handle, MsmCounters* counters)
{
    // Other processes and the firmware share window 1: the semaphore is held over the whole
    // snapshot, from the revision to the last counter.
    int status = semAcquire(handle, HwSemaphoreMsm);
    // On failure, two hint lines go to stdout and no counter register is read, so counters keeps
    // whatever it held before.
    if (status != StatusOk) {
        std::printf("Couldn't acquire MSM semaphore\n");
        std::printf("Power cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n");
        return status;
    }
    // The revision is read through the map B getter whichever layout turns out to be in use. Only
    // an exact match with MsmRevisionMapA selects map A, and any other revision falls to map B.
    if (msmBVersionGet(handle) == MsmRevisionMapA) {
        // Flag set before the absent fill, matching what gatherMapB does for map B.
        counters->mapA = 1;
        fillAbsent(counters);
        // All 53 map A slots are read in table order, each as a low and high pair.
        for (const MapASlot& slot : MapA) {
            counters->*slot.field = pair(handle, slot.low, slot.high);
        }
    } else {
        gatherMapB(handle, counters, false);
    }
    // Both branches reach this release, and there is no return between acquire and release once
    // the semaphore is held.
    semRelease(handle, HwSemaphoreMsm);
    return StatusOk;
}

// Returns nothing. The NCSI unit's own 32-bit counters are read first, then its MSM block into
// counters->msm.
void statGatherNcsi(DeviceHandle* handle, NcsiCounters* counters)
{
    // Local table, since these 32-bit readers are used nowhere else in this code.
    struct Field {
        uint32_t NcsiCounters::*field;
        Read read;
    };
    constexpr Field Fields[] = {
        {&NcsiCounters::ntbExtractionMemoryPacketCount, ntbExtractionMemoryPacketCountGet},
        {&NcsiCounters::ntbPacketDropCount, ntbPacketDropCountGet},
        {&NcsiCounters::ntbMemoryOverflowCount, ntbMemoryOverflowCountGet},
        {&NcsiCounters::ntbPacketLength, ntbPacketLengthGet},
        {&NcsiCounters::ntbControlPacketsReceivedFromMcCount, ntbControlPacketsReceivedFromMcCountGet},
        {&NcsiCounters::ntbPassThroughPacketsDroppedCount, ntbPassThroughPacketsDroppedCountGet},
        {&NcsiCounters::ntbPassThroughPacketsReceivedFromMcCount, ntbPassThroughPacketsReceivedFromMcCountGet},
        {&NcsiCounters::nrbInjectionMemoryErrorPacketCount, nrbInjectionMemoryErrorPacketCountGet},
        {&NcsiCounters::nrbInjectionMemoryPacketCount, nrbInjectionMemoryPacketCountGet},
        {&NcsiCounters::nrbInjectionMemoryPacketLength, nrbInjectionMemoryPacketLengthGet},
        {&NcsiCounters::nrbPassThroughMemoryErrorPacketCount, nrbPassThroughMemoryErrorPacketCountGet},
        {&NcsiCounters::nrbPassThroughMemoryOverflowPacketCount, nrbPassThroughMemoryOverflowPacketCountGet},
        {&NcsiCounters::nrbPassThroughMemoryPacketCount, nrbPassThroughMemoryPacketCountGet},
        {&NcsiCounters::nrbPassThroughMemoryPacketLength, nrbPassThroughMemoryPacketLengthGet},
        {&NcsiCounters::nrbPassThroughPacketsDroppedCount, nrbPassThroughPacketsDroppedCountGet},
        {&NcsiCounters::nrbPassThroughPacketsAddedCount, nrbPassThroughPacketsAddedCountGet},
    };
    for (const Field& f : Fields) {
        // Each read is stored unchanged, one register per field, in table order.
        counters->*f.field = f.read(handle);
    }
    // Window 2 is the NCSI unit's alone: no semaphore, and no revision check.
    gatherMapB(handle, &counters->msm, true);
}
