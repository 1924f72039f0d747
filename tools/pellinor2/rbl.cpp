// The exchange with the boot ROM in maintenance mode: its status word, entering the mode, handing it a
// command through its command-data requests, and the VDDQ ramps.
#include <cstdio>
#include <vector>

#include "hostboot/hostboot.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "kv/util.h"
#include "pellinor2.h"

namespace {

constexpr uint32_t RblStatusRegister = 0x33E4;
constexpr uint32_t MaintenanceBit = 1u << 31;
constexpr uint32_t StateBusy = 1;
constexpr uint32_t StateUnsupported = 6;
constexpr uint32_t SequenceModulus = 0x8000;
constexpr uint64_t CommandBudgetUs = 5000000;
constexpr uint32_t ServePauseUs = 1000;

uint32_t sequenceOf(uint32_t status) { return status >> 16 & 0x7FFF; }
uint32_t stateOf(uint32_t status) { return status & 0xFFFF; }

}  // namespace

uint32_t rblStatusRead(DeviceHandle* handle) { return macRegRead(handle, RblStatusRegister); }

int rblStatusCheck(uint32_t status)
{
    if ((status & MaintenanceBit) == 0) {
        std::printf("Error: RBL is not in maintanace mode\n");
        return StatusBootRomCommand;
    }
    const uint32_t state = stateOf(status);
    if (state == StateUnsupported) {
        std::printf("Error: RBL maintanace mode is not supported on this system\n");
        return StatusFwConfigAbsent;
    }
    if (state == 0 || state == StateBusy) {
        return StatusOk;
    }
    std::printf("Error: RBL maintanace finished with error - %u\n", state);
    return StatusBootRomCommand;
}

int rblMaintenanceEnter(DeviceHandle* handle, bool skipReset)
{
    if (!skipReset) {
        std::fflush(stdout);   // the reset waits for the boot ROM to start
        if (int status = rblResetToMaintenance(handle, 1); status != StatusOk) {
            return status;
        }
    }
    return rblStatusCheck(rblStatusRead(handle));
}

int rblCommandExecute(DeviceHandle* handle, const RblCommand& command, bool* handed)
{
    if (handed != nullptr) {
        *handed = false;
    }
    uint32_t status = rblStatusRead(handle);
    if (int check = rblStatusCheck(status); check != StatusOk) {
        return check;
    }
    if (stateOf(status) != 0) {
        std::printf("Error: Can't execute RBL maintenance command, RBL is busy\n");
        return StatusBootRomCommand;
    }
    if (handed != nullptr) {
        *handed = true;
    }
    const uint32_t sequence = sequenceOf(status);
    // The boot ROM reads the command as little-endian dwords.
    std::vector<uint8_t> bytes;
    for (uint32_t w : command.words) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                                   static_cast<uint8_t>(w >> 24)});
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    // Measured on the monotonic clock: a change of the wall clock neither ends nor extends the wait.
    // The boot ROM's request for the next command, under a new sequence, ends it early: a new sequence
    // alone does not, as the boot ROM may count a command when it takes it and finish it later.
    std::fflush(stdout);
    const uint64_t start = steadyNowUs();
    while (steadyNowUs() - start < CommandBudgetUs) {
        if (hostbootRequestPending(handle) != 0) {
            status = rblStatusRead(handle);
            if (int check = rblStatusCheck(status); check != StatusOk) {
                return check;
            }
            if (sequenceOf(status) != sequence) {
                break;
            }
            if (int served = hostbootServeExpected(handle, bytes.data(), length, HostbootRequestCommand, 0); served != StatusOk) {
                return served;
            }
            std::fflush(stdout);
            sleepUs(ServePauseUs);
        }
        status = rblStatusRead(handle);
        if (int check = rblStatusCheck(status); check != StatusOk) {
            return check;
        }
    }
    if (sequenceOf(status) != (sequence + 1) % SequenceModulus || stateOf(status) != 0) {
        std::printf("Error: Failed to execute RBL command\n");
        return StatusBootRomCommand;
    }
    return StatusOk;
}

int rblVddqRamp(DeviceHandle* handle, bool up, bool* handed)
{
    const RblCommand command = rblVddqCommand(efuseVddqLevelGet(handle), up);
    if (int status = rblCommandExecute(handle, command, handed); status != StatusOk) {
        return status;
    }
    // The last control word of the ramp is what the register must now hold.
    const uint32_t expected = command.words[command.words.size() - 2];
    if (efuseVddqControlRead(handle) != expected) {
        std::printf("Error: RBL finished VDDQ command, but VDDQ control register has incorrect value\n");
        return StatusBootRomCommand;
    }
    return StatusOk;
}
