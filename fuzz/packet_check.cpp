// The received-packet check on arbitrary bytes and lengths: the buffer is exactly as long as the
// length, so any read outside it is caught; the verdict agrees with the byte-table CRC.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varnosk2/crc32.h"
#include "varnosk2/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto length = static_cast<uint32_t>(size);
    std::vector<uint8_t> packet(data, data + size);
    const int corrupted = packetCorrupted(packet.data(), length);
    if (corrupted != (crc32Byte(packet.data(), size, 0) != 0 ? 1 : 0) ||
        crc32Slice16BigEndian(packet.data(), size, 0) != crc32(packet.data(), size, 0)) {
        std::abort();
    }
    // Made to check: forge its last 4 bytes, and the check must then pass.
    if (size >= 4) {
        const uint32_t forged = crcForge(crc32(packet.data(), size - 4, 0), 0);
        std::memcpy(packet.data() + size - 4, &forged, 4);
        if (packetCorrupted(packet.data(), length) != 0) {
            std::abort();
        }
    }
    return 0;
}
