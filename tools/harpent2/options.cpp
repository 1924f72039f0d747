// harpent2's options, its configuration files and the help text.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harpent2.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// Only --help is listed here, mapped to 'h'; the short options come from the option string.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
};
// Derived from the array's size, so it is 1 and follows any entry added to the table.
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Burn eFuse data on KVC601 chip");
    std::printf("Usage: harpent2 [-d DEVICE] [-t TYPE] [-e WORD] [-n] [-s] CONFIG [CONFIG ...]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp();
    std::printf("    -e WORD    Force ECC correction word to be put into this position.\n"
                "               Correct values are: 0, 1, 2, 3. 0 starting at LSW of dword 28.\n"
                "               Default: first empty ECC word will be selected.\n"
                "    -n         Don't calculate ECC correction word for eFuse dwords 0-31 and\n"
                "               burn eFuse data as is.\n"
                "    -s         Skip burning and proceed to verification.\n"
                "    CONFIG     eFuse *.mem config files or single *.mask file.\n");
}

bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes before the subtraction, so the pointer stays inside text; "a.mem" (5)
    // against ".mem" (4) compares text + 1, and a name that is just ".mem" matches as well.
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// A CONFIG word: ".mem" files merge into the wanted entries (the parser refuses a dword given
// twice), a ".mask" file fills them alone.
int configFile(const char* path, HarpentOptions* options)
{
    const bool mem = endsWith(path, ".mem");
    if (!mem && !endsWith(path, ".mask")) {
        std::printf("Error: Unrecognized file format - '%s'\n", path);
        return StatusCommandLine;
    }
    // Checked in this order: the format, then mixing, then a second mask. Example: "a.mem b.mask"
    // fails on the second word, because memGiven is already true.
    if (mem ? options->maskGiven : options->memGiven) {
        std::printf("Error: .mem and .mask files can't be provided at the same time\n");
        return StatusCommandLine;
    }
    if (!mem && options->maskGiven) {
        std::printf("Error: Only one .mask file can be provided\n");
        return StatusCommandLine;
    }
    if (mem) {
        // The flag is set before parsing, so a .mask word after a failed .mem parse would still
        // count as mixing, although the failed status already ends the parse.
        options->memGiven = true;
        return efuseMemFileParse(path, options->wanted);
    }
    options->maskGiven = true;
    return efuseMaskFileParse(path, options->wanted);
}

int eccWord(const char* text, int32_t* slot)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    // An empty text is refused outright, because strtol would leave end at the terminator. Base 0
    // takes "0x2" as 2.
    if (text[0] == '\0' || *end != '\0') {
        std::printf("Error: Failed to parse ECC word - '%s'\n", text);
        return StatusBadArgument;
    }
    // A value too large for long comes back clamped and is still caught by this range test.
    if (value < 0 || value > 3) {
        std::printf("Error: ECC word should be one of 0, 1, 2 or 3.\n");
        return StatusBadArgument;
    }
    *slot = static_cast<int32_t>(value);
    return StatusOk;
}

// The tool's own options and its CONFIG words.
int handleOption(int key, const char* argument, void* context)
{
    auto* options = static_cast<HarpentOptions*>(context);
    switch (key) {
    case 'e':
        return eccWord(argument, &options->eccSlot);
    case 'n':
        options->flags |= HarpentNoEcc;
        return StatusOk;
    case 's':
        options->flags |= HarpentSkipBurn;
        return StatusOk;
    case 1:
        return configFile(argument, options);
    // Any key not listed here refuses the command line.
    default:
        return StatusCommandLine;
    }
}

}  // namespace

void harpentDefaultOptions(HarpentOptions* options)
{
    *options = {};
    options->device = devDefaultName();
    options->family = devDefaultFamily();
    options->eccSlot = HarpentEccAuto;
}

int harpentParseOptions(int argc, char** argv, HarpentOptions* options)
{
    ToolParseRules rules;
    rules.wordsToHandler = true;
    // The leading "-" hands every CONFIG word to the parser in order, as code 1.
    const int status = toolParseOptionsWith(argc, argv, "-hd:se:nt:", OptionTable, OptionCount, printUsage,
                                            &options->device, &options->family, handleOption, options, rules);
    if (status == ToolHelpShown) {
        // The help flag is recorded, and the status is still returned below, so main can end with
        // 0.
        options->flags |= HarpentHelp;
    }
    if (status != StatusOk) {
        return status;
    }
    // This check runs only after every word has parsed, so an option error is reported before a
    // missing file.
    if (!options->memGiven && !options->maskGiven) {
        std::printf("Error: No config file provided\n");
        return StatusCommandLine;
    }
    return StatusOk;
}
