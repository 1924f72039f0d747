// corvane2: puts the copper PHY into an IEEE 802.3 transmitter test mode until Enter.
#include <cstdio>

#include "corvane2.h"
#include "kv/phy.h"
#include "kv/status.h"
#include "kv/tool.h"

int main(int argc, char** argv)
{
    toolPrintBanner("corvane2");
    TestModeOptions options = phyTestModeDefaultOptions();
    // With no arguments at all, the help text is printed and the tool exits with success instead
    // of reporting the missing required options.
    if (argc <= 1) {
        phyTestModePrintUsage();
        return StatusOk;
    }
    int status = phyTestModeParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, Auto, &handle); status != StatusOk) {
        return status;
    }
    if (options.phyId >= 0) {
        // A PHY ID from the command line skips probing. Only its low 7 bits are kept, so 130
        // (0x82) becomes PHY address 2.
        handle.phyAddress = static_cast<uint32_t>(options.phyId) & 0x7Fu;
    } else if (status = phyProbe(&handle); status != StatusOk) {
        std::printf("Error: Failed to detect PHY ID (PHY doesn't respond or under reset/startup)\n");
        devClose(&handle);
        return status;
    }
    // Any failing status from the run gets this one generic message. The handle is closed on every
    // path after a successful open.
    status = phyTestModeRun(&handle, options);
    if (status != StatusOk) {
        std::printf("Error attempting to write to phy registers!\n");
    }
    devClose(&handle);
    return status;
}
