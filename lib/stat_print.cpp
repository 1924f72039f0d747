// The counter reports: a header and an empty line, then one line per field, the label left-justified
// and the value right after it in a fixed column; 32-bit values start eight columns further right
// than 64-bit ones, so that every value of a report ends in the same column.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kv/stats.h"

namespace {

// Adding this to a report's column makes both widths end together. With RdmColumn 41, a 64-bit row
// fills 41 label characters plus 18 for "0x" and sixteen digits, ending at 59. A 32-bit row gets a
// 49-character label field plus 10 characters, which also ends at 59.
constexpr int NarrowShift = 8;   // "0x%016" is eight digits wider than "0x%08"

// Pads the label with spaces on the right to column characters. It then writes the value as "0x"
// and sixteen lowercase hex digits with leading zeros; PRIx64 supplies the conversion for
// uint64_t. A label longer than column is not cut, so its value starts later and that one line
// leaves the common end column.
void printWide(FILE* stream, const char* label, int column, uint64_t value)
{
    std::fprintf(stream, "%-*s0x%016" PRIx64 "\n", column, label, value);
}

// Same layout as printWide with eight hex digits, so callers pass a column eight wider to make the
// value end where a 64-bit value of the same report ends.
void printNarrow(FILE* stream, const char* label, int column, uint32_t value)
{
    std::fprintf(stream, "%-*s0x%08x\n", column, label, value);
}

// One report line bound to one member of Record. The row() overloads set exactly one of wide and
// narrow, and printReport picks the printer by which one is non-null.
template <class Record>
struct Row {
    // Printed as is, trailing colon included, and padded to the report's column.
    const char* label;
    // Member pointer to a 64-bit field, or null for a 32-bit row.
    uint64_t Record::*wide;
    // Member pointer to a 32-bit field, or null for a 64-bit row.
    uint32_t Record::*narrow;
};

// Chosen by overload resolution when the field is a uint64_t member. A member of any type other
// than uint64_t or uint32_t matches neither overload and fails to compile, so every table entry
// ends up with one printer.
template <class Record>
constexpr Row<Record> row(const char* label, uint64_t Record::*field)
{
    return {label, field, nullptr};
}

// Chosen for uint32_t members; such a row prints through printNarrow with the shifted column.
template <class Record>
constexpr Row<Record> row(const char* label, uint32_t Record::*field)
{
    return {label, nullptr, field};
}

// wideColumn: where the 64-bit values start.
template <class Record, size_t N>
void printReport(FILE* stream, const char* header, const Row<Record> (&rows)[N], int wideColumn, const Record* record)
{
    // Every report built here starts with its header line followed by one empty line.
    std::fprintf(stream, "%s\n\n", header);
    // Rows print in array order, so reordering a table reorders the report.
    for (const Row<Record>& r : rows) {
        // Rows must come from row(), which fills exactly one pointer; the else branch takes narrow
        // as set whenever wide is null.
        if (r.wide != nullptr) {
            // The 64-bit value starts right after wideColumn characters of padded label.
            printWide(stream, r.label, wideColumn, record->*r.wide);
        } else {
            // A 32-bit value shifts right by NarrowShift; with TdmColumn 56 its label field is 64
            // characters wide.
            printNarrow(stream, r.label, wideColumn + NarrowShift, record->*r.narrow);
        }
    }
}

// Each member's type in TdmCounters decides whether it prints with 16 or 8 digits. The report
// lists the rows in this order under "TDM statistics:".
constexpr Row<TdmCounters> TdmRows[] = {
    row("Tx DMA Good Packet Counter:", &TdmCounters::txDmaGoodPacketCounter),
    row("Tx DMA Good Octet Counter:", &TdmCounters::txDmaGoodOctetCounter),
    row("Tx Loopback Good Packet Counter:", &TdmCounters::txLoopbackGoodPacketCounter),
    row("Tx DMA Descriptor Error:", &TdmCounters::txDmaDescriptorError),
    row("Tx DMA Data Error:", &TdmCounters::txDmaDataError),
    row("TDM Spare Status:", &TdmCounters::spareStatus),
    row("TDM PHI Read Request Interface Active Cycle Count:", &TdmCounters::phiReadRequestInterfaceActiveCycleCount),
    row("TDM PHI Read Request Interface Idle Cycle Count:", &TdmCounters::phiReadRequestInterfaceIdleCycleCount),
    row("TDM PHI Read Request Interface Back Press. Cycle Count:",
        &TdmCounters::phiReadRequestInterfaceBackPressuredCycleCount),
    row("TDM PHI Write Interface Active Cycle Count:", &TdmCounters::phiWriteInterfaceActiveCycleCount),
    row("TDM PHI Write Interface Idle Cycle Count:", &TdmCounters::phiWriteInterfaceIdleCycleCount),
    row("TDM PHI Write Interface Back Pressured Cycle Count:", &TdmCounters::phiWriteInterfaceBackPressuredCycleCount),
    row("TDM Resource Desc Prefetch Availability Cycle Count:",
        &TdmCounters::resourceDescPrefetchAvailabilityCycleCount),
    row("TDM Resource Prefetch Tag Availability Cycle Count:", &TdmCounters::resourcePrefetchTagAvailabilityCycleCount),
    row("TDM Resource Prefetch Cache Availability Cycle Count:",
        &TdmCounters::resourcePrefetchCacheAvailabilityCycleCount),
    row("TDM Resource Packet Read Tag Availability Cycle Count:",
        &TdmCounters::resourcePacketReadTagAvailabilityCycleCount),
    row("TDM Resource PDS Availability Cycle Count:", &TdmCounters::resourcePdsAvailabilityCycleCount),
    row("Tx Context Data Acknowledgement:", &TdmCounters::txContextDataAcknowledgement),
    row("Tx Descriptor Context Initialization Done:", &TdmCounters::txDescriptorContextInitializationDone),
    row("Tx Descriptor Cache Initialization Done:", &TdmCounters::txDescriptorCacheInitializationDone),
    row("Tx Context Data Parity Error:", &TdmCounters::txContextDataParityError),
    row("Tx LSO Context Data Parity Error:", &TdmCounters::txLsoContextDataParityError),
};

// Printed by statPrintRdm in this order; each row's width comes from the member's type in
// RdmCounters.
constexpr Row<RdmCounters> RdmRows[] = {
    row("Rx DMA Good Packet Counter:", &RdmCounters::rxDmaGoodPacketCounter),
    row("Rx DMA Good Octet Counter:", &RdmCounters::rxDmaGoodOctetCounter),
    row("Rx Loopback Good Packet Counter:", &RdmCounters::rxLoopbackGoodPacketCounter),
    row("Rx DMA Drop Packet Counter:", &RdmCounters::rxDmaDropPacketCounter),
    row("Rx DMA Descriptor Error:", &RdmCounters::rxDmaDescriptorError),
    row("RDM Spare Status:", &RdmCounters::spareStatus),
    row("Rx Descriptor Cache Initialization Done:", &RdmCounters::rxDescriptorCacheInitializationDone),
};

// Rows for statPrintTpo, aligned against TpoColumn.
constexpr Row<TpoCounters> TpoRows[] = {
    row("Tx TPO Packets In Counter:", &TpoCounters::txPacketsInCounter),
    row("Tx TPO MAC Packets Out Counter:", &TpoCounters::txMacPacketsOutCounter),
    row("Tx TPO RPF Packets Out Counter:", &TpoCounters::txRpfPacketsOutCounter),
    row("Tx TPO MNG0 Packets Out Counter:", &TpoCounters::txMng0PacketsOutCounter),
    row("Tx TPO MNG1 Packets Out Counter:", &TpoCounters::txMng1PacketsOutCounter),
    row("Tx TPO TPB Input Idle Counter:", &TpoCounters::txTpbInputIdleCounter),
    row("Tx TPO TPB Input Data Valid Counter:", &TpoCounters::txTpbInputDataValidCounter),
    row("Tx TPO TPB Input Ready Deasert Counter:", &TpoCounters::txTpbInputReadyDeassertCounter),
    row("Tx TPO MAC Output Idle Counter:", &TpoCounters::txMacOutputIdleCounter),
    row("Tx TPO MAC Output Data Valid Counter:", &TpoCounters::txMacOutputDataValidCounter),
    row("Tx TPO MAC Output Ready Deassert Counter:", &TpoCounters::txMacOutputReadyDeassertCounter),
    row("TPO Spare Status:", &TpoCounters::spareStatus),
    row("IPv4 Header Checksum Error:", &TpoCounters::ipv4HeaderChecksumError),
    row("TCP/UDP Checksum Error:", &TpoCounters::tcpUdpChecksumError),
};

// Rows for statPrintRpf, aligned against RpfColumn.
constexpr Row<RpfCounters> RpfRows[] = {
    row("Incoming MAC Packet Counter:", &RpfCounters::incomingMacPacketCounter),
    row("Incoming Loopback Packet Counter:", &RpfCounters::incomingLoopbackPacketCounter),
    row("Rx Filter Host Packet Counter:", &RpfCounters::rxFilterHostPacketCounter),
    row("Rx Filter Management 0 Packet Counter:", &RpfCounters::rxFilterManagement0PacketCounter),
    row("Rx Filter Management 1 Packet Counter:", &RpfCounters::rxFilterManagement1PacketCounter),
    row("Rx Filter WOL Packet Counter:", &RpfCounters::rxFilterWolPacketCounter),
    row("Rx Filter Lost Packet Counter:", &RpfCounters::rxFilterLostPacketCounter),
    row("Rx Filter MAC Idle Counter:", &RpfCounters::rxFilterMacIdleCounter),
    row("Rx Filter MAC Data Valid Counter:", &RpfCounters::rxFilterMacDataValidCounter),
    row("Rx Filter MAC Ready Deassert Counter:", &RpfCounters::rxFilterMacReadyDeassertCounter),
    row("Rx Filter TPO Loopack Idle Counter:", &RpfCounters::rxFilterTpoLoopbackIdleCounter),
    row("Rx Filter TPO Loopack Data Valid Counter:", &RpfCounters::rxFilterTpoLoopbackDataValidCounter),
    row("Rx Filter TPO Loopack Ready Dassert Counter:", &RpfCounters::rxFilterTpoLoopbackReadyDeassertCounter),
    row("Rx Filter Idle Output Counter:", &RpfCounters::rxFilterIdleOutputCounter),
    row("Rx Filter Data Valid Output Counter:", &RpfCounters::rxFilterDataValidOutputCounter),
    row("Rx Filter Total Packet Counter:", &RpfCounters::rxFilterTotalPacketCounter),
    row("Rx Filter IPv4 Header Checksum Counter:", &RpfCounters::rxFilterIpv4HeaderChecksumCounter),
    row("Rx Filter L4 Checksum Error Counter:", &RpfCounters::rxFilterL4ChecksumErrorCounter),
    row("Rx Filter Loopback Memory Parity Error Counter:", &RpfCounters::rxFilterLoopbackMemoryParityErrorCounter),
    row("Rx Filter SOP Error Counter:", &RpfCounters::rxFilterSopErrorCounter),
    row("Rx Filter Rx Error Counter:", &RpfCounters::rxFilterRxErrorCounter),
};

// Rows for statPrintMac, aligned against MacColumn.
constexpr Row<MacCounters> MacRows[] = {
    row("MAC Rx LRO Coalesced Packets:", &MacCounters::lroRxCoalescedPackets),
    row("MAC Rx LRO Coalesced Octets:", &MacCounters::lroRxCoalescedOctets),
    row("MAC Rx LRO Coalesced Events:", &MacCounters::lroRxCoalescedEvents),
    row("MAC Rx LRO Aborts:", &MacCounters::lroRxAborts),
    row("MAC TKL Good Frames:", &MacCounters::tklGoodFrames),
    row("MAC TKL Bad Frames:", &MacCounters::tklBadFrames),
    row("MAC RKL Good Frames:", &MacCounters::rklGoodFrames),
    row("MAC RKL Bad Frames:", &MacCounters::rklBadFrames),
    row("MAC RKL Errored Blocks:", &MacCounters::rklErroredBlocks),
    row("MAC RKL BER Counter:", &MacCounters::rklBerCounter),
    row("MAC RKL Test Pattern Error Counter:", &MacCounters::rklTestPatternErrorCounter),
    row("MAC KAN Rx PMD Training Control Channel Error Counter:",
        &MacCounters::kanRxPmdTrainingControlChannelErrorCounter),
    row("MAC KAN Rx PMD Training Marker Error Counter:", &MacCounters::kanRxPmdTrainingMarkerErrorCounter),
    row("MAC KAN AN Rx DME Error Counter:", &MacCounters::kanAnRxDmeErrorCounter),
    row("MAC KAN Rx PMD Training PRBS Error Counter:", &MacCounters::kanRxPmdTrainingPrbsErrorCounter),
    row("MAC TSI Good Frames:", &MacCounters::tsiGoodFrames),
    row("MAC TSI Bad Frames:", &MacCounters::tsiBadFrames),
    row("MAC TSI False Carrier Counter:", &MacCounters::tsiFalseCarrierCounter),
    row("MAC RSI Good Frames:", &MacCounters::rsiGoodFrames),
    row("MAC RSI Bad Frames:", &MacCounters::rsiBadFrames),
    row("MAC RSI False Carrier Counter:", &MacCounters::rsiFalseCarrierCounter),
    row("MAC RSI Rx Line Collision Counter:", &MacCounters::rsiRxLineCollisionCounter),
    row("MAC RSI Collision Counter:", &MacCounters::rsiCollisionCounter),
    row("MAC RSI Rx Runt Frame Counter:", &MacCounters::rsiRxRuntFrameCounter),
    row("MAC RSI Rx Frame Alignment Errors:", &MacCounters::rsiRxFrameAlignmentErrors),
    row("MAC USX Header CRC Errors:", &MacCounters::usxHeaderCrcErrors),
};

// statPrintNcsi reads only r.narrow from these rows and never goes through printReport, so every
// member listed here must be a uint32_t field. A 64-bit member would produce a row whose narrow
// pointer is null.
constexpr Row<NcsiCounters> NcsiRows[] = {
    row("NTB extraction memory packet count:", &NcsiCounters::ntbExtractionMemoryPacketCount),
    row("NTB packet drop count:", &NcsiCounters::ntbPacketDropCount),
    row("NTB memory overflow count:", &NcsiCounters::ntbMemoryOverflowCount),
    row("NTB packet length:", &NcsiCounters::ntbPacketLength),
    row("NTB control packets received from MC count:", &NcsiCounters::ntbControlPacketsReceivedFromMcCount),
    row("NTB pass-through packets dropped count:", &NcsiCounters::ntbPassThroughPacketsDroppedCount),
    row("NTB pass-through packets received from MC count:", &NcsiCounters::ntbPassThroughPacketsReceivedFromMcCount),
    row("NRB injection memory error packet count:", &NcsiCounters::nrbInjectionMemoryErrorPacketCount),
    row("NRB injection memory packet count:", &NcsiCounters::nrbInjectionMemoryPacketCount),
    row("NRB injection memory packet length:", &NcsiCounters::nrbInjectionMemoryPacketLength),
    row("NRB pass-through memory error packet count:", &NcsiCounters::nrbPassThroughMemoryErrorPacketCount),
    row("NRB pass-through memory overflow packet count:", &NcsiCounters::nrbPassThroughMemoryOverflowPacketCount),
    row("NRB pass-through memory packet count:", &NcsiCounters::nrbPassThroughMemoryPacketCount),
    row("NRB pass-through memory packet length:", &NcsiCounters::nrbPassThroughMemoryPacketLength),
    row("NRB pass-through packets dropped count:", &NcsiCounters::nrbPassThroughPacketsDroppedCount),
    row("NRB pass-through packets added count:", &NcsiCounters::nrbPassThroughPacketsAddedCount),
};


// The MSM slots in slot order (0 to 61) with the layouts that fill them.
enum MsmMaps { BothMaps, MapAOnly, MapBOnly };

// One MSM slot: its field, its label, and which layouts print it.
struct MsmLabel {
    // Always a 64-bit member, so every MSM value goes through printWide.
    uint64_t MsmCounters::*field;
    const char* label;
    // Map A prints the BothMaps and MapAOnly slots. Map B prints the slots named in MapBOrder,
    // which are the BothMaps and MapBOnly ones.
    MsmMaps maps;
};

// The array index is the slot number that MapBOrder uses, so inserting or removing an entry shifts
// every later index there. The table has 34 BothMaps, 19 MapAOnly and 9 MapBOnly entries, giving
// 53 lines for map A and 43 for map B.
constexpr MsmLabel MsmLabels[MsmSlots] = {
    {&MsmCounters::rxPackets, "Rx Packets:", BothMaps},
    {&MsmCounters::rxOctets, "Rx Octets:", BothMaps},
    {&MsmCounters::rxGoodFrames, "Rx Good Frames:", BothMaps},
    {&MsmCounters::rxGoodOctets, "Rx Good Octets:", BothMaps},
    {&MsmCounters::rxVlanFrames, "Rx VLAN Frames:", BothMaps},
    {&MsmCounters::rxPauseFrames, "Rx Pause Frames:", BothMaps},
    {&MsmCounters::rxControlFrames, "Rx Control Frames:", MapAOnly},
    {&MsmCounters::rxUnicastFrames, "Rx Unicast Frames:", BothMaps},
    {&MsmCounters::rxUnicastOctets, "Rx Unicast Octets:", MapBOnly},
    {&MsmCounters::rxMulticastFrames, "Rx Multicast Frames:", BothMaps},
    {&MsmCounters::rxMulticastOctets, "Rx Multicast Octets:", MapBOnly},
    {&MsmCounters::rxBroadcastFrames, "Rx Broadcast Frames:", BothMaps},
    {&MsmCounters::rxBroadcastOctets, "Rx Broadcast Octets:", MapBOnly},
    {&MsmCounters::rxFragments, "Rx Fragments:", BothMaps},
    {&MsmCounters::rxErrors, "Rx Errors:", BothMaps},
    {&MsmCounters::rxDroppedFrames, "Rx Dropped Frames:", BothMaps},
    {&MsmCounters::rxFcsErrors, "Rx FCS Errors:", BothMaps},
    {&MsmCounters::rxAlignmentErrors, "Rx Alignment Errors:", BothMaps},
    {&MsmCounters::rxTooLongErrors, "Rx Too Long Errors:", BothMaps},
    {&MsmCounters::rxInRangeLengthErrors, "Rx In Range Length Errors:", BothMaps},
    {&MsmCounters::rxUndersizedPackets, "Rx Undersized Packets:", BothMaps},
    {&MsmCounters::rx64OctetPackets, "Rx 64 Octet Packets:", BothMaps},
    {&MsmCounters::rx65To127OctetPackets, "Rx 65 to 127 Octet Packets:", BothMaps},
    {&MsmCounters::rx128To255OctetPackets, "Rx 128 to 255 Octet Packets:", BothMaps},
    {&MsmCounters::rx256To511OctetPackets, "Rx 256 to 511 Octet Packets:", BothMaps},
    {&MsmCounters::rx512To1023OctetPackets, "Rx 512 to 1023 Octet Packets:", BothMaps},
    {&MsmCounters::rx1024To1518OctetPackets, "Rx 1024 to 1518 Octet Packets:", BothMaps},
    {&MsmCounters::rxMoreThan1519OctetPackets, "Rx more than 1519 Octet Packets:", BothMaps},
    {&MsmCounters::rxOversizedPackets, "Rx Oversized Packets:", BothMaps},
    {&MsmCounters::rxJabberPackets, "Rx Jabber packets:", BothMaps},
    {&MsmCounters::txPackets, "Tx Packets:", MapAOnly},
    {&MsmCounters::txOctets, "Tx Octets:", BothMaps},
    {&MsmCounters::txGoodFrames, "Tx Good Frames:", BothMaps},
    {&MsmCounters::txVlanFrames, "Tx VLAN Frames:", BothMaps},
    {&MsmCounters::txPauseFrames, "Tx Pause Frames:", BothMaps},
    {&MsmCounters::txControlFrames, "Tx Control Frames:", MapAOnly},
    {&MsmCounters::txUnicastFrames, "Tx Unicast Frames:", BothMaps},
    {&MsmCounters::txUnicastOctets, "Tx Unicast Octets:", MapBOnly},
    {&MsmCounters::txMulticastFrames, "Tx Multicast Frames:", BothMaps},
    {&MsmCounters::txMulticastOctets, "Tx Multicast Octets:", MapBOnly},
    {&MsmCounters::txBroadcastFrames, "Tx Broadcast Frames:", BothMaps},
    {&MsmCounters::txBroadcastOctets, "Tx Broadcast Octets:", MapBOnly},
    {&MsmCounters::txErrors, "Tx Errors:", BothMaps},
    {&MsmCounters::txErrorOctets, "Tx Error Octets:", MapAOnly},
    {&MsmCounters::txFcsErrors, "Tx FCS Errors:", MapAOnly},
    {&MsmCounters::txSingleCollisionFrames, "Tx Single Collision Frames:", MapBOnly},
    {&MsmCounters::txMultipleCollisionFrames, "Tx Multiple Collision Frames:", MapBOnly},
    {&MsmCounters::txAbortCollisionFrames, "Tx Abort Collision Frames:", MapBOnly},
    {&MsmCounters::txUndersizedPackets, "Tx Undersized Packets:", MapAOnly},
    {&MsmCounters::tx64OctetPackets, "Tx 64 Octet Packet:", MapAOnly},
    {&MsmCounters::tx65To127OctetPackets, "Tx 65 to 127 Octet Packet:", MapAOnly},
    {&MsmCounters::tx128To255OctetPackets, "Tx 128 to 255 Octet:", MapAOnly},
    {&MsmCounters::tx256To511OctetPackets, "Tx 256 to 511 Octet:", MapAOnly},
    {&MsmCounters::tx512To1023OctetPackets, "Tx 512 to 1023 Octet:", MapAOnly},
    {&MsmCounters::tx1024To1518OctetPackets, "Tx 1024 to 1518 Octet:", MapAOnly},
    {&MsmCounters::txMoreThan1519OctetPackets, "Tx more than 1519 Octets:", MapAOnly},
    {&MsmCounters::txHalfDuplexCrsError, "Tx Half Duplex CRS Error:", MapAOnly},
    {&MsmCounters::txHalfDuplexDeferred, "Tx Half Duplex Deferred:", MapAOnly},
    {&MsmCounters::txHalfDuplexMultipleCollisionFrames, "Tx Half Duplex Multiple Collision Frames:", MapAOnly},
    {&MsmCounters::txHalfDuplexSingleCollisionFrames, "Tx Half Duplex Single Collision Frames:", MapAOnly},
    {&MsmCounters::txHalfDuplexLateCollisionFrames, "Tx Half Duplex Late Collision Frames:", MapAOnly},
    {&MsmCounters::txHalfDuplexExcessiveCollisionFrames, "Tx Half Duplex Excessive Collision Frames:", MapAOnly},
};

// Map B lists the octet counters after the three frame counters of their direction.
constexpr uint8_t MapBOrder[] = {
    0,  1,  2,  3,  4,  5,  7,  9,  11, 8,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 36, 38, 40, 37, 39, 41, 42, 45, 46, 47,
};
// sizeof of a uint8_t array is its element count, so this holds the list at 43 entries: the 34
// BothMaps slots plus the 9 MapBOnly ones. The indices themselves must be kept below MsmSlots by
// hand.
static_assert(sizeof MapBOrder == 43);

// Each column is the label field width for 64-bit values; 32-bit values of the same report start
// NarrowShift later. MSM rows are all 64-bit, so 43 applies to every MSM line.
constexpr int MsmColumn = 43;
// TDM values start after 56 characters when 64-bit and after 64 when 32-bit.
constexpr int TdmColumn = 56;
// RDM values start after 41 or 49 characters.
constexpr int RdmColumn = 41;
// TPO values start after 42 or 50 characters.
constexpr int TpoColumn = 42;
// RPF values start after 48 or 56 characters.
constexpr int RpfColumn = 48;
// MAC values start after 55 or 63 characters.
constexpr int MacColumn = 55;
// Used directly by statPrintNcsi, whose rows are all 32-bit, with no NarrowShift added.
constexpr int NcsiColumn = 49;

}  // namespace

