// fostrel2's options and help text.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "fostrel2.h"
#include "fwlog.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// -p takes its catalogue only as -p=YAML, so "-p" alone is a word of its own.
constexpr ToolOption OptionTable[] = {{"help", no_argument, 'h', nullptr}, {"p", optional_argument, 'p', nullptr}};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Read MAC firmware logs and save them to binary file / parse into text form");
    std::printf("Usage: fostrel2 [-d DEVICE | -f INPUTFILE] [-t TYPE] [-p[=YAML]] [-b BINFILE]\n"
                "                [-o TXTFILE] [-n]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp(12);
    std::printf("    -f INPUTFILE Binary file to parse logs from (implies -p option).\n"
                "    -p[=YAML]    Turn on live log parsing into text. If YAML is specified, use\n"
                "                 this yaml config file instead of default mdbgconstants.yaml.\n"
                "    -b BINFILE   Path to the binary output log file. Default: q5_trace.bin.\n"
                "    -o TXTFILE   Path to the text output log file. Default: stdout.\n"
                "    -n TIMEOUT   Timeout in seconds for capturing FW logs.\n"
                "                 Default: Press CTRL+C to exit loop.\n");
}

// Accepts a whole unsigned number in any C base: "30" and "0x1E" both give 30 and "030" gives 24.
// On refusal *seconds is left as it was.
bool parseTimeout(const char* text, uint32_t* seconds)
{
    // An empty word would pass the end check below with value 0, and strtoul would turn "-1" into
    // the largest unsigned long instead of failing.
    if (text[0] == '\0' || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    // Trailing text such as "10s" stops the parse short of the terminator, so the word is refused.
    if (*end != '\0') {
        return false;
    }
    *seconds = static_cast<uint32_t>(value);
    return true;
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    auto* options = static_cast<FwLogOptions*>(context);
    switch (key) {
    case 'f':
        options->input = argument;
        // -f switches decoding on with the default catalogue only when no -p came before it; a -p
        // after it still replaces the catalogue.
        if (options->catalogue == nullptr) {
            options->catalogue = FwLogDefaultCatalogue;
        }
        break;
    case 'p':
        // A null argument means -p was given bare, without "=YAML".
        options->catalogue = argument != nullptr ? argument : FwLogDefaultCatalogue;
        break;
    case 'b':
        options->binary = argument;
        break;
    case 'o':
        options->text = argument;
        break;
    case 'n':
        if (!parseTimeout(argument, &options->timeout)) {
            std::printf("Error: Failed to parse timeout - '%s'\n", argument);
            return StatusBadArgument;
        }
        break;
    default:
        // Any key the switch does not name is a bad command line.
        return StatusCommandLine;
    }
    return StatusOk;
}

}  // namespace

// Defaults in the struct's field order: no input and no catalogue (so no text decoding), binary
// log q5_trace.bin, text to standard output, and no time-out.
int fwLogParseOptions(int argc, char** argv, FwLogOptions* options)
{
    *options = {devDefaultName(), devDefaultFamily(), nullptr, nullptr, "q5_trace.bin", nullptr, 0};
    // The leading "-" makes getopt return each word that is not an option, in order, as code 1. -p
    // is not in this short list, only in OptionTable.
    return toolParseOptions(argc, argv, "-hd:f:b:o:n:t:", OptionTable, OptionCount, printUsage, &options->device,
                            &options->family, handleOption, options);
}
