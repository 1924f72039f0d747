// quorlin2: rewrites the controller's flash through the update agent, a firmware that the tool boots
// from the host and then feeds the new image fragment by fragment (update, recover, reflash, erase).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "agent.h"
#include "hostboot/hostboot.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"
#include "quorlin2.h"

namespace {

// Reads a whole file; false after printing why (the caller ends with 67).
bool readWhole(const char* path, const char* what, std::vector<uint8_t>* data)
{
    uint32_t size = 0;
    const int read = fileReadWhole(path, data, &size);
    if (read == FileReadOpenFailed) {
        std::printf("Error: Failed to open %s CLX file '%s' for reading\n", what, path);
    } else if (read == FileReadShort) {
        std::printf("Error: Failed to read %u bytes from %s file '%s'\n", size, what, path);
    }
    // Any other result of fileReadWhole also returns false, but without a message.
    return read == FileReadOk;
}

// UPDATE, RECOVER and REFLASH: the command, served until the agent is done.
int runServed(DeviceHandle* handle, const char* name, const uint32_t* words, const std::vector<uint8_t>& image)
{
    std::printf("%s start\n", name);
    // An empty image goes down as a null pointer with size 0, so UPDATE and RECOVER still run when
    // no IMAGE.clx was given; REFLASH is the only command that refuses an empty image, in runMode.
    const int result = agentServeCommand(handle, words, image.empty() ? nullptr : image.data(),
                                         static_cast<uint32_t>(image.size()));
    std::printf("%s finish\n", name);
    return result;
}

// True when the agent's availability word has the command's bit set, otherwise false after naming
// the command. The bits used are 0x08 UPDATE, 0x10 RECOVER, 0x20 REFLASH and 0x40 ERASE, so an
// availability of 0x38 allows every command but ERASE.
bool offered(uint32_t availability, uint32_t bit, const char* name)
{
    if ((availability & bit) == 0) {
        std::printf("Failed: %s is not supported by FW\n", name);
        return false;
    }
    return true;
}

// The command of the mode, on a ready agent.
int runMode(DeviceHandle* handle, int mode, const std::vector<uint8_t>& image)
{
    // The output words are read once, before any command is sent, so the availability bits come
    // from the agent as agentWaitReady left it.
    uint32_t output[AgentOutputWords];
    agentOutputRead(handle, output);
    const uint32_t availability = output[AgentAvailability];
    switch (mode) {
    case AgentNone:
        // With no mode option nothing is sent to the agent, and this status comes back without a
        // message of its own.
        return StatusFwConfigAbsent;
    case AgentUpdate: {
        if (!offered(availability, 0x08, "UPDATE")) {
            return StatusInvalidChoice;
        }
        // The input words are the command, a zero and a size; UPDATE and RECOVER send a size of 0
        // even when an image is loaded.
        const uint32_t words[AgentInputWords] = {AgentUpdate, 0, 0};
        return runServed(handle, "UPDATE", words, image);
    }
    case AgentRecover: {
        if (!offered(availability, 0x10, "RECOVER")) {
            return StatusInvalidChoice;
        }
        const uint32_t words[AgentInputWords] = {AgentRecover, 0, 0};
        return runServed(handle, "RECOVER", words, image);
    }
    case AgentReflash: {
        if (!offered(availability, 0x20, "REFLASH")) {
            return StatusInvalidChoice;
        }
        if (image.empty()) {
            std::puts("For Reflash command needs to set CLX image for update. See -h");
            return StatusInvalidChoice;
        }
        // REFLASH erases first and stops on a failed erase, returning the erase's status; this
        // erase is checked against bit 0x20 only, not 0x40.
        if (int erased = agentErase(handle); erased != StatusOk) {
            return erased;
        }
        // The third word carries the image length in bytes, for example 524288 for a 512 KiB
        // image.
        const uint32_t words[AgentInputWords] = {AgentReflash, 0, static_cast<uint32_t>(image.size())};
        return runServed(handle, "REFLASH", words, image);
    }
    case AgentErase:
        if (!offered(availability, 0x40, "ERASE")) {
            return StatusInvalidChoice;
        }
        return agentErase(handle);
    default:
        std::printf("Error! Command is not recognized %d\n", mode);
        return StatusInvalidChoice;
    }
}

int run(DeviceHandle* handle, const QuorlinOptions& options)
{
    // -i prints the part ids and ends before any file is read or the agent is booted.
    if (options.partIds) {
        printFourPartIds(handle);
        return StatusOk;
    }
    if (options.agentPath == nullptr) {
        std::puts("Error! See help (-h) option");
        return StatusCommandLine;
    }
    std::vector<uint8_t> agent;
    std::vector<uint8_t> image;
    // Both files are read before the boot, so a bad path fails without touching the device.
    if (!readWhole(options.agentPath, "agent", &agent)) {
        return StatusFileOpen;
    }
    if (options.imagePath != nullptr && !readWhole(options.imagePath, "image", &image)) {
        return StatusFileOpen;
    }
    // Host boot without a PHY reset, and no wait for the PHY firmware: the agent is no MAC firmware.
    const int booted = hostbootKickstart(handle, HostbootFromHost | HostbootSkipPhyReset, false,
                                         agent.empty() ? nullptr : agent.data(), static_cast<uint32_t>(agent.size()),
                                         nullptr, 0, true, options.verbosity);
    if (booted != StatusOk) {
        std::printf("Failed load UpdateAgent\n");
        return booted;
    }
    std::printf("Success load UpdateAgent\n");
    // runMode reads the agent's output words, so the run waits for the agent to be ready first;
    // any other status ends the run here.
    if (int ready = agentWaitReady(handle); ready != StatusOk) {
        return ready;
    }
    const int result = runMode(handle, options.mode, image);
    if (result != StatusOk) {
        std::printf("Error processing command %d\n", result);
    }
    // The output words are read again after the command and dumped whether it succeeded or failed;
    // the run returns the command's status.
    uint32_t output[AgentOutputWords];
    agentOutputRead(handle, output);
    agentPrintDump(output);
    std::printf("\nStatus: %s\n", result == StatusOk ? "Success" : "Failed");
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("quorlin2");
    QuorlinOptions options = quorlinDefaultOptions();
    int status = quorlinParseOptions(argc, argv, &options);
    // The help text ends the tool with StatusOk.
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    DeviceHandle handle;
    // A failed open returns before run, with no handle to close; once the device is open, it is
    // closed after run whatever run returned.
    if (status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    status = run(&handle, options);
    devClose(&handle);
    return status;
}
