// The update agent's shared buffers and doorbell, the part IDs and the buffer dump.
#include <cstdio>

#include "agent.h"
#include "kv/pci_config.h"
#include "kv/regaccess.h"
#include "kv/status.h"

namespace {

constexpr uint32_t InputBuffer = 0x12000;
constexpr uint32_t OutputBuffer = 0x13000;
constexpr uint32_t Doorbell = 0x0E00;

// Reads count consecutive 32-bit registers 4 bytes apart: count 3 at 0x12000 reads 0x12000,
// 0x12004 and 0x12008 into words[0..2].
void readWords(DeviceHandle* handle, uint32_t address, uint32_t count, uint32_t* words)
{
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = macRegRead(handle, address + 4 * i);
    }
}

}  // namespace

int agentInputRead(DeviceHandle* handle, uint32_t* words)
{
    if (words == nullptr) {
        std::puts("Error! (read) Input Shared Buffer pointer is NULL!");
        return StatusInvalidChoice;
    }
    readWords(handle, InputBuffer, AgentInputWords, words);
    return StatusOk;
}

int agentOutputRead(DeviceHandle* handle, uint32_t* words)
{
    if (words == nullptr) {
        std::puts("Error! Output Shared Buffer pointer is NULL!");
        return StatusInvalidChoice;
    }
    readWords(handle, OutputBuffer, AgentOutputWords, words);
    return StatusOk;
}

void agentCommandWrite(DeviceHandle* handle, const uint32_t* words)
{
    if (words == nullptr) {
        std::puts("Error! (write) Input Shared Buffer pointer is NULL!");
    } else {
        for (uint32_t i = 0; i < AgentInputWords; ++i) {
            macRegWrite(handle, InputBuffer + 4 * i, words[i]);
        }
    }
    // Rung even when words is null, so the agent then acts on whatever the input buffer already
    // held.
    macRegWrite(handle, Doorbell, 1);
}

// Done only when input word 0 is back to 0 and the output state word is 1; until both hold it
// returns 0, and then the error word picks -1 (non-zero) or 1.
int agentCommandStatus(DeviceHandle* handle)
{
    uint32_t input[AgentInputWords];
    // The return codes are not checked here: both buffers are local arrays, so the null-pointer
    // refusal cannot occur.
    agentInputRead(handle, input);
    if (input[0] != 0) {
        return 0;
    }
    uint32_t output[AgentOutputWords];
    agentOutputRead(handle, output);
    if (output[AgentState] != 1) {
        return 0;
    }
    return output[AgentError] != 0 ? -1 : 1;
}

void printFourPartIds(DeviceHandle* handle)
{
    // Standard PCI layout: dword 0 holds the vendor ID in its low half and the device ID in its
    // high half; 0x2C holds the subsystem vendor ID low and the subsystem ID high.
    const uint32_t ids = pciConfigRead(handle, 0);
    const uint32_t subsystem = pciConfigRead(handle, 0x2C);
    std::printf("FourPartIDs:0x%04X:0x%04X:0x%04X:0x%04X\n", ids & 0xFFFFu, ids >> 16, subsystem & 0xFFFFu,
                subsystem >> 16);
}

void agentPrintDump(const uint32_t* w)
{
    // Prints all 19 output words in buffer order; state, error and activeNcb are shown signed, the
    // rest as hex.
    std::printf("\nOSB dump:\n"
                "state:        %d\n"
                "avalability:  0x%08X\n"
                "error:        %d\n"
                "chipId:       0x%08X\n"
                "ecid:         0x%08X 0x%08X 0x%08X\n"
                "flashSize:    0x%08X\n"
                "activeNcb:    %d\n"
                "epoch:        0x%08X\n"
                "control:      0x%08X\n"
                "pkHash:       0x%08X 0x%08X 0x%08X 0x%08X\n"
                "              0x%08X 0x%08X 0x%08X 0x%08X\n",
                static_cast<int>(w[0]), w[1], static_cast<int>(w[2]), w[3], w[4], w[5], w[6], w[7],
                static_cast<int>(w[8]), w[9], w[10], w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18]);
}
