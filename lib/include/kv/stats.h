// Counter snapshots of the controller's units into plain records the caller owns, and their
// reports. A gatherer reads its registers in a fixed order and writes every field of its record and
// nothing else; two 32-bit registers make one 64-bit counter, the low one read first.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kv/device.h"

// The MAC's statistics unit (MSM) through window 1, or the NCSI unit's through window 2. mapA tells
// which register layout filled the slots; a slot the layout lacks holds all ones.
struct MsmCounters {
    uint8_t mapA : 1;   // only this bit of the first byte is ever written
    uint64_t rxPackets;
    uint64_t rxOctets;
    uint64_t rxGoodFrames;
    uint64_t rxGoodOctets;
    uint64_t rxVlanFrames;
    uint64_t rxPauseFrames;
    uint64_t rxControlFrames;
    uint64_t rxUnicastFrames;
    uint64_t rxUnicastOctets;
    uint64_t rxMulticastFrames;
    uint64_t rxMulticastOctets;
    uint64_t rxBroadcastFrames;
    uint64_t rxBroadcastOctets;
    uint64_t rxFragments;
    uint64_t rxErrors;
    uint64_t rxDroppedFrames;
    uint64_t rxFcsErrors;
    uint64_t rxAlignmentErrors;
    uint64_t rxTooLongErrors;
    uint64_t rxInRangeLengthErrors;
    uint64_t rxUndersizedPackets;
    uint64_t rx64OctetPackets;
    uint64_t rx65To127OctetPackets;
    uint64_t rx128To255OctetPackets;
    uint64_t rx256To511OctetPackets;
    uint64_t rx512To1023OctetPackets;
    uint64_t rx1024To1518OctetPackets;
    uint64_t rxMoreThan1519OctetPackets;
    uint64_t rxOversizedPackets;
    uint64_t rxJabberPackets;
    uint64_t txPackets;
    uint64_t txOctets;
    uint64_t txGoodFrames;
    uint64_t txVlanFrames;
    uint64_t txPauseFrames;
    uint64_t txControlFrames;
    uint64_t txUnicastFrames;
    uint64_t txUnicastOctets;
    uint64_t txMulticastFrames;
    uint64_t txMulticastOctets;
    uint64_t txBroadcastFrames;
    uint64_t txBroadcastOctets;
    uint64_t txErrors;
    uint64_t txErrorOctets;
    uint64_t txFcsErrors;
    uint64_t txSingleCollisionFrames;
    uint64_t txMultipleCollisionFrames;
    uint64_t txAbortCollisionFrames;
    uint64_t txUndersizedPackets;
    uint64_t tx64OctetPackets;
    uint64_t tx65To127OctetPackets;
    uint64_t tx128To255OctetPackets;
    uint64_t tx256To511OctetPackets;
    uint64_t tx512To1023OctetPackets;
    uint64_t tx1024To1518OctetPackets;
    uint64_t txMoreThan1519OctetPackets;
    uint64_t txHalfDuplexCrsError;
    uint64_t txHalfDuplexDeferred;
    uint64_t txHalfDuplexMultipleCollisionFrames;
    uint64_t txHalfDuplexSingleCollisionFrames;
    uint64_t txHalfDuplexLateCollisionFrames;
    uint64_t txHalfDuplexExcessiveCollisionFrames;
};
constexpr uint32_t MsmSlots = 62;
constexpr uint32_t MsmRevisionMapA = 44;   // MSM register 0 bits 7:0 of the layout with map A
static_assert(sizeof(MsmCounters) == 8 + 8 * MsmSlots);

// The transmit DMA engine.
struct TdmCounters {
    uint64_t txDmaGoodPacketCounter;
    uint64_t txDmaGoodOctetCounter;
    uint64_t txLoopbackGoodPacketCounter;
    uint32_t txDmaDescriptorError;
    uint32_t txDmaDataError;
    uint32_t spareStatus;
    uint32_t phiReadRequestInterfaceActiveCycleCount;
    uint32_t phiReadRequestInterfaceIdleCycleCount;
    uint32_t phiReadRequestInterfaceBackPressuredCycleCount;
    uint32_t phiWriteInterfaceActiveCycleCount;
    uint32_t phiWriteInterfaceIdleCycleCount;
    uint32_t phiWriteInterfaceBackPressuredCycleCount;
    uint32_t resourceDescPrefetchAvailabilityCycleCount;
    uint32_t resourcePrefetchTagAvailabilityCycleCount;
    uint32_t resourcePrefetchCacheAvailabilityCycleCount;
    uint32_t resourcePacketReadTagAvailabilityCycleCount;
    uint32_t resourcePdsAvailabilityCycleCount;
    uint32_t txContextDataAcknowledgement;
    uint32_t txDescriptorContextInitializationDone;
    uint32_t txDescriptorCacheInitializationDone;
    uint32_t txContextDataParityError;
    uint32_t txLsoContextDataParityError;
};

