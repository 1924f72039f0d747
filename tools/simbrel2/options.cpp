// simbrel2's options and help text.
#include <getopt.h>

#include <cstdint>
#include <cstdio>

#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"
#include "simbrel2.h"

namespace {

constexpr int OptionControl = 256;
constexpr int OptionData = 257;
constexpr int OptionDebug = 258;

constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},      {"ctrl", required_argument, OptionControl, nullptr},
    {"data", required_argument, OptionData, nullptr}, {"size", required_argument, 's', nullptr},
    {"enable", required_argument, 'e', nullptr}, {"inc", required_argument, 'i', nullptr},
    {"debug", no_argument, OptionDebug, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Read debug MUX registers");
    std::printf("Usage: simbrel2 [-d DEVICE] [-t TYPE] [--ctrl CTRL_REG] [--data DATA_REG] [-s|--size SIZE] "
                "[-e|--enable FLAG] [-i|--inc STEP]\n"
                "\n"
                "Options:\n"
                "\n"
                "    -h, --help       Display help message.\n"
                "\n"
                "    -d DEVICE        Device name from lorkest tool.\n"
                "                     You can use shortcuts to access the first device\n"
                "                     in a family: PCI, J3, DIAG.\n"
                "    -t TYPE          Device type. By default program tries to detect device\n"
                "                     type by analyzing DEVICE name.\n"
                "                     You can specify one of the following: PCI, J3, DIAG.\n"
                "\n"
                "    --ctrl CTRL_REG  Control MUX register address.\n"
                "    --data DATA_REG  Data MUX register address (default: CTRL_REG + 0x4).\n"
                "\n"
                "    -s|--size SIZE   Numbers of read values (default: 0x100).\n"
                "    -e|--enable FLAG Enable flag (default: 0x100).\n"
                "    -i|--inc STEP    Step of address increment (default: 1).\n"
                "\n"
                "    --debug          Print debug info for the whole DMA engine.\n");
}

}  // namespace

int simbrelParseOptions(int argc, char** argv, SimbrelOptions* options)
{
    option longOptions[OptionCount + 1];
    toolLongOptions(OptionTable, OptionCount, longOptions);
    const char* stepText = nullptr;
    int c;
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    while ((c = getopt_long_only(argc, argv, "-hd:s:e:i:t:", longOptions, nullptr)) != -1) {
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
        case OptionControl:
            if (int status = parseNumberOption(optarg, "MUX ctrl register", &options->control); status != StatusOk) {
                return status;
            }
            break;
        case OptionData:
            if (int status = parseNumberOption(optarg, "MUX data register", &options->data); status != StatusOk) {
                return status;
            }
            break;
        case 's':
            if (int status = parseNumberOption(optarg, "size", &options->size); status != StatusOk) {
                return status;
            }
            options->sizeText = optarg;
            break;
        case 'e':
            if (int status = parseNumberOption(optarg, "enable flag", &options->enable); status != StatusOk) {
                return status;
            }
            break;
        case 'i':
            if (int status = parseNumberOption(optarg, "increment step", &options->step); status != StatusOk) {
                return status;
            }
            stepText = optarg;
            break;
        case OptionDebug:
            options->debug = true;
            break;
        case 1:
            return toolRejectArgument(argv[0], optarg);
        default:
            std::printf("Unknown case in parser!\n");
            return StatusCommandLine;
        }
    }
    // A step of 0 never reaches the size, and a size whose last index + step passes 32 bits would
    // wrap the index back below it: both would dump for ever.
    if (options->step == 0) {
        std::printf("Error: Failed to parse increment step - '%s'\n", stepText);
        return StatusBadArgument;
    }
    const char* sizeText = options->sizeText != nullptr ? options->sizeText : "0x100";
    const uint64_t entries = (static_cast<uint64_t>(options->size) + options->step - 1) / options->step;
    if (entries * options->step > 0xFFFFFFFFull) {
        std::printf("Error: Failed to parse size - '%s'\n", sizeText);
        return StatusBadArgument;
    }
    return StatusOk;
}

SimbrelOptions simbrelDefaultOptions()
{
    return {devDefaultName(), devDefaultFamily(), 0, 0, 0x100, 0x100, 1, false, nullptr};
}
