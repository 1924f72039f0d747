// tellmar2: prints information about a KVC601 chip and its running firmware.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "kv/device.h"
#include "kv/phy.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "tellmar2.h"

namespace {

constexpr int OptionHelp = 'h';
constexpr int OptionReportBase = 0x100;   // a counter option's key is OptionReportBase + its report's bit
constexpr int ReportBitCount = 12;
static_assert(ReportNcsi == 1u << (ReportBitCount - 1), "one key per report bit");

// One table drives parsing and the counter lines of the help text; the order of the reports themselves
// is fixed by their bits.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, OptionHelp, nullptr},
    {"msm", no_argument, OptionReportBase + 0, "Print MSM counters."},
    {"phy", no_argument, OptionReportBase + 1, "Print PHY counters."},
    {"dma", no_argument, OptionReportBase + 2, "Print TDM and RDM counters."},
    {"tpo", no_argument, OptionReportBase + 3, "Print TPO counters."},
    {"rpf_cnt", no_argument, OptionReportBase + 4, "Print RPF counters."},
    {"rpf_res", no_argument, OptionReportBase + 5, "Print RPF Action Resolver table."},
    {"mac", no_argument, OptionReportBase + 6, "Print additional MAC counters (TKL/RKL, TSI/RSI)."},
    {"fw_drv", no_argument, OptionReportBase + 7, "Print firmware statistics and capabilities."},
    {"fw_cfg", no_argument, OptionReportBase + 8, "Print firmware config (MAC BDP)."},
    {"snps", no_argument, OptionReportBase + 9, "Print PCIe SerDes statistics."},
    {"minisif", no_argument, OptionReportBase + 10, "Print PHY Mini SIF counters (Belmora Bx only)."},
    {"ncsi", no_argument, OptionReportBase + 11, "Print NCSI counters."},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];
const ToolOption* const ReportOptionTable = OptionTable + 1;
constexpr size_t ReportOptionCount = OptionCount - 1;


struct Options {
    const char* device;
    DeviceFamily family;
    bool phyOnly;
    unsigned reports;
};

void printUsage() { infoPrintUsage(ReportOptionTable, ReportOptionCount); }

// -p and the report options.
int handleOption(int key, const char* /*argument*/, void* context)
{
    auto* options = static_cast<Options*>(context);
    if (key == 'p') {
        options->phyOnly = true;
        return StatusOk;
    }
    if (key >= OptionReportBase && key < OptionReportBase + ReportBitCount) {
        options->reports |= 1u << (key - OptionReportBase);
        return StatusOk;
    }
    return StatusCommandLine;
}

// 0 to run, ToolHelpShown when help was shown, else the exit status of a bad command line. Without a
// leading "-" in the short options, a word is refused only after every option has been read.
int parseOptions(int argc, char** argv, Options* options)
{
    return toolParseOptions(argc, argv, "hd:t:p", OptionTable, OptionCount, printUsage, &options->device,
                            &options->family, handleOption, options);
}

int run(const Options& options)
{
    DeviceHandle handle;
    int status = toolOpenDevice(options.device, options.family, &handle);
    if (status != StatusOk) {
        return status;
    }
    infoPrintChipInfo(&handle);

    bool phyFound = false;
    if (options.phyOnly) {
        phyFound = phyProbe(&handle) == StatusOk;
        if (phyFound) {
            infoPrintPhyFwInfo(&handle);
            devClose(&handle);
            return StatusOk;
        }
        std::printf("PHY is not found or under reset/startup\n");
    } else if ((options.reports & ReportPhy) != 0 || options.reports == 0) {
        phyFound = phyProbe(&handle) == StatusOk;
        if (!phyFound) {
            std::printf("PHY is not found or under reset/startup\n");
        }
    }

    if (options.reports == 0) {
        infoPrintMacFwVersions(&handle);
        if (phyFound) {
            infoPrintPhyFwInfo(&handle);
        }
        infoPrintPciInfo(&handle);
        devClose(&handle);
        return StatusOk;
    }
    status = runReports(&handle, options.reports, phyFound);
    devClose(&handle);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("tellmar2");
    Options options = {devDefaultName(), devDefaultFamily(), false, 0};
    int status = parseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    return run(options);
}
