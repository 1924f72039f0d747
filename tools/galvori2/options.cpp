// galvori2's options, their checks and the help text.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "galvori2.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"

namespace {

constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

const char* const FormatNames[] = {"list", "table", "mem", "mask", "structured"};

void printUsage()
{
    toolPrintUsageHeader("Read eFuse data from KVC601 chip");
    std::printf("Usage: galvori2 [-d DEVICE] [-t TYPE] [-s STARTDW] [-n NUMDW] [-f FORMAT]\n"
                "                  [-v MASK]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    -s STARTDW Number of eFuse dword to start reading from. Default: 0.\n"
                "    -n NUMDW   Maximum number of eFuse data dwords to read. Default: %d.\n"
                "    -f FORMAT  Format in which to output eFuse.\n"
                "               Choises: list, table, mem, mask, structured.\n"
                "               Default: table.\n"
                "    -v MASK    Verify eFuse data against provided .mask file.\n"
                "\n",
                static_cast<int>(EfuseDwords));
}

}  // namespace

GalvoriOptions galvoriDefaultOptions()
{
    return {devDefaultName(), devDefaultFamily(), 0, EfuseDwords, FormatTable, nullptr};
}

int galvoriParseOptions(int argc, char** argv, GalvoriOptions* options)
{
    option longOptions[OptionCount + 1];
    toolLongOptions(OptionTable, OptionCount, longOptions);
    int c;
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    while ((c = getopt_long_only(argc, argv, "-hd:s:n:f:v:t:", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'h':
            printUsage();
            return ToolHelpShown;
        case 'd':
            options->device = optarg;
            break;
        case 't':
            if (int status = toolParseFamily(optarg, &options->family); status != StatusOk) {
                return status;
            }
            break;
        case 's':
            if (int status = parseNumberOption(optarg, "start dword", &options->start); status != StatusOk) {
                return status;
            }
            if (options->start >= EfuseDwords) {
                std::printf("Error: Start dword exceeds number of eFuse dwords - %d\n", static_cast<int>(EfuseDwords));
                return StatusBadArgument;
            }
            break;
        case 'n':
            if (int status = parseNumberOption(optarg, "number of dwords", &options->count); status != StatusOk) {
                return status;
            }
            break;
        case 'f': {
            bool known = false;
            for (int i = FormatList; i <= FormatStructured; ++i) {
                if (std::strcmp(optarg, FormatNames[i]) == 0) {
                    options->format = static_cast<EfuseOutputFormat>(i);
                    known = true;
                }
            }
            if (!known) {
                std::printf("Error: Unrecognized format - %s\n", optarg);
                return StatusCommandLine;
            }
            break;
        }
        case 'v':
            options->maskPath = optarg;
            break;
        case 1:
            return toolRejectArgument(argv[0], optarg);
        default:
            return StatusCommandLine;   // getopt has said why
        }
    }
    // In 64 bits: a start and count whose sum passes 32 bits would otherwise wrap below the array's
    // end and keep a count that reads and prints far past it.
    if (uint64_t{options->start} + options->count > EfuseDwords) {
        options->count = EfuseDwords - options->start;
    }
    return StatusOk;
}
