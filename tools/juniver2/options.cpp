// juniver2's command line: -i, -u, -h/--help, INPUT and OUTPUT.
#include "options.h"

#include <getopt.h>

#include <cstdio>

#include "kv/status.h"
#include "kv/tool.h"

namespace {

constexpr int OptionHelp = 'h';
constexpr int NonOption = 1;   // what getopt returns for a word when the option string starts with '-'

// Only help has a long name, and -i and -u are short only. getopt_long_only also accepts -help.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, OptionHelp, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Display and modify contents of KVC601 .clx image");
    std::puts("Usage: juniver2 [-i] [-u] INPUT [OUTPUT]\n"
              "\n"
              "Options:\n"
              "\n"
              "    -h, --help Display help message.\n"
              "\n"
              "    -i         Display information about provided image.\n"
              "    -u         Update SHA256 hash for NCB, Security Descriptor, Customization\n"
              "               Block, MAC FW, PHY FW, PCIe Serdes, KR Serdes.\n"
              "    INPUT      Input .clx file.\n"
              "    OUTPUT     Output .clx file. Default: INPUT.");
}

}  // namespace

int juniver2ParseOptions(int argc, char** argv, Juniver2Options* options)
{
    // One extra entry is reserved for the all-zero end marker that getopt_long_only requires.
    option longOptions[OptionCount + 1];
    toolLongOptions(OptionTable, OptionCount, longOptions);
    int c;
    // The leading '-' returns words in order as NonOption, so INPUT and OUTPUT may come before,
    // between or after the options.
    while ((c = getopt_long_only(argc, argv, "-hiu", longOptions, nullptr)) != -1) {
        switch (c) {
        case OptionHelp:
            // Help returns at once, so later words are not read and nothing runs.
            printUsage();
            return ToolHelpShown;
        // Both -i and -u may be given, and run then only displays the image.
        case 'i':
            options->display = true;
            break;
        case 'u':
            options->update = true;
            break;
        case NonOption:
            if (options->input == nullptr) {
                options->input = optarg;
            } else if (options->output == nullptr) {
                options->output = optarg;
            } else {
                // A third word is refused with a message and an error status.
                return toolRejectArgument(argv[0], optarg);
            }
            break;
        default:
            return StatusCommandLine;   // getopt has said why
        }
    }
    return StatusOk;
}
