// The counter snapshots of the DMA engines, TPO, RPF and the MAC interface units: each reads its
// registers in record order, a 64-bit counter low register first.
#include <cstddef>
#include <cstdint>

#include "kv/regmap.h"
#include "kv/stats.h"

namespace {

using Read = uint32_t (*)(DeviceHandle*);

// Where one field comes from: a 64-bit field from a low and a high register, a 32-bit one from one
// register or field.
template <class Record>
struct Source {
    // Set only for a 64-bit field; gather picks its branch by testing this pointer against null.
    uint64_t Record::*wide;
    // Set only when wide is null.
    uint32_t Record::*narrow;
    // Reader of a 32-bit field, or of the lower 32 bits of a 64-bit field.
    Read low;
    // Null for a 32-bit field; gather never calls it in that case.
    Read high;
};

template <class Record>
constexpr Source<Record> wide(uint64_t Record::*field, Read low, Read high)
{
    // The narrow pointer is left null, which marks this entry as a 64-bit source for gather.
    return {field, nullptr, low, high};
}

template <class Record>
constexpr Source<Record> narrow(uint32_t Record::*field, Read read)
{
    // The wide pointer is null, so gather takes its 32-bit branch, and the null high reader is
    // never called.
    return {nullptr, field, read, nullptr};
}

// N is deduced from the table array, so adding an entry needs no count kept in step. Fields that
// appear in no table are left as they were in the record.
template <class Record, size_t N>
void gather(DeviceHandle* handle, Record* record, const Source<Record> (&sources)[N])
{
    // Entries are read strictly in table order, so moving an entry in a table changes the order of
    // register accesses on the device.
    for (const Source<Record>& source : sources) {
        // The wide pointer alone picks the branch, which is why each builder nulls the other
        // pointer.
        if (source.wide != nullptr) {
            // Low first, then high, with no retry: a carry in between is not caught.
            const uint64_t low = source.low(handle);
            const uint64_t high = source.high(handle);
            // Low is held as uint64_t, so the lower half is not sign-extended, and high is 64-bit
            // before the shift by 32, so the shift is defined. For example, low 0x00000005 with
            // high 0x00000002 gives 0x0000000200000005.
            record->*source.wide = high << 32 | low;
        } else {
            // A 32-bit reading is stored unchanged.
            record->*source.narrow = source.low(handle);
        }
    }
}

// TDM counters: the three 64-bit packet and octet pairs come first, then the 32-bit error, status
// and cycle-count reads, in the order shown.
constexpr Source<TdmCounters> TdmSources[] = {
    wide(&TdmCounters::txDmaGoodPacketCounter, tdmTxDmaGoodPacketCounterLswGet, tdmTxDmaGoodPacketCounterMswGet),
    wide(&TdmCounters::txDmaGoodOctetCounter, tdmTxDmaGoodOctetCounterLswGet, tdmTxDmaGoodOctetCounterMswGet),
    wide(&TdmCounters::txLoopbackGoodPacketCounter, tdmTxLoopbackGoodPacketCounterLswGet,
         tdmTxLoopbackGoodPacketCounterMswGet),
    narrow(&TdmCounters::txDmaDescriptorError, tdmTxDmaDescriptorErrorRead),
    narrow(&TdmCounters::txDmaDataError, tdmTxDmaDataErrorRead),
    narrow(&TdmCounters::spareStatus, tdmSpareStatusGet),
    narrow(&TdmCounters::phiReadRequestInterfaceActiveCycleCount, tdmPhiReadRequestInterfaceActiveCycleCountGet),
    narrow(&TdmCounters::phiReadRequestInterfaceIdleCycleCount, tdmPhiReadRequestInterfaceIdleCycleCountGet),
    narrow(&TdmCounters::phiReadRequestInterfaceBackPressuredCycleCount,
           tdmPhiReadRequestInterfaceBackPressuredCycleCountGet),
    narrow(&TdmCounters::phiWriteInterfaceActiveCycleCount, tdmPhiWriteInterfaceActiveCycleCountGet),
    narrow(&TdmCounters::phiWriteInterfaceIdleCycleCount, tdmPhiWriteInterfaceIdleCycleCountGet),
    narrow(&TdmCounters::phiWriteInterfaceBackPressuredCycleCount, tdmPhiWriteInterfaceBackPressuredCycleCountGet),
    narrow(&TdmCounters::resourceDescPrefetchAvailabilityCycleCount, tdmResourceDescPrefetchAvailabilityCycleCountGet),
    narrow(&TdmCounters::resourcePrefetchTagAvailabilityCycleCount, tdmResourcePrefetchTagAvailabilityCycleCountGet),
    narrow(&TdmCounters::resourcePrefetchCacheAvailabilityCycleCount,
           tdmResourcePrefetchCacheAvailabilityCycleCountGet),
    narrow(&TdmCounters::resourcePacketReadTagAvailabilityCycleCount,
           tdmResourcePacketReadTagAvailabilityCycleCountGet),
    narrow(&TdmCounters::resourcePdsAvailabilityCycleCount, tdmResourcePdsAvailabilityCycleCountGet),
    narrow(&TdmCounters::txContextDataAcknowledgement, tdmTxContextDataAcknowledgementGet),
    narrow(&TdmCounters::txDescriptorContextInitializationDone, tdmTxDescriptorContextInitializationDoneGet),
    narrow(&TdmCounters::txDescriptorCacheInitializationDone, tdmTxDescriptorCacheInitializationDoneGet),
    narrow(&TdmCounters::txContextDataParityError, tdmTxContextDataParityErrorRead),
    narrow(&TdmCounters::txLsoContextDataParityError, tdmTxLsoContextDataParityErrorRead),
};

// RDM counters: the same three 64-bit pairs on the receive side, then four 32-bit reads.
constexpr Source<RdmCounters> RdmSources[] = {
    wide(&RdmCounters::rxDmaGoodPacketCounter, rdmRxDmaGoodPacketCounterLswGet, rdmRxDmaGoodPacketCounterMswGet),
    wide(&RdmCounters::rxDmaGoodOctetCounter, rdmRxDmaGoodOctetCounterLswGet, rdmRxDmaGoodOctetCounterMswGet),
    wide(&RdmCounters::rxLoopbackGoodPacketCounter, rdmRxLoopbackGoodPacketCounterLswGet,
         rdmRxLoopbackGoodPacketCounterMswGet),
    narrow(&RdmCounters::rxDmaDropPacketCounter, rdmRxDmaDropPacketCounterGet),
    narrow(&RdmCounters::rxDmaDescriptorError, rdmRxDmaDescriptorErrorRead),
    narrow(&RdmCounters::spareStatus, rdmSpareStatusGet),
    narrow(&RdmCounters::rxDescriptorCacheInitializationDone, rdmRxDescriptorCacheInitializationDoneGet),
};

// TPO counters: five 64-bit packet pairs, then the 32-bit interface, status and checksum counters.
// statGatherTpo sets the latch before this table is walked.
constexpr Source<TpoCounters> TpoSources[] = {
    wide(&TpoCounters::txPacketsInCounter, tpoTxPacketsInCounterLswGet, tpoTxPacketsInCounterMswGet),
    wide(&TpoCounters::txMacPacketsOutCounter, tpoTxMacPacketsOutCounterLswGet, tpoTxMacPacketsOutCounterMswGet),
    wide(&TpoCounters::txRpfPacketsOutCounter, tpoTxRpfPacketsOutCounterLswGet, tpoTxRpfPacketsOutCounterMswGet),
    wide(&TpoCounters::txMng0PacketsOutCounter, tpoTxMng0PacketsOutCounterLswGet, tpoTxMng0PacketsOutCounterMswGet),
    wide(&TpoCounters::txMng1PacketsOutCounter, tpoTxMng1PacketsOutCounterLswGet, tpoTxMng1PacketsOutCounterMswGet),
    narrow(&TpoCounters::txTpbInputIdleCounter, tpoTxTpbInputIdleCounterGet),
    narrow(&TpoCounters::txTpbInputDataValidCounter, tpoTxTpbInputDataValidCounterGet),
    narrow(&TpoCounters::txTpbInputReadyDeassertCounter, tpoTxTpbInputReadyDeassertCounterGet),
    narrow(&TpoCounters::txMacOutputIdleCounter, tpoTxMacOutputIdleCounterGet),
    narrow(&TpoCounters::txMacOutputDataValidCounter, tpoTxMacOutputDataValidCounterGet),
    narrow(&TpoCounters::txMacOutputReadyDeassertCounter, tpoTxMacOutputReadyDeassertCounterGet),
    narrow(&TpoCounters::spareStatus, tpoSpareStatusGet),
    narrow(&TpoCounters::ipv4HeaderChecksumError, tpoIpv4HeaderChecksumErrorGet),
    narrow(&TpoCounters::tcpUdpChecksumError, tpoTcpUdpChecksumErrorGet),
};

// RPF counters: the 64-bit entries are not all at the front. The total packet pair is read after
// the data-valid output counter, in exactly this position.
constexpr Source<RpfCounters> RpfSources[] = {
    wide(&RpfCounters::incomingMacPacketCounter, rpfIncomingMacPacketCounterLswGet, rpfIncomingMacPacketCounterMswGet),
    wide(&RpfCounters::incomingLoopbackPacketCounter, rpfIncomingLoopbackPacketCounterLswGet,
         rpfIncomingLoopbackPacketCounterMswGet),
    wide(&RpfCounters::rxFilterHostPacketCounter, rpfRxFilterHostPacketCounterLswGet,
         rpfRxFilterHostPacketCounterMswGet),
    wide(&RpfCounters::rxFilterManagement0PacketCounter, rpfRxFilterManagement0PacketCounterLswGet,
         rpfRxFilterManagement0PacketCounterMswGet),
    wide(&RpfCounters::rxFilterManagement1PacketCounter, rpfRxFilterManagement1PacketCounterLswGet,
         rpfRxFilterManagement1PacketCounterMswGet),
    wide(&RpfCounters::rxFilterWolPacketCounter, rpfRxFilterWolPacketCounterLswGet, rpfRxFilterWolPacketCounterMswGet),
    wide(&RpfCounters::rxFilterLostPacketCounter, rpfRxFilterLostPacketCounterLswGet,
         rpfRxFilterLostPacketCounterMswGet),
    narrow(&RpfCounters::rxFilterMacIdleCounter, rpfRxFilterMacIdleCounterGet),
    narrow(&RpfCounters::rxFilterMacDataValidCounter, rpfRxFilterMacDataValidCounterGet),
    narrow(&RpfCounters::rxFilterMacReadyDeassertCounter, rpfRxFilterMacReadyDeassertCounterGet),
    narrow(&RpfCounters::rxFilterTpoLoopbackIdleCounter, rpfRxFilterTpoLoopbackIdleCounterGet),
    narrow(&RpfCounters::rxFilterTpoLoopbackDataValidCounter, rpfRxFilterTpoLoopbackDataValidCounterGet),
    narrow(&RpfCounters::rxFilterTpoLoopbackReadyDeassertCounter, rpfRxFilterTpoLoopbackReadyDeassertCounterGet),
    narrow(&RpfCounters::rxFilterIdleOutputCounter, rpfRxFilterIdleOutputCounterGet),
    narrow(&RpfCounters::rxFilterDataValidOutputCounter, rpfRxFilterDataValidOutputCounterGet),
    wide(&RpfCounters::rxFilterTotalPacketCounter, rpfRxFilterTotalPacketCounterLswGet,
         rpfRxFilterTotalPacketCounterMswGet),
    narrow(&RpfCounters::rxFilterIpv4HeaderChecksumCounter, rpfRxFilterIpv4HeaderChecksumCounterGet),
    narrow(&RpfCounters::rxFilterL4ChecksumErrorCounter, rpfRxFilterL4ChecksumErrorCounterGet),
    narrow(&RpfCounters::rxFilterLoopbackMemoryParityErrorCounter, rpfRxFilterLoopbackMemoryParityErrorCounterGet),
    narrow(&RpfCounters::rxFilterSopErrorCounter, rpfRxFilterSopErrorCounterGet),
    narrow(&RpfCounters::rxFilterRxErrorCounter, rpfRxFilterRxErrorCounterGet),
};

// MAC interface counters: four 64-bit LRO pairs, then 32-bit counters from the other units listed.
constexpr Source<MacCounters> MacSources[] = {
    wide(&MacCounters::lroRxCoalescedPackets, lroRxCoalescedPacketsLswGet, lroRxCoalescedPacketsMswGet),
    wide(&MacCounters::lroRxCoalescedOctets, lroRxCoalescedOctetsLswGet, lroRxCoalescedOctetsMswGet),
    wide(&MacCounters::lroRxCoalescedEvents, lroRxCoalescedEventsLswGet, lroRxCoalescedEventsMswGet),
    wide(&MacCounters::lroRxAborts, lroRxAbortsLswGet, lroRxAbortsMswGet),
    narrow(&MacCounters::tklGoodFrames, tklGoodFramesGet),
    narrow(&MacCounters::tklBadFrames, tklBadFramesGet),
    narrow(&MacCounters::rklGoodFrames, rklGoodFramesGet),
    narrow(&MacCounters::rklBadFrames, rklBadFramesGet),
    narrow(&MacCounters::rklErroredBlocks, rklErroredBlocksGet),
    narrow(&MacCounters::rklBerCounter, rklBerCounterGet),
    narrow(&MacCounters::rklTestPatternErrorCounter, rklTestPatternErrorCounterGet),
    narrow(&MacCounters::kanRxPmdTrainingControlChannelErrorCounter, kanRxPmdTrainingControlChannelErrorCounterGet),
    narrow(&MacCounters::kanRxPmdTrainingMarkerErrorCounter, kanRxPmdTrainingMarkerErrorCounterGet),
    narrow(&MacCounters::kanAnRxDmeErrorCounter, kanAnRxDmeErrorCounterGet),
    narrow(&MacCounters::kanRxPmdTrainingPrbsErrorCounter, kanRxPmdTrainingPrbsErrorCounterGet),
    narrow(&MacCounters::tsiGoodFrames, tsiGoodFramesGet),
    narrow(&MacCounters::tsiBadFrames, tsiBadFramesGet),
    narrow(&MacCounters::tsiFalseCarrierCounter, tsiFalseCarrierCounterGet),
    narrow(&MacCounters::rsiGoodFrames, rsiGoodFramesGet),
    narrow(&MacCounters::rsiBadFrames, rsiBadFramesGet),
    narrow(&MacCounters::rsiFalseCarrierCounter, rsiFalseCarrierCounterGet),
    narrow(&MacCounters::rsiRxLineCollisionCounter, rsiRxLineCollisionCounterGet),
    narrow(&MacCounters::rsiCollisionCounter, rsiCollisionCounterGet),
    narrow(&MacCounters::rsiRxRuntFrameCounter, rsiRxRuntFrameCounterGet),
    narrow(&MacCounters::rsiRxFrameAlignmentErrors, rsiRxFrameAlignmentErrorsGet),
    narrow(&MacCounters::usxHeaderCrcErrors, usxHeaderCrcErrorsGet),
    narrow(&MacCounters::txMacLoopbackPackets, txMacLoopbackPacketsGet),
};

}  // namespace

void statGatherTdm(DeviceHandle* handle, TdmCounters* counters)
{
    // No latch step for TDM; the fields are read straight through in table order.
    gather(handle, counters, TdmSources);
}

void statGatherRdm(DeviceHandle* handle, RdmCounters* counters)
{
    // Same as TDM: no latch, and a single pass over the table.
    gather(handle, counters, RdmSources);
}

// The TPO and RPF counters move all the time: the latch holds them still while they are read. It is
// left set, as the next snapshot sets it again.
void statGatherTpo(DeviceHandle* handle, TpoCounters* counters)
{
    // Set before the first read. Setting it after gather would let the counters move while they
    // are being read.
    tpoCounterLatchSet(handle, 1);
    gather(handle, counters, TpoSources);
}

void statGatherRpf(DeviceHandle* handle, RpfCounters* counters)
{
    // Same order as TPO: latch first, then every RPF read.
    rpfCounterLatchSet(handle, 1);
    gather(handle, counters, RpfSources);
}

void statGatherMac(DeviceHandle* handle, MacCounters* counters)
{
    // No latch for these units; one pass over the table.
    gather(handle, counters, MacSources);
}
