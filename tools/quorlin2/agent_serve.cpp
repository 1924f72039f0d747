// Waiting for the update agent, its commands, and the data requests it makes for the new image.
#include <cstdio>

#include "agent.h"
#include "hostboot/hostboot.h"
#include "kv/fwshared.h"
#include "kv/regaccess.h"
#include "kv/status.h"
#include "kv/util.h"

namespace {

constexpr uint64_t ReadyWaitUs = 4999999;
constexpr uint64_t CommandWaitUs = 19999999;
constexpr uint32_t RequestServed = 0x0F08;
constexpr uint32_t DataWindow = 0x10000;
constexpr uint64_t DataWindowBytes = 0x10000;
constexpr uint32_t Doorbell = 0x0E00;

// The waits run on the monotonic clock: a change of the wall clock neither ends nor extends them.
uint64_t since(uint64_t start) { return steadyNowUs() - start; }

}  // namespace

int agentWaitReady(DeviceHandle* handle)
{
    const uint64_t start = steadyNowUs();
    int status = StatusOk;
    for (;;) {
        uint32_t output[AgentOutputWords];
        uint32_t input[AgentInputWords];
        if (status = agentOutputRead(handle, output); status != StatusOk) {
            std::printf("Error! Cannot read Output Shared Buffer. Error code: %d\n", status);
            break;
        }
        if (status = agentInputRead(handle, input); status != StatusOk) {
            std::printf("Error! Cannot read Input Shared Buffer. Error code: %d\n", status);
            break;
        }
        if (output[AgentState] == 1 && input[0] == 0) {
            if (output[AgentError] == 0) {
                return StatusOk;
            }
            std::printf("Error! Output Shared Buffer error code: %d\n", static_cast<int>(output[AgentError]));
            status = StatusCommandLine;
            break;
        }
        if (since(start) > ReadyWaitUs) {
            std::puts("Error! Waiting for Shared Buffer readiness is timed out!");
            status = StatusEfuseTimeout;
            break;
        }
    }
    std::puts("Wait shared buffer timeout");
    return status;
}

int agentErase(DeviceHandle* handle)
{
    std::puts("ERASE start");
    const uint32_t words[AgentInputWords] = {AgentErase, 0, 0};
    agentCommandWrite(handle, words);
    const uint64_t start = steadyNowUs();
    int result = StatusEfuseTimeout;
    while (since(start) <= CommandWaitUs) {
        const int done = agentCommandStatus(handle);
        if (done != 0) {
            result = done == 1 ? StatusOk : StatusCommandLine;
            break;
        }
    }
    if (result == StatusEfuseTimeout) {
        std::puts("Error! Wait to finish command is timed out!");
    }
    std::puts("ERASE finish");
    return result;
}

int agentServeRequest(DeviceHandle* handle, const uint8_t* image, uint32_t imageSize)
{
    const uint32_t offset = macRegRead(handle, 0x0328);
    const uint32_t length = macRegRead(handle, 0x032C);
    // In 64 bits: four times a 32-bit dword count does not fit 32 bits, and a wrapped end would pass
    // the bound and send bytes from outside the image. The lines show the words the agent asked for.
    const uint64_t position = uint64_t{offset} * 4;
    const uint64_t bytes = uint64_t{length} * 4;
    const uint64_t end = position + bytes;
    const auto shown = [](uint64_t value) { return static_cast<uint32_t>(value); };
    // Printed at every verbosity.
    std::printf("Request for fragment 0x%08x:0x%08x\n", shown(position), shown(end));
    if (end > imageSize) {
        std::printf("Request fragment (0x%08x:0x%08x) is beyond of image data (size: 0x%08X)\n", shown(position),
                    shown(end), imageSize);
        return StatusDataError;
    }
    if (bytes > DataWindowBytes) {
        std::printf("Request fragment (0x%08x:0x%08x) exceeds the data window\n", shown(position), shown(end));
        return StatusDataError;
    }
    // The data, then its acknowledgement; the doorbell last, when both are in place.
    macRegWrite(handle, RequestServed, 1);
    if (bytes != 0) {
        macMemWrite(handle, DataWindow, static_cast<uint32_t>(bytes), image + position);
    }
    fwAgentAckWrite(handle, offset, length);
    macRegWrite(handle, Doorbell, 1);
    return StatusOk;
}

int agentServeCommand(DeviceHandle* handle, const uint32_t* words, const uint8_t* image, uint32_t imageSize)
{
    agentCommandWrite(handle, words);
    const uint64_t start = steadyNowUs();
    for (;;) {
        if (since(start) > CommandWaitUs) {
            return StatusEfuseTimeout;
        }
        if (hostbootRequestPending(handle) != 0) {
            if (int status = agentServeRequest(handle, image, imageSize); status != StatusOk) {
                return status;
            }
        }
        const int done = agentCommandStatus(handle);
        if (done != 0) {
            return done == 1 ? StatusOk : StatusCommandLine;
        }
    }
}
