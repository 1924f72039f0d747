// Debug multiplexers and the DMA engine's debug dumps. A debug mux is a control register that selects
// an entry (enable flag + index) and a data register that shows it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kv/device.h"

// Writes enable + index to the control register, then reads the data register.
uint32_t muxRead(DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t enable, uint32_t index);

// "Mux index: %10u, value: 0x%08x" for index 0, step, 2 * step, ... below size. A data address of 0
// means control + 4. A size of 0 or a step of 0 prints nothing; the index never wraps past 32 bits.
void muxDump(FILE* stream, DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t size, uint32_t enable,
             uint32_t step);
void muxDumpStdout(DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t size, uint32_t enable,
                   uint32_t step);

// The DMA engine's status registers and muxes: PCIe host interface, transmit side, receive side.
// A null stream prints nothing and touches no register.
void dmaDebugDumpPhi(FILE* stream, DeviceHandle* handle);
void dmaDebugDumpTx(FILE* stream, DeviceHandle* handle);
void dmaDebugDumpRx(FILE* stream, DeviceHandle* handle);
