// yarrowin2's options, their checks and the help text.
#include <getopt.h>

#include <cstdio>

#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"
#include "yarrowin2.h"

namespace {

// Long-only option keys start at 256, so they cannot clash with a single-character key such as 'h'
// or 'o'.
constexpr int OptionLane = 256;
constexpr int OptionStatLength = 257;
// This sentinel tells a missing --lane apart from lane 0, which is a valid lane.
constexpr uint32_t LaneNotGiven = 0xFFFFFFFF;

// Only the long options are listed here. The short -h, -d, -o and -t are given by the option
// string passed to toolParseOptions.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
    {"lane", required_argument, OptionLane, nullptr},
    {"stat_len", required_argument, OptionStatLength, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Collect Synopsys SerDes eye diagram and store raw data in JSON file.\n"
                         "Script vellicor.py should be used to parse the output data.");
    std::printf("Usage: yarrowin2 [-d DEVICE] [-t TYPE] [-o FILE] --lane {0, 1, 2, 3}\n"
                "                  [--stat_len [1-32768]]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    -o FILE    Name of output JSON file. If not provided, data will be\n"
                "               printed to stdout.\n"
                "    --lane {0, 1, 2, 3}\n"
                "               Lane to be measured.\n"
                "    --stat_len [1-32768]\n"
                "               Number of samples for stats collection (maximum: 32768).\n"
                "               Default: 2048.\n");
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    // The context is the EyeToolOptions that eyeToolParseOptions hands to toolParseOptions. For -o
    // the argv pointer is stored, not a copy.
    auto* options = static_cast<EyeToolOptions*>(context);
    switch (key) {
    case 'o':
        options->output = argument;
        break;
    case OptionLane:
        if (parseUnsignedOption(argument, &options->lane) != StatusOk) {
            std::printf("Error: Failed to parse lane number - '%s'\n", argument);
            return StatusBadArgument;
        }
        break;
    case OptionStatLength:
        if (parseUnsignedOption(argument, &options->statLength) != StatusOk) {
            std::printf("Error: Failed to parse stat length - '%s'\n", argument);
            return StatusBadArgument;
        }
        break;
    // Any key this handler does not know is reported as a command-line error.
    default:
        return StatusCommandLine;
    }
    return StatusOk;
}

}  // namespace

// The defaults are standard output, a lane marked as not given, and 2048 samples.
EyeToolOptions eyeToolDefaultOptions() { return {devDefaultName(), devDefaultFamily(), nullptr, LaneNotGiven, 2048}; }

int eyeToolParseOptions(int argc, char** argv, EyeToolOptions* options)
{
    if (int status = toolParseOptions(argc, argv, "-hd:o:t:", OptionTable, OptionCount, printUsage,
                                      &options->device, &options->family, handleOption, options);
        status != StatusOk) {
        return status;
    }
    // The checks run only after every option was parsed, so their order on the command line does
    // not matter. A lane is required, and a missing one is reported before the range check.
    if (options->lane == LaneNotGiven) {
        std::printf("Error: --lane is not provided\n");
        return StatusCommandLine;
    }
    if (options->lane > 3) {
        std::printf("Error: Valid choices for --lane are 0, 1, 2, 3\n");
        return StatusInvalidChoice;
    }
    // Accepts 1 through 32768 samples: 0 or 40000 is rejected, while the default 2048 passes.
    if (options->statLength < 1 || options->statLength > 32768) {
        std::printf("Error: Valid choices for --stat_len are [1-32768]\n");
        return StatusInvalidChoice;
    }
    return StatusOk;
}
