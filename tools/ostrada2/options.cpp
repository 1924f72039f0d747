// The option parser of the command line and of every shell line, and the help text. One table
// drives the long options and the option lines of the help text.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kv/status.h"
#include "kv/tool.h"
#include "ostrada2.h"

namespace {

// Codes above the RegToolAction range (256–273) and above every short option character, so
// handleOption's switch can tell them apart.
constexpr int OptionDevId = 300;
constexpr int OptionPhyId = 301;

// In the order of the help text; an action's argument names show after it there.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
    {"dev_id", required_argument, OptionDevId, "MAC device ID. Default: 0x79 for SMBus, 0x0 otherwise.", "DEV_ID"},
    {"phy_id", required_argument, OptionPhyId,
     "PHY device ID. By default the program will try to\n                        detect it automatically.", "PHY_ID"},
    {"rr", required_argument, ActionReadMac, "Read MAC registers (32-bit).", "MACREG"},
    {"wr", required_argument, ActionWriteMac, "Write MAC registers (32-bit).", "MACREG VALUE"},
    {"rr64", required_argument, ActionReadMac64, "Read MAC registers (64-bit).", "MACREG"},
    {"wr64", required_argument, ActionWriteMac64, "Write MAC registers (64-bit).", "MACREG VALUE"},
    {"rpr", required_argument, ActionReadPhy, "Read PHY registers.", "PHYREG"},
    {"wpr", required_argument, ActionWritePhy, "Write PHY register.", "PHYREG VALUE"},
    {"rm", required_argument, ActionReadMem, "Read MCP memory from address ADDR. Default SIZE=4.", "ADDR [SIZE]"},
    {"rpm", required_argument, ActionReadPhyMem, "Read PHY memory from address ADDR. Default SIZE=4.", "ADDR [SIZE]"},
    {"rmsm", required_argument, ActionReadMsm, "Read MSM registers.", "MACREG"},
    {"wmsm", required_argument, ActionWriteMsm, "Write MSM registers.", "MACREG VALUE"},
    {"rnmsm", required_argument, ActionReadNcsiMsm, "Read NCSI MSM registers.", "MACREG"},
    {"wnmsm", required_argument, ActionWriteNcsiMsm, "Write NCSI MSM registers.", "MACREG VALUE"},
    {"rrh", required_argument, ActionReadMacBare, "Read MAC registers (32-bit). No binary readout", "MACREG"},
    {"rmh", required_argument, ActionReadMemLines, "Read MCP memory from address ADDR. offset: value format",
     "ADDR [SIZE]"},
    {"exit", no_argument, ActionExit, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

// Relies on ActionReadMac..ActionWriteNcsiMsm being numbered without gaps in ostrada2.h, which
// covers the PHY and memory actions too; Help, Shell and Exit are left out, since -i and exit have
// their own cases in handleOption.
bool isActionOption(int key)
{
    return (key >= ActionReadMac && key <= ActionWriteNcsiMsm) || key == ActionReadMacBare ||
           key == ActionReadMemLines;
}

// The actions that take one value word, and whether it is the 64-bit one.
bool takesValue(int action)
{
    // Writes take VALUE and memory reads take SIZE; register reads take none, so any extra word
    // after rr, rpr or rmsm is refused.
    switch (action) {
    case ActionWriteMac:
    case ActionWritePhy:
    case ActionReadMem:
    case ActionReadPhyMem:
    case ActionWriteMsm:
    case ActionWriteNcsiMsm:
    case ActionReadMemLines:
    case ActionWriteMac64:
        return true;
    default:
        return false;
    }
}

// -dev_id and -phy_id: any number that fits the signed field; the handle keeps its low 7 bits.
int parseId(const char* text, const char* what, int32_t* out)
{
    uint64_t value = 0;
    // The bound INT32_MAX keeps the stored id non-negative, so -1 still means not given; a typed
    // -1 fails anyway because regToolParseNumber refuses any minus sign.
    if (!regToolParseNumber(text, INT32_MAX, &value)) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text != nullptr ? text : "");
        return StatusBadArgument;
    }
    *out = static_cast<int32_t>(value);
    return StatusOk;
}

int parseValueWord(const char* program, const char* word, RegToolOptions* options)
{
    // A word is taken only after its action option, since takesValue looks at the action chosen so
    // far; a second value word, or one before any action, goes to toolRejectArgument.
    if (options->valueGiven || !takesValue(options->action)) {
        return toolRejectArgument(program, word);
    }
    uint64_t value = 0;
    const bool wide = options->action == ActionWriteMac64;
    // Example: 0x100000000 parses for wr64 but fails for wr, whose bound is UINT32_MAX.
    if (!regToolParseNumber(word, wide ? UINT64_MAX : UINT32_MAX, &value)) {
        std::printf("Error: Failed to parse value - '%s'\n", word);
        return StatusBadArgument;
    }
    if (wide) {
        options->wideValue = value;
    } else {
        options->value = static_cast<uint32_t>(value);
    }
    options->valueGiven = 1;
    // Points into the argument words, so it is valid only while they are; shellHandleLine frees
    // them after regToolExecute returns.
    options->valueText = word;
    return StatusOk;
}

