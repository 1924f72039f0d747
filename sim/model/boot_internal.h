// The boot ROM and MAC firmware model's parts.
#pragma once

#include <cstdint>
#include <vector>

#include "kvsim/model.h"

namespace kvsim {

enum class BootData { Image = 0, Iti = 1 };

void bootStoreClear(BootData which);
void bootStoreWrite(BootData which, uint64_t position, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bootStoreRead(BootData which);

// The boot ROM's request for data from the host (0x0F00, 0x0328, 0x032C), as its boot unit issues it.
void bootRequestIssue(Chip& chip, uint32_t offset, uint32_t length);

// The maintenance mode (boot_maintenance.cpp): entered when the boot ROM starts with boot mode 2,
// cleared by every reset; the command data the host served into the window (whole dwords); the
// status word 0x33E4.
void maintenanceEnter(Chip& chip);
void maintenanceLeave(Chip& chip);
void maintenanceReceived(Chip& chip, uint32_t offset, const std::vector<uint32_t>& dwords);
void attachMaintenanceStatus(Chip& chip);

// The running firmware's shared-buffer transaction on 0x0E00 (fw_link.cpp): a write of 1 starts it,
// reads count down until the firmware clears it.
void fwTransactionStart(Chip& chip);
uint32_t fwTransactionRead(Chip& chip);
// The running firmware's heartbeat word 0x13610 (bits 31:16 count seconds), which the log unit serves
// while no log script plays.
uint32_t fwHeartbeatRead(Chip& chip);

// The update agent (update_agent.cpp): a booted image whose MAC firmware begins with its marker runs
// as the agent instead of the MAC firmware. It asks for data with bootAgentRequest (a firmware request
// of the boot unit); the boot unit hands it the command doorbell (no request pending) and what arrived
// for its requests. Every reset stops it.
bool agentImage(const std::vector<uint8_t>& image, uint64_t macStart);
bool agentRunning(const Chip& chip);
void agentStart(Chip& chip);
void agentStop(Chip& chip);
void agentDoorbell(Chip& chip);
void agentReceived(Chip& chip, uint32_t offset, const std::vector<uint8_t>& bytes);
void bootAgentRequest(Chip& chip, uint32_t offset, uint32_t length);

}  // namespace kvsim
