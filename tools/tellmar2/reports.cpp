// tellmar2's counter and statistics reports, in their fixed order, and the RPF action resolver table.
#include <cstdio>

#include "kv/fwshared.h"
#include "kv/phy_info.h"
#include "kv/stats.h"
#include "kv/status.h"
#include "tellmar2.h"

namespace {

constexpr uint32_t ResolverBase = 0x14000;
// Entry i is read at ResolverBase + 16 * i, so the 128 entries span 2048 bytes.
constexpr int ResolverEntries = 128;

// Indexed by the 3-bit action field of an entry's control word (bits 7 to 9), so all eight field
// values have a name.
const char* const ActionNames[] = {"Discard",     "Host",      "Management", "Host&Mgmt",
                                   "Wake-on-LAN", "Reserved5", "Reserved6",  "Reserved7"};

// Assembles dword number index of a byte array least significant byte first, whatever the host's
// byte order; bytes 78 56 34 12 give 0x12345678.
uint32_t dwordAt(const uint8_t* bytes, int index)
{
    const uint8_t* p = bytes + 4 * index;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void infoPrintRpfResolver(DeviceHandle* handle)
{
    std::printf("RPF Action Resolver table:\n");
    std::printf("           Tag       Mask Index RSS      Action\n");
    for (int i = 0; i < ResolverEntries; ++i) {
        uint8_t entry[16] = {};
        // Each 16-byte entry is read whole: bytes 0-3 print as the tag, bytes 4-7 as the mask, and
        // bytes 8-9 hold the control word, low byte first.
        macMemRead(handle, ResolverBase + 16 * static_cast<uint32_t>(i), sizeof entry, entry);
        const unsigned control = static_cast<unsigned>(entry[8] | entry[9] << 8);
        // Bit 0 of the control word gates the row: entries with it clear are not printed at all.
        if ((control & 1u) == 0) {
            continue;
        }
        // Bits 1-5 print as the index, bit 6 as '+' or '-' under RSS, and bits 7-9 pick the action
        // name; control 0x0183 prints index 1, '-', Host&Mgmt.
        std::printf("%3d 0x%08X 0x%08X    %2u   %c %s\n", i, dwordAt(entry, 0), dwordAt(entry, 1), (control >> 1) & 0x1Fu,
                    (control & 0x40u) != 0 ? '+' : '-', ActionNames[(control >> 7) & 7u]);
    }
}

int runReports(DeviceHandle* handle, unsigned reports, bool phyFound)
{
    int status;
    // Reports run in bit order, not command-line order. Only the MSM, PHY, firmware config and
    // Mini SIF steps can return early with their status, skipping every later report.
    if (reports & ReportMsm) {
        MsmCounters msm = {};
        status = statGatherMsm(handle, &msm);
        if (status != StatusOk) {
            return status;
        }
        statPrintMsm(&msm);
    }
    // Without a found PHY this report is skipped with no message here, since run() has already
    // printed that the PHY is not found.
    if ((reports & ReportPhy) && phyFound) {
        PhyCounters phy = {};
        status = phyCountersRead(handle, &phy);
        if (status != StatusOk) {
            std::printf("Error: Failed to get PHY counters\n");
            return status;
        }
        statPrintPhy(&phy);
    }
    // Both DMA sides are gathered before either is printed, and a blank line separates the TDM and
    // RDM tables.
    if (reports & ReportDma) {
        TdmCounters tdm = {};
        RdmCounters rdm = {};
        statGatherTdm(handle, &tdm);
        statGatherRdm(handle, &rdm);
        statPrintTdmStdout(&tdm);
        std::printf("\n");
        statPrintRdmStdout(&rdm);
    }
    if (reports & ReportTpo) {
        TpoCounters tpo = {};
        statGatherTpo(handle, &tpo);
        statPrintTpo(&tpo);
    }
    if (reports & ReportRpfCounters) {
        RpfCounters rpf = {};
        statGatherRpf(handle, &rpf);
        statPrintRpf(&rpf);
    }
    if (reports & ReportRpfResolver) {
        infoPrintRpfResolver(handle);
    }
    if (reports & ReportMac) {
        MacCounters mac = {};
        statGatherMac(handle, &mac);
        statPrintMac(&mac);
    }
    // Request, statistics and SNR margins come from one read and are printed together.
    if (reports & ReportFwDriver) {
        FwDriverRequest request = {};
        FwStatistics statistics = {};
        FwSnrMargins margins = {};
        fwStatsRead(handle, &request, &statistics, &margins);
        fwPrintStatistics(&request, &statistics, &margins);
    }
    if (reports & ReportFwConfig) {
        FwConfig config = {};
        status = fwConfigRead(handle, &config);
        if (status != StatusOk) {
            return status;
        }
        fwPrintConfig(&config);
    }
    if (reports & ReportSerdes) {
        PcieEqStatus equalization = {};
        SerdesStatus serdes = {};
        statGatherPcieEq(handle, &equalization);
        statGatherSerdes(handle, &serdes);
        statPrintSerdes(&serdes);
    }
    if (reports & ReportMiniSif) {
        MiniSifCounters sif = {};
        status = phyMiniSifRead(handle, &sif);
        if (status != StatusOk) {
            return status;
        }
        statPrintMiniSif(&sif);
    }
    if (reports & ReportNcsi) {
        NcsiCounters ncsi = {};
        statGatherNcsi(handle, &ncsi);
        statPrintNcsi(&ncsi);
    }
    return StatusOk;
}
