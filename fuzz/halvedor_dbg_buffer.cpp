// halvedor's debug-buffer reader and its file writer against a device that answers with whatever the
// input says: every PHY register read (the buffer's presence, address, status and byte count, the
// window statuses, the data), every failure report, semaphore read and MDIO busy bit comes from the
// input bytes. The reader must stay inside the buffer it was handed, report no more bytes than its
// limit, a flag of 0 or 1, no bytes with a failure before the data were read, and only its own
// statuses; the file then gets exactly the marker (when data were lost) and the whole 16-bit words.
//
// Byte 0 picks the route (odd: the MAC's MDIO master under semaphore 0, even: the plug-in), the next
// two the limit (0 to 2048). Once the input runs out the device turns tame, so that a replay with
// the real clock ends at once: no failure, MDIO idle, the semaphore free, every indirect access done,
// and 0x0100 from its data register (a buffer present and ready, 256 bytes at 0x100); the fuzz
// build's clock makes each 1 s budget a hundred polls.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_feed.h"
#include "halvedor.h"
#include "kv/plugin.h"
#include "kv/status.h"
#include "phy_dbg_buffer.h"

namespace {

Feed feed;
uint32_t lastRegister = 0;   // of the MAC route's last address cycle

uint16_t phyRegister(uint32_t reg)
{
    if (!feed.empty()) {
        return feed.word();
    }
    return reg == 0xC47F ? 1 : reg == 0xC47D ? 0x0100 : 0;
}

uint32_t hwRead(uint32_t, uint32_t, uint32_t, uint32_t reg) { return phyRegister(reg); }
void hwWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int hwFail() { return feed.byte() >= 0xF0 ? 1 : 0; }
const char* hwError() { return feed.byte() >= 0x80 ? "fake failure" : nullptr; }

uint32_t hwRead32(uint32_t, uint32_t, uint32_t address)
{
    if (address >= 0x3A0 && address <= 0x3DC) {
        return feed.empty() ? 1 : feed.byte() & 1u;   // a semaphore: taken by this read or not
    }
    if (address == 0x284) {
        return feed.byte() >= 0xF0 ? 0x80000000u : 0;   // the MDIO busy bit
    }
    return address == 0x290 ? phyRegister(lastRegister) : 0;
}

void hwWrite32(uint32_t, uint32_t, uint32_t address, uint32_t value)
{
    if (address == 0x28C) {
        lastRegister = value;
    }
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    feed = Feed{data, size, 0};
    lastRegister = 0;
    pluginApi.HW_Read = hwRead;
    pluginApi.HW_Write = hwWrite;
    pluginApi.HW_Fail = hwFail;
    pluginApi.HW_Error = hwError;
    pluginApi.HW_Read32 = hwRead32;
    pluginApi.HW_Write32 = hwWrite32;

    DeviceHandle handle = {};
    handle.family = (feed.byte() & 1u) != 0 ? Pci : Tcp;
    const uint32_t limit = feed.word() % (DbgBufferChunkLimit + 1);
    std::vector<uint8_t> buffer(limit);   // exactly the limit, so a write past it is caught
    uint32_t count = 0xFFFFFFFF;
    uint32_t overflow = 0xFFFFFFFF;
    const int status = handle.family == Pci
                           ? phyDbgBufferReadMacOld(&handle, buffer.data(), limit, &count, &overflow)
                           : phyDbgBufferReadPluginOld(&handle, buffer.data(), limit, &count, &overflow);
    check(status == StatusOk || status == DbgBufferStepFailed || status == IndirectFailed || status == 1 ||
          status == StatusSemaphoreTimeout || status == StatusMdioTimeout);
    check(count <= limit && overflow <= 1);
    check(status == StatusOk || status == DbgBufferStepFailed || count == 0);

    char* text = nullptr;
    size_t written = 0;
    FILE* file = open_memstream(&text, &written);
    check(file != nullptr);
    check(halvedorWriteChunk(file, buffer.data(), count, overflow) == 0);
    std::fclose(file);
    check(written == (count != 0 && overflow != 0 ? 536u : 0u) + 2 * (count / 2));
    std::free(text);
    return 0;
}
