// The counter registers, the PCIe equalization and SerDes lane registers and the firmware's shared
// areas: their units and their factory contents.
#pragma once

#include "kvsim/model.h"

namespace kvsim {

// The TPO and RPF counter latches (0x8E00 and 0x5518 bit 31), the PCIe equalization values
// (0x162D4, by the selection in 0x162BC) and the SerDes lane registers behind their access gate
// (0x1594 bit 0).
void attachCounterLatches(Chip& chip);
void attachPcieEqualization(Chip& chip);
void attachSerdesLanes(Chip& chip);
// A lane register touched while the access gate is closed, or within 1 ms of its opening, is a
// violation; every unit on the lane registers checks it.
void serdesCheckGate(Chip& chip, uint32_t address, const char* access);
// Each lane's statistics engine and the registers around it that its counts depend on.
void attachSerdesStatistics(Chip& chip);
// The DMA engine's debug muxes (data registers answer muxValue of their control register's value)
// and the TPB/RPB TC0 packet counts behind their selectors (0x7990/0x7994, 0x5790/0x5794).
void attachDebugMuxes(Chip& chip);
// The boot ROM and the MAC firmware's start: resets (0x3000, 0x3040, 0x3080), the data requests
// (0x0328, 0x032C, 0x0F00, 0x0F08, the window 0x10000, the doorbell 0x0E00) and PHY health (0x13620).
void attachBootRom(Chip& chip);
// The firmware's log window (0x13800 sequence word, 0x13804-0x13FFF ring) played from a script, and
// its heartbeat (0x13610 bits 31:16), which counts up with each poll and drops at a restart.
void attachFwLog(Chip& chip);
// The running firmware's side of link control: shared-buffer transactions on 0x0E00, the link status
// word 0x13014 following the request words, the MAC firmware version 0x13008 (`fw.old`).
void attachFwLink(Chip& chip);
// The update agent's state word 0x13000: ready once its countdown has run out (update_agent.cpp).
void attachUpdateAgent(Chip& chip);
uint32_t muxValue(uint32_t dataAddress, uint32_t controlValue);

// Counter registers, both MSM register files, the PCIe equalization table and the SerDes lane
// values as a chip that has run traffic for a while shows them.
void pokeFactoryCounters(Chip& chip);
// The driver request area (0x12000), the firmware status area (0x13000) and the firmware's
// configuration and SNR margins in its memory (space "fwmem").
void pokeFactoryFirmwareAreas(Chip& chip);
// The PHI status registers 0x1000-0x1298, the TPB and RPB status registers and the TC0 packet counts.
void pokeFactoryDmaStatus(Chip& chip);

}  // namespace kvsim