// The receive DMA engine.
struct RdmCounters {
    uint64_t rxDmaGoodPacketCounter;
    uint64_t rxDmaGoodOctetCounter;
    uint64_t rxLoopbackGoodPacketCounter;
    uint32_t rxDmaDropPacketCounter;
    uint32_t rxDmaDescriptorError;
    uint32_t spareStatus;
    uint32_t rxDescriptorCacheInitializationDone;
};

// The transmit packet offload unit (counters held still by its latch).
struct TpoCounters {
    uint64_t txPacketsInCounter;
    uint64_t txMacPacketsOutCounter;
    uint64_t txRpfPacketsOutCounter;
    uint64_t txMng0PacketsOutCounter;
    uint64_t txMng1PacketsOutCounter;
    uint32_t txTpbInputIdleCounter;
    uint32_t txTpbInputDataValidCounter;
    uint32_t txTpbInputReadyDeassertCounter;
    uint32_t txMacOutputIdleCounter;
    uint32_t txMacOutputDataValidCounter;
    uint32_t txMacOutputReadyDeassertCounter;
    uint32_t spareStatus;
    uint32_t ipv4HeaderChecksumError;
    uint32_t tcpUdpChecksumError;
};

// The receive packet filter (counters held still by its latch).
struct RpfCounters {
    uint64_t incomingMacPacketCounter;
    uint64_t incomingLoopbackPacketCounter;
    uint64_t rxFilterHostPacketCounter;
    uint64_t rxFilterManagement0PacketCounter;
    uint64_t rxFilterManagement1PacketCounter;
    uint64_t rxFilterWolPacketCounter;
    uint64_t rxFilterLostPacketCounter;
    uint32_t rxFilterMacIdleCounter;
    uint32_t rxFilterMacDataValidCounter;
    uint32_t rxFilterMacReadyDeassertCounter;
    uint32_t rxFilterTpoLoopbackIdleCounter;
    uint32_t rxFilterTpoLoopbackDataValidCounter;
    uint32_t rxFilterTpoLoopbackReadyDeassertCounter;
    uint32_t rxFilterIdleOutputCounter;
    uint32_t rxFilterDataValidOutputCounter;
    uint64_t rxFilterTotalPacketCounter;
    uint32_t rxFilterIpv4HeaderChecksumCounter;
    uint32_t rxFilterL4ChecksumErrorCounter;
    uint32_t rxFilterLoopbackMemoryParityErrorCounter;
    uint32_t rxFilterSopErrorCounter;
    uint32_t rxFilterRxErrorCounter;
};

// The receive LRO counters, the MAC interface units (TKL, RKL, KAN, TSI, RSI, USX) and the transmit
// MAC loopback packet count.
struct MacCounters {
    uint64_t lroRxCoalescedPackets;
    uint64_t lroRxCoalescedOctets;
    uint64_t lroRxCoalescedEvents;
    uint64_t lroRxAborts;
    uint32_t tklGoodFrames;
    uint32_t tklBadFrames;
    uint32_t rklGoodFrames;
    uint32_t rklBadFrames;
    uint32_t rklErroredBlocks;
    uint32_t rklBerCounter;
    uint32_t rklTestPatternErrorCounter;
    uint32_t kanRxPmdTrainingControlChannelErrorCounter;
    uint32_t kanRxPmdTrainingMarkerErrorCounter;
    uint32_t kanAnRxDmeErrorCounter;
    uint32_t kanRxPmdTrainingPrbsErrorCounter;
    uint32_t tsiGoodFrames;
    uint32_t tsiBadFrames;
    uint32_t tsiFalseCarrierCounter;
    uint32_t rsiGoodFrames;
    uint32_t rsiBadFrames;
    uint32_t rsiFalseCarrierCounter;
    uint32_t rsiRxLineCollisionCounter;
    uint32_t rsiCollisionCounter;
    uint32_t rsiRxRuntFrameCounter;
    uint32_t rsiRxFrameAlignmentErrors;
    uint32_t usxHeaderCrcErrors;
    uint32_t txMacLoopbackPackets;   // gathered for traffic checks, never printed
};

// The link partner's equalization values of one PCIe lane at one rate.
struct PcieEqLane {
    uint32_t preCursor : 6;
    uint32_t cursor : 6;
    uint32_t postCursor : 6;
    uint32_t lf : 6;
    uint32_t fs : 6;
};
static_assert(sizeof(PcieEqLane) == 4);

