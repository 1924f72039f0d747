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

constexpr uint32_t FirstOverrideDword = RblFuseRowBase + RblRowOverride1;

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

// Whether the programming power register shows the power on: the power-down bit clear, or a level.
bool vddqOn(DeviceHandle* handle)
{
    const uint32_t power = efuseVddqControlRead(handle);
    return (power & RblVddqPowerDown) == 0 || (power >> RblVddqLevelShift & RblVddqLevelMask) != 0;
}

// The power switched off from the host through the same register: no reset, nothing sent to the boot
// ROM. Said when it stays on all the same.
void hostPowerOff(DeviceHandle* handle)
{
    std::fflush(stdout);
    efusePowerSet(handle, 0);
    if (vddqOn(handle)) {
        std::printf("Error: Failed to ramp down VDDQ\n");
    }
}

// The power goes down through the boot ROM; when the boot ROM does not take the ramp down, from the
// host. The run's first failure stays its status; advise: the advice after a whole run.
int rampDown(DeviceHandle* handle, int status, bool advise)
{
    const int down = rblVddqRamp(handle, false);
    if (down == StatusOk) {
        if (status == StatusOk && advise) {
            std::printf("Power cycle setup for the changes to take effect\n");
        }
        return status;
    }
    hostPowerOff(handle);
    return status != StatusOk ? status : down;
}

// The command files in order; the first failure ends them. A VDDQ command (only -e lets one through)
// may raise the power: from just before it is handed over until the run ends, a signal that would stop
// the tool half-way waits, as for the built-in ramp; *raised tells that one was handed over. A run that
// found the power on holds them throughout (keepHeld).
int runFiles(DeviceHandle* handle, const std::vector<RblCommand>& files, ToolHeldSignals* held, bool keepHeld,
             bool* raised)
{
    for (const RblCommand& command : files) {
        const bool vddq = command.words[1] == RblCodeVddq;
        if (vddq) {
            toolHoldSignals(held);
        }
        bool handed = false;
        const int status = rblCommandExecute(handle, command, &handed);
        if (vddq && handed) {
            *raised = true;
        }
        if (!*raised && !keepHeld) {
            toolReleaseSignals(held);
        }
        if (status != StatusOk) {
            return status;
        }
    }
    std::printf("All commands were executed successfully\n");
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
    // With -e the built-in commands are accepted but never sent.
    const std::vector<BuiltIn> commands = files ? std::vector<BuiltIn>{} : builtInCommands(options);

    DeviceHandle handle;
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    // A run killed with the power up (SIGKILL cannot be held) left it up. Found so, the power is up
    // as in a burn: from here on a signal that would stop the tool waits, and one that comes before
    // this run's own ramp up (with -e: before its first command) stops it there, with nothing handed
    // to the boot ROM and the power switched off from the host. Found off, nothing is held until the
    // ramp up, and Ctrl-C ends the run at once.
    ToolHeldSignals held;
    const bool foundOn = vddqOn(&handle);
    if (foundOn) {
        toolHoldSignals(&held);
    }
    status = checkBuiltIns(&handle, commands);
    bool stopped = status == StatusOk && toolHeldSignalWaiting(&held);
    if (status == StatusOk && !stopped) {
        status = rblMaintenanceEnter(&handle, (options.flags & RblOptNoReset) != 0);
        stopped = status == StatusOk && toolHeldSignalWaiting(&held);
    }
    // Once the boot ROM has taken the ramp up, the programming voltage may be raised: it is ramped
    // down on every path from there on, and a signal that would stop the tool half-way waits until
    // the power is down and the device closed.
    bool raised = false;
    if (status == StatusOk && !stopped && !files) {
        toolHoldSignals(&held);
        status = rblVddqRamp(&handle, true, &raised);
        if (!raised && !foundOn) {
            toolReleaseSignals(&held);
        }
        if (status == StatusOk) {
            status = runBuiltIns(&handle, commands);
        }
    }
    if (status == StatusOk && !stopped) {
        status = runFiles(&handle, options.files, &held, foundOn, &raised);
    }
    if (raised && !files) {
        status = rampDown(&handle, status, true);
    } else if (raised) {
        // The files' own VDDQ commands decide where the power ends, unless the run stops early.
        if ((status != StatusOk || toolHeldSignalWaiting(&held)) && vddqOn(&handle)) {
            status = rampDown(&handle, status, false);
        }
    } else if (foundOn && (status != StatusOk || toolHeldSignalWaiting(&held))) {
        // Still up from the earlier run, unless the reset took it down: switched off from the host.
        if (vddqOn(&handle)) {
            hostPowerOff(&handle);
        }
    }
    devClose(&handle);
    // A stopped run ends here, by the signal that stopped it.
    toolReleaseSignals(&held);
    return status;
}
