// halvedor: copies the PHY firmware's debug buffer into a binary file until Ctrl-C.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "kv/device.h"

struct HalvedorOptions {
    const char* device;       // "PCI" unless -d
    DeviceFamily family;      // Auto unless -t
    int32_t phyId;            // negative: probe the PHY
    const char* outputPath;   // "phy_dbg_buffer.bin" unless -f
};

// The exit status of a refused --phy_id (not the library's 61).
constexpr int PhyIdRefused = 64;

HalvedorOptions halvedorDefaultOptions();
// StatusOk, ToolHelpShown after -h, or the status that ends the program (1 or 64) after its message.
int halvedorParseOptions(int argc, char** argv, HalvedorOptions* options);

// Writes one chunk of a poll into the file: the overflow marker first when the firmware lost data,
// then the chunk's whole 16-bit words (an odd last byte is dropped), each flushed at once. A count
// of 0 writes nothing. 0, or -1 when a write or a flush failed.
int halvedorWriteChunk(FILE* file, const uint8_t* buffer, uint32_t count, uint32_t overflow);

// The capture loop on an open device until the stop flag is set or the file cannot be written.
void halvedorCapture(DeviceHandle* handle, FILE* file, const char* path, const volatile sig_atomic_t* stop);
