// The capture loop: poll the debug buffer, append what it hands over, pause 25 ms, until Ctrl-C.
#include <cstdlib>

#include "halvedor.h"
#include "kv/util.h"
#include "phy_dbg_buffer.h"

namespace {

constexpr uint32_t PollPauseUs = 25000;

// What the file gets in front of a chunk whose poll reported lost data: 512 zero bytes, the words
// 0x0013 and 0x000B little-endian, and a line of text.
constexpr size_t MarkerSize = 536;
constexpr char MarkerText[] = "\n<BUFFER OVERFLOW>\n\n";

struct OverflowMarker {
    uint8_t bytes[MarkerSize];
};

constexpr OverflowMarker makeMarker()
{
    OverflowMarker m{};
    m.bytes[512] = 0x13;
    m.bytes[514] = 0x0B;
    for (size_t i = 0; i + 1 < sizeof MarkerText; ++i) {
        m.bytes[516 + i] = static_cast<uint8_t>(MarkerText[i]);
    }
    return m;
}

constexpr OverflowMarker Marker = makeMarker();
static_assert(516 + sizeof MarkerText - 1 == MarkerSize);

bool put(FILE* file, const uint8_t* bytes, size_t size)
{
    return std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
}

}  // namespace

int halvedorWriteChunk(FILE* file, const uint8_t* buffer, uint32_t count, uint32_t overflow)
{
    if (count == 0) {
        return 0;
    }
    if (overflow != 0 && !put(file, Marker.bytes, MarkerSize)) {
        return -1;
    }
    return put(file, buffer, 2 * size_t{count / 2}) ? 0 : -1;
}

void halvedorCapture(DeviceHandle* handle, FILE* file, const char* path, const volatile sig_atomic_t* stop)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(DbgBufferChunkLimit));
    if (buffer == nullptr) {
        return;
    }
    std::printf("Reading PHY DBG buffer to file '%s'\n", path);
    std::fflush(stdout);
    while (*stop == 0) {
        uint32_t count = 0;
        uint32_t overflow = 0;
        // Only the count and the flag matter here: a failed poll hands over nothing.
        if (handle->family == Pci) {
            phyDbgBufferReadMacOld(handle, buffer, DbgBufferChunkLimit, &count, &overflow);
        } else {
            phyDbgBufferReadPluginOld(handle, buffer, DbgBufferChunkLimit, &count, &overflow);
        }
        // The PHY has already been told these bytes were taken: a file that cannot hold them ends
        // the capture, loudly, rather than dropping every chunk that follows.
        if (halvedorWriteChunk(file, buffer, count, overflow) != 0) {
            std::printf("Error: Failed to write file '%s'\n", path);
            break;
        }
        sleepUs(PollPauseUs);
    }
    std::free(buffer);
}
