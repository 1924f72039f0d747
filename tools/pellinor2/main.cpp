// pellinor2: burns eFuses through the boot ROM's maintenance mode: the MAC address, the serial number,
// an override MAC address and the commands of boot-ROM command files, between a ramp up and a ramp
// down of the programming power (VDDQ).
#include <cstdio>
#include <vector>

#include "kv/efuse.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "pellinor2.h"

namespace {

constexpr uint32_t FirstOverrideDword = 37;

struct BuiltIn {
    RblCommand command;
    bool secondOverride;   // handed over only when the first override row is written
};

// The commands of -m, -n, --maco1 and --maco2, in that order.
std::vector<BuiltIn> builtInCommands(const RblToolOptions& options)
{
    std::vector<BuiltIn> commands;
    if ((options.flags & RblOptMac) != 0) {
        commands.push_back({rblMacCommand(options.mac), false});
    }
    if ((options.flags & RblOptSerial) != 0) {
        commands.push_back({rblSerialCommand(options.serial), false});
    }
    if ((options.flags & RblOptMaco1) != 0) {
        commands.push_back({rblOverrideMacCommand(options.maco1, 1), false});
    }
    if ((options.flags & RblOptMaco2) != 0) {
        commands.push_back({rblOverrideMacCommand(options.maco2, 2), true});
    }
    return commands;
}

// Reads fuse dwords first to first + count - 1 into their places of fuses.
int readFuses(DeviceHandle* handle, uint32_t fuses[EfuseDwords], uint32_t first, uint32_t count)
{
    std::fflush(stdout);   // the read may wait
    const int status = efuseRead(handle, fuses + first, first, count);
    if (status != StatusOk) {
        std::printf("Error: Failed to read eFuse from HW\n");
    }
    return status;
}

// Before anything reaches the boot ROM: no field that a command burns holds a bit the command
// leaves 0. Each command reads the fuse dwords it writes.
int checkBuiltIns(DeviceHandle* handle, const std::vector<BuiltIn>& commands)
{
    for (const BuiltIn& builtIn : commands) {
        const RblFuseBytes burn = rblCommandFuseBytes(builtIn.command);
        if (burn.bytes.empty()) {
            continue;
        }
        const auto first = static_cast<uint32_t>(burn.firstByte / 4);
        const auto last = static_cast<uint32_t>((burn.firstByte + burn.bytes.size() - 1) / 4);
        uint32_t fuses[EfuseDwords] = {};
        if (int status = readFuses(handle, fuses, first, last - first + 1); status != StatusOk) {
            return status;
        }
        if (int status = rblCommandBurnable(builtIn.command, fuses); status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}

// The built-in commands in order; the first failure ends them.
int runBuiltIns(DeviceHandle* handle, const std::vector<BuiltIn>& commands)
{
    for (const BuiltIn& builtIn : commands) {
        if (builtIn.secondOverride) {
            uint32_t fuses[EfuseDwords] = {};
            if (int status = readFuses(handle, fuses, 0, EfuseDwords); status != StatusOk) {
                return status;
            }
            if (fuses[FirstOverrideDword] == 0) {
                // Nothing is burned: that is a refusal, not a success.
                std::printf("First MAC override field is blank, please update it first \n");
                return StatusFwConfigAbsent;
            }
        }
        if (int status = rblCommandExecute(handle, builtIn.command); status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}

// The power goes down through the boot ROM; when the boot ROM does not take the ramp down, from the
// host through the same register. The run's first failure stays its status.
int rampDown(DeviceHandle* handle, int status)
{
    const int down = rblVddqRamp(handle, false);
    if (down == StatusOk) {
        if (status == StatusOk) {
            std::printf("Power cycle setup for the changes to take effect\n");
        }
        return status;
    }
    std::fflush(stdout);
    efusePowerSet(handle, 0);
    const uint32_t power = efuseVddqControlRead(handle);
    if ((power & RblVddqPowerDown) == 0 || (power >> RblVddqLevelShift & RblVddqLevelMask) != 0) {
        std::printf("Error: Failed to ramp down VDDQ\n");
    }
    return status != StatusOk ? status : down;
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
    // With -e the built-in commands are accepted but never sent.
    const std::vector<BuiltIn> commands = files ? std::vector<BuiltIn>{} : builtInCommands(options);

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    status = checkBuiltIns(&handle, commands);
    if (status == StatusOk) {
        status = rblMaintenanceEnter(&handle, (options.flags & RblOptNoReset) != 0);
    }
    // Once the boot ROM has taken the ramp up, the programming voltage may be raised: it is ramped
    // down on every path from there on, and a signal that would stop the tool half-way waits until
    // the power is down and the device closed.
    ToolHeldSignals held;
    bool raised = false;
    if (status == StatusOk && !files) {
        toolHoldSignals(&held);
        status = rblVddqRamp(&handle, true, &raised);
        if (!raised) {
            toolReleaseSignals(&held);
        }
        if (status == StatusOk) {
            status = runBuiltIns(&handle, commands);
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
        status = rampDown(&handle, status);
    }
    devClose(&handle);
    toolReleaseSignals(&held);
    return status;
}
