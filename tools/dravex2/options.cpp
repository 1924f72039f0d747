// dravex2's options and help text.
#include <getopt.h>

#include <cstdio>

#include "dravex2.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// Only --help has a long form. Every other option is a letter in the short option string.
constexpr ToolOption OptionTable[] = {{"help", no_argument, 'h', nullptr}};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Reset KVC601 chip and make sure MAC and PHY firmware is loaded");
    std::printf("Usage: dravex2 [-d DEVICE] [-t TYPE] [-c CLX] [-f] [-a] [-p] [-i ITI] [-r]\n"
                "                  [-g] [-s] [-v]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    -c CLX     CLX file for boot from host.\n"
                "    -f         Request flashless boot.\n"
                "    -a         Request fast boot.\n"
                "    -p         Request to skip PHY reset.\n"
                "    -i ITI     Request loading Init-Time Instructions from host with ITI file.\n"
                "    -r         Do <Full Reset (0x3000)> instead of <Global Reset (0x3040)>.\n"
                "    -g         Do <Chip Reset (0x3080)> instead of <Global Reset (0x3040)>.\n"
                "    -s         Don't wait for PHY FW to start up.\n"
                "    -v         Verbose output.\n");
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    // The context is the ResetToolOptions pointer passed through by resetToolParseOptions.
    auto* options = static_cast<ResetToolOptions*>(context);
    switch (key) {
    case 'c':
        options->image = argument;
        break;
    case 'i':
        options->iti = argument;
        break;
    case 'f':
        options->flashless = true;
        break;
    case 'a':
        options->fastBoot = true;
        break;
    case 'p':
        options->skipPhyReset = true;
        break;
    case 'r':
        options->fullReset = true;
        break;
    case 'g':
        options->chipReset = true;
        break;
    case 's':
        options->noWait = true;
        break;
    case 'v':
        // Repeating -v still gives verbosity 2.
        options->verbosity = 2;
        break;
    default:
        // Any other key fails the parse with StatusCommandLine.
        return StatusCommandLine;
    }
    return StatusOk;
}

}  // namespace

ResetToolOptions resetToolDefaultOptions()
{
    // Field order matches the struct. The device name and family start from the library defaults,
    // and verbosity starts at 1.
    return {devDefaultName(), devDefaultFamily(), nullptr, nullptr, false, false, false, false, false, false, 1};
}

int resetToolParseOptions(int argc, char** argv, ResetToolOptions* options)
{
    // The "d:" and "t:" letters go to toolParseOptions along with pointers to the device and
    // family fields, which is why handleOption has no case for them. A leading "-" in the option
    // string is kept as given.
    return toolParseOptions(argc, argv, "-hd:c:faprgsvi:t:", OptionTable, OptionCount, printUsage, &options->device,
                            &options->family, handleOption, options);
}
