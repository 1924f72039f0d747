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

constexpr int OptionDevId = 300;
constexpr int OptionPhyId = 301;

struct OptionRow {
    const char* name;
    int hasArg;
    int key;
    const char* argumentName;   // shown after the option in the help text, nullptr for none
    const char* help;           // its help lines, nullptr when the help text words it elsewhere
};

// In the order of the help text.
constexpr OptionRow OptionTable[] = {
    {"help", no_argument, 'h', nullptr, nullptr},
    {"dev_id", required_argument, OptionDevId, "DEV_ID", "MAC device ID. Default: 0x79 for SMBus, 0x0 otherwise."},
    {"phy_id", required_argument, OptionPhyId, "PHY_ID",
     "PHY device ID. By default the program will try to\n                        detect it automatically."},
    {"rr", required_argument, ActionReadMac, "MACREG", "Read MAC registers (32-bit)."},
    {"wr", required_argument, ActionWriteMac, "MACREG VALUE", "Write MAC registers (32-bit)."},
    {"rr64", required_argument, ActionReadMac64, "MACREG", "Read MAC registers (64-bit)."},
    {"wr64", required_argument, ActionWriteMac64, "MACREG VALUE", "Write MAC registers (64-bit)."},
    {"rpr", required_argument, ActionReadPhy, "PHYREG", "Read PHY registers."},
    {"wpr", required_argument, ActionWritePhy, "PHYREG VALUE", "Write PHY register."},
    {"rm", required_argument, ActionReadMem, "ADDR [SIZE]", "Read MCP memory from address ADDR. Default SIZE=4."},
    {"rpm", required_argument, ActionReadPhyMem, "ADDR [SIZE]", "Read PHY memory from address ADDR. Default SIZE=4."},
    {"rmsm", required_argument, ActionReadMsm, "MACREG", "Read MSM registers."},
    {"wmsm", required_argument, ActionWriteMsm, "MACREG VALUE", "Write MSM registers."},
    {"rnmsm", required_argument, ActionReadNcsiMsm, "MACREG", "Read NCSI MSM registers."},
    {"wnmsm", required_argument, ActionWriteNcsiMsm, "MACREG VALUE", "Write NCSI MSM registers."},
    {"rrh", required_argument, ActionReadMacBare, "MACREG", "Read MAC registers (32-bit). No binary readout"},
    {"rmh", required_argument, ActionReadMemLines, "ADDR [SIZE]",
     "Read MCP memory from address ADDR. offset: value format"},
    {"exit", no_argument, ActionExit, nullptr, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void buildLongOptions(option* out)
{
    for (size_t i = 0; i < OptionCount; ++i) {
        out[i] = {OptionTable[i].name, OptionTable[i].hasArg, nullptr, OptionTable[i].key};
    }
    out[OptionCount] = {nullptr, 0, nullptr, 0};
}

void printOptionLine(const OptionRow& row)
{
    char head[64];
    std::snprintf(head, sizeof head, "-%s %s", row.name, row.argumentName);
    std::printf("    %-19s %s\n", head, row.help);
}

bool isActionOption(int key)
{
    return (key >= ActionReadMac && key <= ActionWriteNcsiMsm) || key == ActionReadMacBare ||
           key == ActionReadMemLines;
}

// The actions that take one value word, and whether it is the 64-bit one.
bool takesValue(int action)
{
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
    if (!regToolParseNumber(text, INT32_MAX, &value)) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text != nullptr ? text : "");
        return StatusBadArgument;
    }
    *out = static_cast<int32_t>(value);
    return StatusOk;
}

int parseValueWord(const char* program, const char* word, RegToolOptions* options)
{
    if (options->valueGiven || !takesValue(options->action)) {
        return toolRejectArgument(program, word);
    }
    uint64_t value = 0;
    const bool wide = options->action == ActionWriteMac64;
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
    options->valueText = word;
    return StatusOk;
}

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

}  // namespace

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
    option longOptions[OptionCount + 1];
    buildLongOptions(longOptions);
    optind = 0;   // a fresh parse every time: the shell parses every line anew
    int c;
    while ((c = getopt_long_only(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
        int status = StatusOk;
        switch (c) {
        case 'h':
            options->action = ActionHelp;
            return StatusOk;
        case 'd':
            options->deviceName = optarg;
            break;
        case 't':
            status = toolParseFamily(optarg, &options->family);
            break;
        case 'i':
            status = startAction(ActionShell, nullptr, options);
            break;
        case ActionExit:
            options->action = ActionExit;
            break;
        case OptionDevId:
            status = parseId(optarg, "DEV ID", &options->devId);
            break;
        case OptionPhyId:
            status = parseId(optarg, "PHY ID", &options->phyId);
            break;
        case 1:   // a word that is no option
            status = parseValueWord(argv[0], optarg, options);
            break;
        default:
            if (!isActionOption(c)) {
                return StatusCommandLine;   // the option parser has said why
            }
            status = startAction(c, optarg, options);
            break;
        }
        if (status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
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
                "\n"
                "    -h, --help          Display help message.\n"
                "\n"
                "    -d DEVICE           Device name from lorkest tool.\n"
                "                        You can use shortcuts to access the first device\n"
                "                        in a family: PCI, J3, DIAG.\n"
                "    -t TYPE             Device type. By default program tries to detect device\n"
                "                        type by analyzing DEVICE name.\n"
                "                        You can specify one of the following: PCI, J3, DIAG.\n"
                "\n"
                "    -i                  Connect to device and run an interactive shell.\n"
                "                        All below commands will work. Minus sign can be omitted.\n"
                "\n");
    for (const OptionRow& row : OptionTable) {
        if (row.help != nullptr) {
            printOptionLine(row);
        }
    }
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
