// Payload fills, CRC-forged frames and the packet layout.
#include <cstdlib>

#include "kv/status.h"
#include "varnosk2/crc32.h"
#include "varnosk2/packets.h"

// Three std::rand() values combined with wrapping 32-bit arithmetic, so the result depends only on
// the rand state.
uint32_t rand32()
{
    const uint32_t a = static_cast<uint32_t>(std::rand());
    const uint32_t b = static_cast<uint32_t>(std::rand());
    const uint32_t c = static_cast<uint32_t>(std::rand());
    return a + b * 0x7FFFFFFFu + c;
}

void payloadFill(uint8_t* region, size_t length, int mode)
{
    if (mode == PayloadIncrement) {
        for (size_t i = 0; i < length; ++i) {
            region[i] = static_cast<uint8_t>(i);
        }
    } else if (mode == PayloadRandom) {
        // Random mode takes one 32-bit value per 4 bytes, low byte first; a shorter tail keeps
        // only the low bytes, e.g. 11 bytes use three values and 3 bytes of the last.
        for (size_t i = 0; i < length; i += 4) {
            const uint32_t v = rand32();
            for (size_t b = 0; b < 4 && i + b < length; ++b) {
                region[i + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
    }
}

// Splits the region into frames of frameLength (the first of firstFrameLength when nonzero), fills
// each with payload and overwrites its last 4 bytes, little-endian, with crcForge() of its CRC;
// running seeds only the first frame. A tail shorter than 4 bytes is filled and its continued CRC
// is returned.
uint32_t crcFramesFill(uint8_t* region, size_t length, int mode, uint32_t running, size_t firstFrameLength,
                       size_t frameLength)
{
    size_t frame = firstFrameLength != 0 ? firstFrameLength : frameLength;
    size_t at = 0;
    while (at < length) {
        if (frame == 0 || frame > length - at) {
            frame = length - at;
        }
        if (frame < 4) {
            payloadFill(region + at, frame, mode);
            return crc32(region + at, frame, running);
        }
        payloadFill(region + at, frame - 4, mode);
        const uint32_t forged = crcForge(crc32(region + at, frame - 4, running), 0);
        for (size_t b = 0; b < 4; ++b) {
            region[at + frame - 4 + b] = static_cast<uint8_t>(forged >> (8 * b));
        }
        at += frame;
        running = 0;
        frame = frameLength;
    }
    return running;
}

uint32_t packetBuild(uint8_t* buffer, uint32_t length)
{
    // Out-of-range lengths return StatusPacketCrc in the same value that otherwise carries a CRC.
    if (length < PacketSizeMin || length > PacketSizeMax) {
        return StatusPacketCrc;
    }
    // One 11-byte frame: 7 random bytes and 4 forged ones.
    crcFramesFill(buffer, 11, PayloadRandom, 0, 0, 11);
    // Byte 11 is written too, so that a packet depends on its seed alone.
    buffer[11] = 0;
    // Bytes 12 and 13 hold length - 14, high byte first, e.g. 1024 gives 1010, that is 0x03 then
    // 0xF2.
    buffer[12] = static_cast<uint8_t>((length - 14) >> 8);
    buffer[13] = static_cast<uint8_t>(length - 14);
    // The CRC of the 14-byte header seeds the body, so the forged bytes at the end cover the whole
    // packet.
    const uint32_t header = crc32(buffer, 14, 0);
    return crcFramesFill(buffer + 14, length - 14, PayloadRandom, header, 0, length - 14);
}

int packetCorrupted(const uint8_t* buffer, uint32_t length)
{
    // A packet counts as intact only when its CRC from seed 0, trailing forged bytes included, is
    // 0.
    return crc32(buffer, length, 0) != 0 ? 1 : 0;
}
