// bektoril2's options and help text.
#include <getopt.h>

#include <cstdio>

#include "bektoril2.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// A key above every single-byte character, so this long-only option cannot clash with a short
// option's letter.
constexpr int OptionRelaxed = 256;

// Long options with their keys: --help shares 'h' with -h, and --relaxed has no short form.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
    {"relaxed", no_argument, OptionRelaxed, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

// Handed to the shared parser, which prints the help through it.
void printUsage()
{
    toolPrintUsageHeader("Verify burned to FLASH KVC601 .clx image");
    std::printf("Usage: bektoril2 [-d DEVICE] [-t TYPE] [--relaxed] [-m MASK]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    --relaxed  Allow relaxed signing and loading from the 2nd NCB.\n"
                "               Default: False.\n"
                "    -m MASK    eFuse .mask config file. If provided, public key will be\n"
                "               verified against hash in eFuse dwords 184-191 (32 bytes).\n");
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    // The context is the BektorilOptions that bektorilParseOptions passes along.
    auto* options = static_cast<BektorilOptions*>(context);
    switch (key) {
    case 'm':
        // The pointer into argv is kept, not copied; a repeated -m leaves the last path.
        options->maskPath = argument;
        break;
    case OptionRelaxed:
        options->relaxed = true;
        break;
    default:
        // Any key not handled here refuses the command line.
        return StatusCommandLine;
    }
    return StatusOk;
}

}  // namespace

BektorilOptions bektorilDefaultOptions()
{
    // A default run checks no public key and refuses relaxed signing.
    return {devDefaultName(), devDefaultFamily(), nullptr, false};
}

// The shared parser fills device and family through the two pointers and hands every other option
// to handleOption.
int bektorilParseOptions(int argc, char** argv, BektorilOptions* options)
{
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    return toolParseOptions(argc, argv, "-hd:m:t:", OptionTable, OptionCount, printUsage, &options->device,
                            &options->family, handleOption, options);
}
