// tellmar2: prints information about a KVC601 chip and its running firmware.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "kv/device.h"
#include "kv/phy.h"
#include "kv/status.h"
#include "kv/version.h"
#include "tellmar2.h"

namespace {

constexpr int OptionHelp = 'h';
constexpr int OptionReportBase = 0x100;   // long-only options carry OptionReportBase + their bit index

struct ReportOption {
    const char* name;
    Report report;
};

// One table drives parsing; the order of the reports themselves is fixed by their bits.
constexpr ReportOption ReportOptions[] = {
    {"msm", ReportMsm},         {"phy", ReportPhy},       {"dma", ReportDma},
    {"tpo", ReportTpo},         {"rpf_cnt", ReportRpfCounters}, {"rpf_res", ReportRpfResolver},
    {"mac", ReportMac},         {"fw_drv", ReportFwDriver},     {"fw_cfg", ReportFwConfig},
    {"snps", ReportSerdes},     {"minisif", ReportMiniSif},     {"ncsi", ReportNcsi},
};
constexpr size_t ReportOptionCount = sizeof ReportOptions / sizeof ReportOptions[0];

struct Options {
    const char* device;
    DeviceFamily family;
    bool phyOnly;
    unsigned reports;
};

// 0 to run, -1 when help was shown, else the exit status of a bad command line.
int parseOptions(int argc, char** argv, Options* options)
{
    option longOptions[ReportOptionCount + 2] = {};
    longOptions[0] = {"help", no_argument, nullptr, OptionHelp};
    for (size_t i = 0; i < ReportOptionCount; ++i) {
        longOptions[i + 1] = {ReportOptions[i].name, no_argument, nullptr, OptionReportBase + static_cast<int>(i)};
    }
    int c;
    while ((c = getopt_long_only(argc, argv, "hd:t:p", longOptions, nullptr)) != -1) {
        switch (c) {
        case OptionHelp:
            infoPrintUsage();
            return -1;
        case 'd':
            options->device = optarg;
            break;
        case 't':
            options->family = devFamilyFromKeyword(optarg);
            if (options->family == Auto) {
                std::printf("Error: Unrecognized HW Interface type - '%s'\n", optarg);
                return StatusCommandLine;
            }
            break;
        case 'p':
            options->phyOnly = true;
            break;
        default:
            if (c >= OptionReportBase && c < OptionReportBase + static_cast<int>(ReportOptionCount)) {
                options->reports |= ReportOptions[c - OptionReportBase].report;
                break;
            }
            return StatusCommandLine;   // getopt has said why
        }
    }
    if (optind < argc) {
        std::printf("%s: unrecognized argument '%s'\n", argv[0], argv[optind]);
        return StatusCommandLine;
    }
    return StatusOk;
}

int run(const Options& options)
{
    DeviceHandle handle;
    int status = devOpen(options.device, options.family, &handle);
    if (status != StatusOk) {
        devClose(&handle);   // releases what a failed first open left behind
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
    std::printf("%s %s\n\n", "tellmar2", kvReleaseVersion());
    Options options = {devDefaultName(), devDefaultFamily(), false, 0};
    int status = parseOptions(argc, argv, &options);
    if (status == -1) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    return run(options);
}