// Writes to stdout only. When counters->mapA is set, every slot not marked MapBOnly prints in slot
// order. Otherwise MapBOrder alone gives both the set of slots and their order.
void statPrintMsm(const MsmCounters* counters)
{
    // There is no stream argument, so this header goes to stdout even when called from
    // statPrintNcsi.
    std::printf("MSM counters:\n\n");
    // Every MSM value prints with 16 digits, whatever its width in the layout.
    if (counters->mapA) {
        // Slot order, 0 to 61.
        for (const MsmLabel& slot : MsmLabels) {
            // Skips the nine octet and collision slots that only map B lists.
            if (slot.maps != MapBOnly) {
                printWide(stdout, slot.label, MsmColumn, counters->*slot.field);
            }
        }
        // Without this return, map A's lines would be followed by map B's.
        return;
    }
    // The maps field is not consulted here; MapBOrder decides which slots print.
    for (uint8_t index : MapBOrder) {
        // Each index must be below MsmSlots, the length of MsmLabels.
        printWide(stdout, MsmLabels[index].label, MsmColumn, counters->*MsmLabels[index].field);
    }
}

// A null stream prints nothing. counters is dereferenced without a check, so it must be valid
// whenever stream is non-null.
void statPrintTdm(FILE* stream, const TdmCounters* counters)
{
    if (stream != nullptr) {
        // The TDM values are padded to TdmColumn, with 32-bit ones moved 8 further.
        printReport(stream, "TDM statistics:", TdmRows, TdmColumn, counters);
    }
}

