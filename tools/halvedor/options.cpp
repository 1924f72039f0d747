// halvedor's command line: -h, -d, -t, --phy_id and -f, handled in the order given.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "halvedor.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// A code above every character value, so the answer getopt_long gives for --phy_id can never be
// mistaken for a short option letter.
constexpr int OptionPhyId = 256;
constexpr uint32_t LastPhyAddress = 127;   // the handle keeps a 7-bit PHY address

void printUsage()
{
    toolPrintUsageHeader("Read PHY debug buffer to file through MDIO from KV PCI NIC");
    std::printf("Usage: halvedor -d DEVICE [-t TYPE] [--phy_id PHY_ID] [-f OUTPUT_FILE]\n"
                "\n"
                "Options:\n"
                "\n"
                "    -h, --help      Display help message.\n"
                "\n"
                "    -d DEVICE       Device name from lorkest tool.\n"
                "                    You can use shortcuts to access the first device\n"
                "                    in a family: PCI, J3, BB, TCP, DIAG.\n"
                "                    Default: PCI.\n"
                "    -t TYPE         Device type. By default program tries to detect device\n"
                "                    type by analyzing DEVICE name.\n"
                "                    You can specify one of the following: PCI, J3, BB, TCP, DIAG.\n"
                "    --phy_id PHY_ID PHY device ID. By default the program will try to detect\n"
                "                    it automatically.\n"
                "    -f OUTPUT_FILE  File to write log to. Default: 'phy_dbg_buffer.bin'.\n");
}

// No sign, nothing after the number, base detection; the low 32 bits with bit 31 set mean "none
// given". A PHY address the handle cannot hold is refused rather than cut to another PHY's.
int parsePhyId(const char* text, int32_t* phyId)
{
    char* end = nullptr;
    // A leading '-' is refused before strtoul can read a sign; end then stays null, but the first
    // test of the condition below is true and stops the check before *end is read.
    const unsigned long number = text[0] == '-' ? 0 : std::strtoul(text, &end, 0);
    const auto low = static_cast<uint32_t>(number);
    // Example: "0x80" gives 128, which is at most 0x7FFFFFFF and above 127, so it is refused;
    // "12abc" stops at 'a', so end is not at the terminator; an empty text leaves end at its
    // terminator and is taken as 0.
    if (text[0] == '-' || *end != '\0' || (low <= 0x7FFFFFFFu && low > LastPhyAddress)) {
        std::printf("Error: Failed to parse PHY ID - '%s'\n", text);
        return PhyIdRefused;
    }
    *phyId = low > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(low);
    return StatusOk;
}

}  // namespace

HalvedorOptions halvedorDefaultOptions() { return {"PCI", Auto, -1, "phy_dbg_buffer.bin"}; }

int halvedorParseOptions(int argc, char** argv, HalvedorOptions* options)
{
    // getopt_long needs the all-null entry to find the end of the table.
    static const option LongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"phy_id", required_argument, nullptr, OptionPhyId},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    // With the leading '-', each word that is not an option comes back as code 1 with optarg set,
    // so extra words are caught in order; -1 means every argument has been seen.
    while ((c = getopt_long(argc, argv, "-hd:t:f:", LongOptions, nullptr)) != -1) {
        switch (c) {
        case 'h':
            printUsage();
            // Help ends parsing at once, so options after -h are never checked.
            return ToolHelpShown;
        case 'd':
            options->device = optarg;
            break;
        case 't': {
            const DeviceFamily family = devFamilyFromKeyword(optarg);
            // devFamilyFromKeyword answers Auto for a word it does not know, so -t cannot ask for
            // Auto itself.
            if (family == Auto) {
                std::printf("Error: Unrecognized device type - '%s'\n", optarg);
                return StatusCommandLine;
            }
            options->family = family;
            break;
        }
        case 'f':
            options->outputPath = optarg;
            break;
        case OptionPhyId:
            // A refused PHY id returns PhyIdRefused (64), which main passes on as the exit status.
            if (int status = parsePhyId(optarg, &options->phyId); status != StatusOk) {
                return status;
            }
            break;
        case 1:
            std::printf("Error: Got an extra argument '%s'\n", optarg);
            return StatusCommandLine;
        default:
            // This covers an unknown option and a missing argument.
            return StatusCommandLine;   // getopt has said what it did not accept
        }
    }
    return StatusOk;
}
