// The PCIe core equalization and SerDes lane reports.
#include <cstdio>

#include "kv/stats.h"

namespace {

// One block per lane for one rate: a header naming the lane and the generation number passed in,
// then five indented fields in unsigned decimal. One empty line follows the last lane.
void printEqLanes(const PcieEqLane (&lanes)[PcieLanes], int generation)
{
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        const PcieEqLane& eq = lanes[lane];
        // generation is only printed; the caller must pair it with the right array.
        std::printf("Lane %d (Gen %d):\n", static_cast<int>(lane), generation);
        std::printf("    EQ Remote Pre-Cursor:  %u\n", static_cast<unsigned>(eq.preCursor));
        std::printf("    EQ Remote Cursor:      %u\n", static_cast<unsigned>(eq.cursor));
        std::printf("    EQ Remote Post-Cursor: %u\n", static_cast<unsigned>(eq.postCursor));
        std::printf("    EQ Remote LF:          %u\n", static_cast<unsigned>(eq.lf));
        std::printf("    EQ Remote FS:          %u\n", static_cast<unsigned>(eq.fs));
    }
    // Separates this rate's lanes from whatever prints next.
    std::printf("\n");
}

}  // namespace

// Prints four flags, then the lane blocks: gen3Lanes labelled Gen 3, then gen4Lanes labelled Gen
// 4.
void statPrintPcieEq(const PcieEqStatus* status)
{
    std::printf("PCIe Core statistics:\n\n");
    std::printf("Equalization 16.0GT/s Complete:           %u\n", static_cast<unsigned>(status->eq16GtComplete));
    std::printf("Equalization 16.0GT/s Phase 1 Successful: %u\n",
                static_cast<unsigned>(status->eq16GtPhase1Successful));
    std::printf("Equalization 16.0GT/s Phase 2 Successful: %u\n",
                static_cast<unsigned>(status->eq16GtPhase2Successful));
    // The double newline leaves an empty line before the first lane block.
    std::printf("Equalization 16.0GT/s Phase 3 Successful: %u\n\n",
                static_cast<unsigned>(status->eq16GtPhase3Successful));
    printEqLanes(status->gen3Lanes, 3);
    printEqLanes(status->gen4Lanes, 4);
}

// Prints the TX values and rxAdapted for each lane. The rxValues array that statGatherSerdes also
// fills is not printed here.
void statPrintSerdes(const SerdesStatus* status)
{
    std::printf("PCIe SerDes statistics:\n\n");
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        const SerdesTxEq& tx = status->txEq[lane];
        const SerdesRxValues& rx = status->rxAdapted[lane];
        std::printf("Lane %d:\n", static_cast<int>(lane));
        std::printf("    TX EQ Main:                   %u\n", tx.eqMain);
        std::printf("    TX EQ Pre:                    %u\n", tx.eqPre);
        std::printf("    TX EQ Post:                   %u\n", tx.eqPost);
        std::printf("    RX Adapted value of ATT:      %u\n", rx.att);
        std::printf("    RX Adapted value of VGA:      %u\n", rx.vga);
        std::printf("    RX Adapted value of CTLE:     %u\n", rx.ctle);
        // %+d always shows the sign, so zero prints as +0 and a negative tap as, say, -4.
        std::printf("    RX Adapted value of DFE TAP1: %+d\n", rx.dfeTap1);
        std::printf("    RX Adapted value of DFE TAP2: %+d\n", rx.dfeTap2);
        std::printf("    RX Adapted value of DFE TAP3: %+d\n", rx.dfeTap3);
        std::printf("    RX Adapted value of DFE TAP4: %+d\n", rx.dfeTap4);
        // Each lane block ends with an empty line; the final printf adds one more after the last
        // lane.
        std::printf("    RX Adapted value of DFE TAP5: %+d\n\n", rx.dfeTap5);
    }
    std::printf("\n");
}
