// The update agent as quorlin2 drives it: its input buffer (command, reserved, argument) at 0x12000,
// its output buffer (state, availability, error, identity, flash and key words) at 0x13000, the
// doorbell 0x0E00, and the data requests it makes for the new image while it carries out a command.
#pragma once

#include <cstdint>

#include "kv/device.h"

enum UpdateAgentCommand : int {
    AgentNone = 0,
    AgentUpdate = 2,
    AgentRecover = 3,
    AgentReflash = 4,
    AgentErase = 5,
};

constexpr uint32_t AgentInputWords = 3;
constexpr uint32_t AgentOutputWords = 19;

// Output buffer words.
enum AgentOutputWord : uint32_t {
    AgentState = 0,          // 1: ready for a command
    AgentAvailability = 1,   // bit 3 UPDATE, 4 RECOVER, 5 REFLASH, 6 ERASE
    AgentError = 2,          // non-zero: the agent reports an error
};

// The buffer reads give 0, or 65 (after a message) without a destination; the write rings the
// doorbell even without words (after its message).
int agentInputRead(DeviceHandle* handle, uint32_t* words);
int agentOutputRead(DeviceHandle* handle, uint32_t* words);
void agentCommandWrite(DeviceHandle* handle, const uint32_t* words);

// 0 still running, 1 done, -1 done with an error.
int agentCommandStatus(DeviceHandle* handle);

// Waits up to 5 s for the agent to be ready for a command: 0, 1 (ready with an error), 68 (time-out)
// or a buffer read's code, each failure with its messages.
int agentWaitReady(DeviceHandle* handle);

// ERASE: 0, 1 (the agent reports an error) or 68 (not finished in 20 s).
int agentErase(DeviceHandle* handle);

// Answers the agent's pending data request from the image: 0, or 69 when the request reaches past
// the image or beyond the data window (nothing written then).
int agentServeRequest(DeviceHandle* handle, const uint8_t* image, uint32_t imageSize);

// Writes the command words and serves the agent's requests until it is done: 0, 1 (done with an
// error), 68 (not done in 20 s) or 69 (a request that could not be served).
int agentServeCommand(DeviceHandle* handle, const uint32_t* words, const uint8_t* image, uint32_t imageSize);

// "FourPartIDs:..." from PCI configuration dwords 0 and 0x2C.
void printFourPartIds(DeviceHandle* handle);

// The output buffer dump that ends every command.
void agentPrintDump(const uint32_t* words);