// A second action option is refused, so one command line or shell line runs at most one action.
int startAction(int action, const char* argument, RegToolOptions* options)
{
    if (options->action != ActionNone) {
        std::printf("Error: Can only execute one action at a time\n");
        return StatusInvalidChoice;
    }
    options->action = action;
    options->argument = argument;
    return StatusOk;
}

// What the option handler needs besides the options: the program's name for a refused word.
struct ParseContext {
    const char* program;
    RegToolOptions* options;
};

// context is the ParseContext that regToolParseOptions passes to toolParseOptionsWith.
int handleOption(int key, const char* argument, void* context)
{
    auto* parse = static_cast<ParseContext*>(context);
    RegToolOptions* options = parse->options;
    switch (key) {
    case 'i':
        return startAction(ActionShell, nullptr, options);
    // exit replaces any action already chosen and does not pass through startAction's one-action
    // check.
    case ActionExit:
        options->action = ActionExit;
        return StatusOk;
    case OptionDevId:
        return parseId(argument, "DEV ID", &options->devId);
    case OptionPhyId:
        return parseId(argument, "PHY ID", &options->phyId);
    // Both short-option strings begin with '-', so in getopt every word that is not an option
    // arrives with code 1.
    case 1:   // a word that is no option
        return parseValueWord(parse->program, argument, options);
    default:
        // A key that is neither listed here nor an action option fails the parse with
        // StatusCommandLine.
        return isActionOption(key) ? startAction(key, argument, options) : StatusCommandLine;
    }
}

}  // namespace

// strtoull with base 0 gives 0x1F = 31 and 010 = 8; 12abc fails because end stops at 'a', and a
// number too large for unsigned long long sets errno to ERANGE.
bool regToolParseNumber(const char* text, uint64_t max, uint64_t* value)
{
    // No minus sign anywhere: strtoull would turn " -1" into a huge number.
    if (text == nullptr || text[0] == '\0' || std::strchr(text, '-') != nullptr) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

int regToolParseOptions(int argc, char** argv, const char* shortOptions, RegToolOptions* options)
{
    *options = {devDefaultName(), devDefaultFamily(), -1, -1, ActionNone, nullptr, 0, 0, 0, nullptr};
    optind = 0;   // a fresh parse every time: the shell parses every line anew
    // In the shell, argv[0] is the word ostrada2 that shellHandleLine puts in front of each line.
    ParseContext context = {argv[0], options};
    // Words come to the handler: a write's value, a memory read's SIZE. -h prints nothing here: the
    // caller prints the help for action ActionHelp.
    ToolParseRules rules;
    rules.wordsToHandler = true;
    const int status = toolParseOptionsWith(argc, argv, shortOptions, OptionTable, OptionCount, nullptr,
                                            &options->deviceName, &options->family, handleOption, &context, rules);
    // Help is not an error: the action becomes ActionHelp, and the caller prints the text for it.
    if (status == ToolHelpShown) {
        options->action = ActionHelp;
        return StatusOk;
    }
    return status;
}

void regToolPrintUsage()
{
    toolPrintUsageHeader("Read / write MAC, PHY, MSM registers of KVC601 chip");
    std::printf("Usage: ostrada2 [-d DEVICE] [-t TYPE] [-dev_id DEV_ID] [-phy_id PHY_ID] [-i]\n"
                "                [-rr MACREG] [-wr MACREG VALUE] [-rr64 MACREG] [-wr64 MACREG VALUE]\n"
                "                [-rpr PHYREG] [-wpr PHYREG VALUE] [-rmsm MACREG] [-wmsm MACREG VALUE]\n"
                "                [-rnmsm MACREG] [-wnmsm MACREG VALUE] [-rm ADDR [SIZE]] [-rpm ADDR [SIZE]] "
                "[-rrh MACREG]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp(19);
    std::printf("\n"
                "    -i                  Connect to device and run an interactive shell.\n"
                "                        All below commands will work. Minus sign can be omitted.\n"
                "\n");
    // The option lines come from the same OptionTable as the long options, each shown with a
    // single '-' in front.
    toolPrintOptionHelp(OptionTable, OptionCount, "-", 19);
    std::printf("\n"
                "Register formats:\n"
                "\n"
                "    MACREG:\n"
                "        ADDR1           - MAC register ADDR1.\n"
                "        ADDR1:ADDR2     - MAC registers ADDR1-ADDR2 inclusive.\n"
                "        ADDR1.BIT1      - Bit BIT1 of MAC register ADDR1.\n"
                "        ADDR1.BIT2:BIT1 - Bits BIT1-BIT2 inclusive of MAC register ADDR1.\n"
                "    PHYREG:\n"
                "        MMD1.ADDR1            - PHY register MMD1.ADDR1.\n"
                "        MMD1.ADDR1:MMD1.ADDR2 - PHY registers MMD1.ADDR1-MMD1.ADDR2 inclusive.\n"
                "        MMD1.ADDR1.BIT1       - Bit BIT1 of PHY register MMD1.ADDR1.\n"
                "        MMD1.ADDR1.BIT2:BIT1  - Bits BIT1-BIT2 inclusive of PHY register MMD1.ADDR1.\n");
}
