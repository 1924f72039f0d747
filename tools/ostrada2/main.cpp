// ostrada2: reads and writes the controller's registers and memories.
#include <cstdio>

#include "kv/device.h"
#include "kv/phy.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "ostrada2.h"

namespace {

constexpr uint32_t IdMask = 0x7F;

bool needsPhy(int action)
{
    return action == ActionReadPhy || action == ActionWritePhy || action == ActionReadPhyMem ||
           action == ActionShell;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc <= 1) {
        regToolPrintUsage();
        return StatusOk;
    }
    RegToolOptions options;
    int status = regToolParseOptions(argc, argv, RegToolShortOptions, &options);
    if (status != StatusOk) {
        return status;
    }
    if (options.action == ActionNone || options.action == ActionHelp || options.action == ActionExit) {
        regToolPrintUsage();
        return StatusOk;
    }
    // The raw-output reads print nothing but their values.
    if (options.action != ActionReadMacBare && options.action != ActionReadMemLines) {
        toolPrintBanner("ostrada2");
    }
    DeviceHandle handle;
    status = toolOpenDevice(options.deviceName, options.family, &handle);
    if (status != StatusOk) {
        return status;
    }
    if (options.devId >= 0) {
        handle.busAddress = static_cast<uint32_t>(options.devId) & IdMask;
    }
    if (needsPhy(options.action)) {
        if (options.phyId >= 0) {
            handle.phyAddress = static_cast<uint32_t>(options.phyId) & IdMask;
        } else {
            // A PHY that is not found leaves address 0, and the action runs there.
            phyProbe(&handle);
        }
    }
    status = regToolExecute(&handle, &options);
    devClose(&handle);
    return status;
}
