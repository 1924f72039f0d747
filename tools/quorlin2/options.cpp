// quorlin2's options and help text.
#include <getopt.h>

#include <cstdio>

#include "agent.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "quorlin2.h"

namespace {

// Only long options are listed here. Each mode option's key is its agent command value, so
// handleOption stores the key itself as the mode.
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
    {"erase", no_argument, AgentErase, nullptr},
    {"recover", no_argument, AgentRecover, nullptr},
    {"reflash", no_argument, AgentReflash, nullptr},
    {"update", no_argument, AgentUpdate, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

void printUsage()
{
    toolPrintUsageHeader("Update FW image on the flash safe way using special Update Agent FW (agent.clx).");
    std::printf("Usage: quorlin2 [-d DEVICE] [-t TYPE] [-v] [--erase|--recover|--reflash|--update]\n"
                "                    AGENT.clx [IMAGE.clx]\n"
                "\n"
                "Options:\n"
                "\n");
    toolPrintDeviceHelp(10, "PCI, DIAG");
    std::printf("    -i         Display four part ids .\n"
                "    -v         Verbose output.\n"
                "    --erase    Erase the flash.\n"
                "    --recover  Recover flash content. IMAGE.clx must be specified.\n"
                "    --reflash  Replace flash image with the new one. IMAGE.clx must be specified.\n"
                "    --update   Perform update. IMAGE.clx must be specified.\n"
                "\n"
                "    AGENT.clx  CLX file with Update Agent (for boot from host).\n"
                "    IMAGE.clx  New CLX file for writing to the flash.\n"
                "               Must be specified if --recover, --reflash or --update is specifyed.\n"
                "               If IMAGE.clx is present, but no one of --recover|--reflash|--update \n"
                "               specified, the default option is '--update'.\n");
}

// Called for each option and word in command-line order, with this tool's QuorlinOptions as the
// context.
int handleOption(int key, const char* argument, void* context)
{
    auto* options = static_cast<QuorlinOptions*>(context);
    switch (key) {
    case 'v':
        // The level is fixed rather than counted, so -v -v still gives 2.
        options->verbosity = 2;
        return StatusOk;
    case 'i':
        options->partIds = true;
        return StatusOk;
    case AgentUpdate:
    case AgentRecover:
    case AgentReflash:
    case AgentErase:
        options->mode = key;   // a later mode option replaces an earlier one
        return StatusOk;
    // Code 1 is a plain word: the first one becomes AGENT.clx, the second IMAGE.clx, and a third
    // is refused, so "a.clx b.clx c.clx" stops at c.clx with StatusCommandLine.
    case 1:
        if (options->agentPath == nullptr) {
            options->agentPath = argument;
        } else if (options->imagePath == nullptr) {
            options->imagePath = argument;
        } else {
            std::printf("%s: unrecognized(0) argument '%s'\n", options->program, argument);
            return StatusCommandLine;
        }
        return StatusOk;
    default:
        // Any other key prints its number and fails the parse.
        std::printf("default: %d\n", key);
        return StatusCommandLine;
    }
}

}  // namespace

QuorlinOptions quorlinDefaultOptions()
{
    // The fields follow QuorlinOptions in order: verbosity 1, no -i, mode 0, and both paths unset
    // until words arrive.
    return {"quorlin2", devDefaultName(), devDefaultFamily(), 1, false, 0, nullptr, nullptr};
}

int quorlinParseOptions(int argc, char** argv, QuorlinOptions* options)
{
    // When argv[0] exists, it replaces the default program name in the stray-word message.
    if (argc > 0) {
        options->program = argv[0];
    }
    // Single-dash long options are off, and both plain words and refused options reach
    // handleOption; -d and -t have no case there, since the parser stores them through the device
    // and family pointers.
    ToolParseRules rules;
    rules.longOnly = false;
    rules.wordsToHandler = true;
    rules.refusedToHandler = true;
    // The leading "-" hands every word that is not an option to the parser in order, as code 1.
    return toolParseOptionsWith(argc, argv, "-hvd:t:i", OptionTable, OptionCount, printUsage, &options->device,
                                &options->family, handleOption, options, rules);
}