constexpr uint32_t PcieLanes = 4;

// The PCIe core's 16 GT/s equalization flags (only these four bits of the first byte are written)
// and the remote equalization values of lanes 0 to 3 at 8 GT/s (gen 3) and 16 GT/s (gen 4).
struct PcieEqStatus {
    uint8_t eq16GtComplete : 1;
    uint8_t eq16GtPhase1Successful : 1;
    uint8_t eq16GtPhase2Successful : 1;
    uint8_t eq16GtPhase3Successful : 1;
    PcieEqLane gen3Lanes[PcieLanes];
    PcieEqLane gen4Lanes[PcieLanes];
};

struct SerdesTxEq {
    uint32_t eqMain;
    uint32_t eqPre;
    uint32_t eqPost;
};

// A receiver's values; the DFE taps are signed.
struct SerdesRxValues {
    uint32_t att;
    uint32_t vga;
    uint32_t ctle;
    int32_t dfeTap1;
    int32_t dfeTap2;
    int32_t dfeTap3;
    int32_t dfeTap4;
    int32_t dfeTap5;
};

// The four PCIe SerDes lanes: transmit equalization, receiver values and adapted receiver values.
struct SerdesStatus {
    SerdesTxEq txEq[PcieLanes];
    SerdesRxValues rxValues[PcieLanes];    // gathered, never printed
    SerdesRxValues rxAdapted[PcieLanes];
};

// The NCSI unit's NTB and NRB counters and its own MSM (always in the map B form).
struct NcsiCounters {
    uint32_t ntbExtractionMemoryPacketCount;
    uint32_t ntbPacketDropCount;
    uint32_t ntbMemoryOverflowCount;
    uint32_t ntbPacketLength;
    uint32_t ntbControlPacketsReceivedFromMcCount;
    uint32_t ntbPassThroughPacketsDroppedCount;
    uint32_t ntbPassThroughPacketsReceivedFromMcCount;
    uint32_t nrbInjectionMemoryErrorPacketCount;
    uint32_t nrbInjectionMemoryPacketCount;
    uint32_t nrbInjectionMemoryPacketLength;
    uint32_t nrbPassThroughMemoryErrorPacketCount;
    uint32_t nrbPassThroughMemoryOverflowPacketCount;
    uint32_t nrbPassThroughMemoryPacketCount;
    uint32_t nrbPassThroughMemoryPacketLength;
    uint32_t nrbPassThroughPacketsDroppedCount;
    uint32_t nrbPassThroughPacketsAddedCount;
    MsmCounters msm;
};

// Under hardware semaphore 1; 0, or StatusSemaphoreTimeout after printing how to free it (the record
// is then untouched).
int statGatherMsm(DeviceHandle* handle, MsmCounters* counters);
void statGatherTdm(DeviceHandle* handle, TdmCounters* counters);
void statGatherRdm(DeviceHandle* handle, RdmCounters* counters);
// Both set their unit's latch first and leave it set.
void statGatherTpo(DeviceHandle* handle, TpoCounters* counters);
void statGatherRpf(DeviceHandle* handle, RpfCounters* counters);
void statGatherMac(DeviceHandle* handle, MacCounters* counters);
// Leaves the lane selection at lane 3, generation 1.
void statGatherPcieEq(DeviceHandle* handle, PcieEqStatus* status);
// Opens the SerDes lane registers (0x1594 bit 0) and waits the 1 ms they need; never closes them.
void statSerdesSnapshot(DeviceHandle* handle);
void statGatherSerdes(DeviceHandle* handle, SerdesStatus* status);
// Window 2 takes no semaphore, and the NCSI MSM is read in the map B form whatever its revision.
void statGatherNcsi(DeviceHandle* handle, NcsiCounters* counters);
// Bit 14 of SerDes lane register 0x4C100 + 0x400 * lane.
void serdesLaneBit14Set(DeviceHandle* handle, uint32_t value, uint32_t lane);

// Reports: a header and an empty line, then one line per field with every value ending in the same
// column. The stream forms print nothing for a null stream.
void statPrintMsm(const MsmCounters* counters);
void statPrintTdm(FILE* stream, const TdmCounters* counters);
void statPrintTdmStdout(const TdmCounters* counters);
void statPrintRdm(FILE* stream, const RdmCounters* counters);
void statPrintRdmStdout(const RdmCounters* counters);
void statPrintTpo(const TpoCounters* counters);
void statPrintRpf(const RpfCounters* counters);
void statPrintMac(const MacCounters* counters);
void statPrintPcieEq(const PcieEqStatus* status);
void statPrintSerdes(const SerdesStatus* status);
void statPrintNcsi(const NcsiCounters* counters);