// Same report on standard output.
void statPrintTdmStdout(const TdmCounters* counters)
{
    statPrintTdm(stdout, counters);
}

// As with statPrintTdm, a null stream prints nothing.
void statPrintRdm(FILE* stream, const RdmCounters* counters)
{
    if (stream != nullptr) {
        printReport(stream, "RDM statistics:", RdmRows, RdmColumn, counters);
    }
}

// Standard output variant.
void statPrintRdmStdout(const RdmCounters* counters)
{
    statPrintRdm(stdout, counters);
}

// Always stdout, with no null check, unlike the TDM and RDM printers.
void statPrintTpo(const TpoCounters* counters)
{
    printReport(stdout, "TPO counters:", TpoRows, TpoColumn, counters);
}

// Same shape as statPrintTpo: stdout, no stream argument.
void statPrintRpf(const RpfCounters* counters)
{
    printReport(stdout, "RPF counters:", RpfRows, RpfColumn, counters);
}

// Also stdout only.
void statPrintMac(const MacCounters* counters)
{
    printReport(stdout, "MAC counters:", MacRows, MacColumn, counters);
}

// Prints its rows itself instead of through printReport, then the embedded MSM block.
void statPrintNcsi(const NcsiCounters* counters)
{
    std::printf("NCSI counters:\n\n");
    for (const Row<NcsiCounters>& r : NcsiRows) {
        // Uppercase hex digits (%08X), unlike printNarrow's lowercase; the value starts right
        // after 49 label characters.
        std::printf("%-*s0x%08X\n", NcsiColumn, r.label, counters->*r.narrow);
    }
    // Empty line between the NCSI rows and the MSM block.
    std::printf("\n");
    // The MSM report's header follows on the same line: "NCSI MSM counters:".
    std::printf("NCSI ");
    // statPrintMsm picks map A or B from counters->msm.mapA, whatever the NCSI rows hold.
    statPrintMsm(&counters->msm);
}
