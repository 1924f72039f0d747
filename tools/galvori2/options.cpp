// galvori2's options, their checks and the help text.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "galvori2.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"

namespace {

// Only --help is a long option; the rest are single letters in the option string.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

// Indexed by EfuseOutputFormat: the names follow the enum's order, which the -f loop relies on.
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
    // The default count printed is the whole array, matching galvoriDefaultOptions.
    std::printf("    -s STARTDW Number of eFuse dword to start reading from. Default: 0.\n"
                "    -n NUMDW   Maximum number of eFuse data dwords to read. Default: %d.\n"
                "    -f FORMAT  Format in which to output eFuse.\n"
                "               Choises: list, table, mem, mask, structured.\n"
                "               Default: table.\n"
                "    -v MASK    Verify eFuse data against provided .mask file.\n"
                "\n",
                static_cast<int>(EfuseDwords));
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    auto* options = static_cast<GalvoriOptions*>(context);
    switch (key) {
    case 's':
        if (int status = parseNumberOption(argument, "start dword", &options->start); status != StatusOk) {
            return status;
        }
        // Rejected here so that the later clamp, EfuseDwords - start, cannot wrap below zero.
        if (options->start >= EfuseDwords) {
            std::printf("Error: Start dword exceeds number of eFuse dwords - %d\n", static_cast<int>(EfuseDwords));
            return StatusBadArgument;
        }
        return StatusOk;
    case 'n':
        // The count is not bounded here: -n may come before -s, so galvoriParseOptions clamps it
        // once both are known.
        return parseNumberOption(argument, "number of dwords", &options->count);
    case 'f':
        for (int i = FormatList; i <= FormatStructured; ++i) {
            // The match is exact and case-sensitive, so "Table" or "tab" is refused.
            if (std::strcmp(argument, FormatNames[i]) == 0) {
                options->format = static_cast<EfuseOutputFormat>(i);
                return StatusOk;
            }
        }
        std::printf("Error: Unrecognized format - %s\n", argument);
        return StatusCommandLine;
    case 'v':
        options->maskPath = argument;
        return StatusOk;
    // Any other key is a bad command line.
    default:
        return StatusCommandLine;
    }
}

}  // namespace

GalvoriOptions galvoriDefaultOptions()
{
    // Defaults to the whole array from dword 0, in table format, printing rather than verifying.
    return {devDefaultName(), devDefaultFamily(), 0, EfuseDwords, FormatTable, nullptr};
}

int galvoriParseOptions(int argc, char** argv, GalvoriOptions* options)
{
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    if (int status = toolParseOptions(argc, argv, "-hd:s:n:f:v:t:", OptionTable, OptionCount, printUsage,
                                      &options->device, &options->family, handleOption, options);
        status != StatusOk) {
        // A help request or a bad option returns before the clamp, so count stays as parsed.
        return status;
    }
    // In 64 bits: a start and count whose sum passes 32 bits would otherwise wrap below the array's
    // end and keep a count that reads and prints far past it.
    if (uint64_t{options->start} + options->count > EfuseDwords) {
        // Example: start = EfuseDwords - 4 with the default count EfuseDwords gives a count of 4,
        // the dwords up to the array's end. A count of 0 stays 0.
        options->count = EfuseDwords - options->start;
    }
    return StatusOk;
}
