// pellinor2: burns eFuses through the boot ROM's maintenance mode: the MAC address, the serial number,
// an override MAC address and the commands of boot-ROM command files, between a ramp up and a ramp
// down of the programming power (VDDQ).
#include <cstdio>

#include "kv/efuse.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "pellinor2.h"

namespace {

constexpr uint32_t FirstOverrideDword = 37;

// The commands of -m, -n, --maco1 and --maco2, in that order; the first failure ends them.
int runBuiltIns(DeviceHandle* handle, const RblToolOptions& options)
{
    int status = StatusOk;
    if ((options.flags & RblOptMac) != 0 && (status = rblCommandExecute(handle, rblMacCommand(options.mac))) != StatusOk) {
        return status;
    }
    if ((options.flags & RblOptSerial) != 0 &&
        (status = rblCommandExecute(handle, rblSerialCommand(options.serial))) != StatusOk) {
        return status;
    }
    if ((options.flags & RblOptMaco1) != 0 &&
        (status = rblCommandExecute(handle, rblOverrideMacCommand(options.maco1, 1))) != StatusOk) {
        return status;
    }
    if ((options.flags & RblOptMaco2) != 0) {
        uint32_t fuses[EfuseDwords] = {};
        if (status = efuseRead(handle, fuses, 0, EfuseDwords); status != StatusOk) {
            std::printf("Error: Failed to read eFuse from HW\n");
            return status;
        }
        if (fuses[FirstOverrideDword] == 0) {
            // Nothing is burned: that is a refusal, not a success.
            std::printf("First MAC override field is blank, please update it first \n");
            return StatusFwConfigAbsent;
        }
        return rblCommandExecute(handle, rblOverrideMacCommand(options.maco2, 2));
    }
    return StatusOk;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("pellinor2");
    RblToolOptions options;
    rblToolDefaultOptions(&options);
    int status = rblToolParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    if ((options.flags & RblOptMaco1) != 0 && (options.flags & RblOptMaco2) != 0) {
        std::printf("Error: Override one MAC address at a time not both.\n");
        return StatusCommandLine;
    }
    const bool files = (options.flags & RblOptFiles) != 0;
    const bool builtIns = (options.flags & (RblOptMac | RblOptSerial | RblOptMaco1 | RblOptMaco2)) != 0;
    if (options.files.empty() && (files || !builtIns)) {
        std::printf("Error: No commands are provided\n");
        return StatusCommandLine;
    }

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    status = rblMaintenanceEnter(&handle, (options.flags & RblOptNoReset) != 0);
    // Once the boot ROM has taken the ramp up, the programming voltage may be raised: it is ramped
    // down on every path from there on.
    bool raised = false;
    if (status == StatusOk && !files) {
        status = rblVddqRamp(&handle, true, &raised);
        if (status == StatusOk) {
            status = runBuiltIns(&handle, options);
        }
    }
    if (status == StatusOk) {
        for (const RblCommand& command : options.files) {
            if (status = rblCommandExecute(&handle, command); status != StatusOk) {
                break;
            }
        }
        if (status == StatusOk) {
            std::printf("All commands were executed successfully\n");
        }
    }
    if (raised) {
        if (int down = rblVddqRamp(&handle, false); down != StatusOk) {
            std::printf("Error: Failed to ramp down VDDQ\n");
            status = status != StatusOk ? status : down;
        } else if (status == StatusOk) {
            std::printf("Power cycle setup for the changes to take effect\n");
        }
    }
    devClose(&handle);
    return status;
}
