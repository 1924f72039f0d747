// simbrel2's options and help text.
#include <getopt.h>

#include <cstdint>
#include <cstdio>

#include "kv/status.h"
#include "kv/tool.h"
#include "regtools/option_number.h"
#include "simbrel2.h"

namespace {

// Keys above 255 cannot clash with a short option letter, so these long-only options get their own
// codes.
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
                "\n");
    toolPrintDeviceHelp(16);
    std::printf("\n"
                "    --ctrl CTRL_REG  Control MUX register address.\n"
                "    --data DATA_REG  Data MUX register address (default: CTRL_REG + 0x4).\n"
                "\n"
                "    -s|--size SIZE   Numbers of read values (default: 0x100).\n"
                "    -e|--enable FLAG Enable flag (default: 0x100).\n"
                "    -i|--inc STEP    Step of address increment (default: 1).\n"
                "\n"
                "    --debug          Print debug info for the whole DMA engine.\n");
}

// The tool's own options, and what the option parser refused.
int handleOption(int key, const char* argument, void* context)
{
    // -d and -t never arrive here, because the parser stores them through the device and family
    // pointers.
    auto* options = static_cast<SimbrelOptions*>(context);
    switch (key) {
    case OptionControl:
        return parseNumberOption(argument, "MUX ctrl register", &options->control);
    case OptionData:
        return parseNumberOption(argument, "MUX data register", &options->data);
    case 's':
        // The text is kept before it is parsed so that simbrelParseOptions can quote it if it
        // refuses the value later.
        options->sizeText = argument;
        return parseNumberOption(argument, "size", &options->size);
    case 'e':
        return parseNumberOption(argument, "enable flag", &options->enable);
    case 'i':
        options->stepText = argument;
        return parseNumberOption(argument, "increment step", &options->step);
    case OptionDebug:
        options->debug = true;
        return StatusOk;
    default:
        std::printf("Unknown case in parser!\n");
        return StatusCommandLine;
    }
}

}  // namespace

int simbrelParseOptions(int argc, char** argv, SimbrelOptions* options)
{
    ToolParseRules rules;
    rules.refusedToHandler = true;
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    if (int status = toolParseOptionsWith(argc, argv, "-hd:s:e:i:t:", OptionTable, OptionCount, printUsage,
                                          &options->device, &options->family, handleOption, options, rules);
        status != StatusOk) {
        return status;
    }
    // A step of 0 never reaches the size, and a size whose last index + step passes 32 bits would
    // wrap the index back below it: both would dump for ever.
    if (options->step == 0) {
        std::printf("Error: Failed to parse increment step - '%s'\n", options->stepText);
        return StatusBadArgument;
    }
    // When -s was not given, the message quotes the text of the default size.
    const char* sizeText = options->sizeText != nullptr ? options->sizeText : "0x100";
    // entries is the ceiling of size / step, and entries * step is where the index lands after the
    // last entry. Size 0x100 with step 3 gives 86 entries and 258, which is accepted. Size
    // 0xFFFFFFF0 with step 0x20 gives 0x8000000 entries and 0x100000000, which is refused.
    const uint64_t entries = (static_cast<uint64_t>(options->size) + options->step - 1) / options->step;
    if (entries * options->step > 0xFFFFFFFFull) {
        std::printf("Error: Failed to parse size - '%s'\n", sizeText);
        return StatusBadArgument;
    }
    return StatusOk;
}

SimbrelOptions simbrelDefaultOptions()
{
    // The fields follow SimbrelOptions in order: control 0 (no mux dump), data at control + 4,
    // size 0x100, enable 0x100, step 1, no --debug, and no texts, matching the help text.
    return {devDefaultName(), devDefaultFamily(), 0, 0, 0x100, 0x100, 1, false, nullptr, nullptr};
}
