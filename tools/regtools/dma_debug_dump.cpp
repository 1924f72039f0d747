// The DMA engine's debug dumps: fixed sets of status registers and debug muxes, in a fixed order.
#include <cstdio>

#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/regspec.h"
#include "regtools/mux_dump.h"

namespace {

// Bit 31 is written to a control register just before the debug registers behind it are read:
// 0x8E00 for TPO, 0x5518 for RPF.
constexpr uint32_t LatchCounters = 0x80000000;

// Register lines of first, first + 4, ... up to last.
void printRegisters(FILE* stream, DeviceHandle* handle, uint32_t first, uint32_t last)
{
    // last is inclusive, so 0x1000 to 0x1298 prints 167 registers; a last that is not a multiple
    // of 4 past first stops at the word below it.
    for (uint32_t address = first; address <= last; address += 4) {
        macRegPrint(stream, address, macRegRead(handle, address));
    }
}

// The wide muxes of the transmit and receive paths: 127 entries, the index in bits 26:20.
void dumpWideMux(FILE* stream, DeviceHandle* handle, const char* title, uint32_t control, uint32_t data)
{
    std::fprintf(stream, "%s", title);
    // With enable 0, each control write is the bare shifted index, so entry 5 writes 0x500000;
    // 0x7F00000 / 0x100000 gives indices 0 to 126.
    muxDump(stream, handle, control, data, 0x7F00000, 0, 0x100000);
}

}  // namespace

void dmaDebugDumpPhi(FILE* stream, DeviceHandle* handle)
{
    if (stream == nullptr) {
        return;
    }
    glbReg0BB4Bits0_0Set(handle, 1);
    std::fprintf(stream, "\nPHI registers:\n");
    printRegisters(stream, handle, 0x1000, 0x1298);
    std::fprintf(stream, "\nPHI mux registers:\n");
    // A data address of 0 makes muxDump read 0x1404, and enable 0x100 is added to indices 0 to
    // 255, so the control words run from 0x100 to 0x1FF.
    muxDump(stream, handle, 0x1400, 0, 256, 0x100, 1);
}

void dmaDebugDumpTx(FILE* stream, DeviceHandle* handle)
{
    if (stream == nullptr) {
        return;
    }
    std::fprintf(stream, "\nRead TPB/TPB0 Status:\n");
    macRegPrint(stream, 0x7900, macRegRead(handle, 0x7900));
    macRegPrint(stream, 0x7918, macRegRead(handle, 0x7918));
    // The write to 0x7990 comes before the read of 0x7994, the same select-then-read order as a
    // mux; the receive side writes 16 to 0x5790 instead of 8.
    macRegWrite(handle, 0x7990, 8);
    std::fprintf(stream, "TPB TC0 packet count: %u\n\n", macRegRead(handle, 0x7994));

    dumpWideMux(stream, handle, "\nTDM mux registers:\n", 0x8920, 0x8930);

    std::fprintf(stream, "\nTPB debug registers:\n");
    std::fprintf(stream, "Write in 8510 and read 8508\n");
    // Both passes write the same 64 indices to 0x8510, one reading 0x8508 and the other 0x850C, so
    // each index is selected twice.
    muxDump(stream, handle, 0x8510, 0x8508, 64, 0, 1);
    std::fprintf(stream, "Write in 8510 and read 850c\n");
    muxDump(stream, handle, 0x8510, 0x850C, 64, 0, 1);

    std::fprintf(stream, "\nTPS mux registers:\n");
    muxDump(stream, handle, 0x7700, 0, 256, 0x100, 1);
    std::fprintf(stream, "\nTHM mux registers:\n");
    muxDump(stream, handle, 0x77F8, 0, 256, 0x100, 1);

    std::fprintf(stream, "\nTPO debug registers:\n");
    // This write precedes the 9 reads from 0x8E04 to 0x8E24.
    macRegWrite(handle, 0x8E00, LatchCounters);
    printRegisters(stream, handle, 0x8E04, 0x8E24);
}

void dmaDebugDumpRx(FILE* stream, DeviceHandle* handle)
{
    if (stream == nullptr) {
        return;
    }
    std::fprintf(stream, "\nRead RPB/RPB0 Status:\n");
    macRegPrint(stream, 0x5700, macRegRead(handle, 0x5700));
    macRegPrint(stream, 0x5718, macRegRead(handle, 0x5718));
    macRegWrite(handle, 0x5790, 16);
    std::fprintf(stream, "RPB TC0 packet count: %u\n\n", macRegRead(handle, 0x5794));

    // The latch is set before the four reads, and each counter prints as two separate 32-bit
    // halves, LSW as [0] and MSW as [1], not joined into one number.
    rpfCounterLatchSet(handle, 1);
    const uint32_t incoming0 = rpfIncomingLoopbackPacketCounterLswRead(handle);
    const uint32_t incoming1 = rpfIncomingLoopbackPacketCounterMswRead(handle);
    std::fprintf(stream, "RPF Incoming Packet Counter:    [0] %u, [1] %u\n\n", incoming0, incoming1);
    const uint32_t host0 = rpfRxFilterHostPacketCounterLswRead(handle);
    const uint32_t host1 = rpfRxFilterHostPacketCounterMswRead(handle);
    std::fprintf(stream, "RPF Out to Host Packet Counter: [0] %u, [1] %u\n\n", host0, host1);

    std::fprintf(stream, "\nRPF debug registers:\n");
    macRegWrite(handle, 0x5518, LatchCounters);
    // 14 registers, 0x551C to 0x5550, read after the latch write.
    printRegisters(stream, handle, 0x551C, 0x5550);

    // The three receive muxes share the wide layout, each control register paired with the data
    // register 0x10 above it.
    dumpWideMux(stream, handle, "\nRRO mux registers:\n", 0x6928, 0x6938);
    dumpWideMux(stream, handle, "\nRPB mux registers:\n", 0x6924, 0x6934);
    dumpWideMux(stream, handle, "\nRDM mux registers:\n", 0x6920, 0x6930);

    std::fprintf(stream, "\nRPS mux registers:\n");
    muxDump(stream, handle, 0x6080, 0, 256, 0x100, 1);
}
