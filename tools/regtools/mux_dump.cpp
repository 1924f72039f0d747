/*
 * Drives debug muxes. muxRead selects one entry by writing the control register, then returns the
 * data register. muxDump walks the indices with muxRead and prints one line per entry, and
 * muxDumpStdout points muxDump at standard output. The control write must come before the data
 * read, since the data register shows the entry that was last selected.
 */
#include <cstdio>

#include "kv/regaccess.h"
#include "regtools/mux_dump.h"

uint32_t muxRead(DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t enable, uint32_t index)
{
    // The enable flag is added, not ORed, so enable 0x100 with index 3 writes 0x103.
    macRegWrite(handle, control, enable + index);
    return macRegRead(handle, data);
}

void muxDump(FILE* stream, DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t size, uint32_t enable,
             uint32_t step)
{
    // A zero step would never reach size, so the function returns before any register is written.
    if (stream == nullptr || step == 0) {
        return;
    }
    if (data == 0) {
        data = control + 4;
    }
    // A 64-bit index ends the loop at size even where index + step passes 32 bits.
    for (uint64_t index = 0; index < size; index += step) {
        const uint32_t i = static_cast<uint32_t>(index);
        std::fprintf(stream, "Mux index: %10u, value: 0x%08x\n", i, muxRead(handle, control, data, enable, i));
    }
}

void muxDumpStdout(DeviceHandle* handle, uint32_t control, uint32_t data, uint32_t size, uint32_t enable,
                   uint32_t step)
{
    muxDump(stdout, handle, control, data, size, enable, step);
}
