/*
 * Polls the device's firmware log ring until SIGINT, the time-out or the decoder sets the shared
 * fwLogStop flag. Each poll reads the heartbeat, then takes a snapshot guarded by the sequence
 * word and hands it to fwLogDecodeBuffer. The decoder returns the highest TR number it has
 * emitted, and the next poll passes that back in. A heartbeat drop resets that mark and, with a
 * catalogue, prints a banner.
 */
#include "capture.h"

#include <csignal>
#include <cstdint>

#include "kv/regaccess.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"

namespace {

constexpr uint32_t SequenceWord = 0x13800;   // bit 0 set while the firmware writes the ring
constexpr uint32_t RingStart = 0x13804;
constexpr uint32_t RingDwords = 511;
constexpr uint32_t RingBytes = RingDwords * 4;
constexpr uint32_t HeartbeatWord = 0x13610;  // bits 31:16
constexpr int SnapshotTries = 5;
constexpr uint16_t HeartbeatWrapStep = 16;

// A consistent copy of the ring: the sequence word even and unchanged across the ring's reads.
int fwLogSnapshot(DeviceHandle* handle, uint8_t* buffer)
{
    // An odd sequence word means the firmware is mid-write, so that try is dropped before the ring
    // is read.
    for (int attempt = 0; attempt < SnapshotTries; ++attempt) {
        const uint32_t sequence = macRegRead(handle, SequenceWord);
        if ((sequence & 1) != 0) {
            continue;
        }
        for (uint32_t k = 0; k < RingDwords; ++k) {
            const uint32_t v = macRegRead(handle, RingStart + 4 * k);
            for (uint32_t b = 0; b < 4; ++b) {
                // Each dword is stored low byte first, giving 511 * 4 = 2044 bytes.
                buffer[4 * k + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
        // A changed sequence word means the firmware wrote during the copy, so the torn copy is
        // retried.
        if (macRegRead(handle, SequenceWord) == sequence) {
            return StatusOk;
        }
    }
    // After five failed tries the caller skips this poll.
    return StatusEfuseTimeout;
}

void fwLogOnSigint(int) { fwLogStop = 1; }

void printRestartBanner(FILE* text)
{
    char line[82];
    for (int i = 0; i < 80; ++i) {
        line[i] = '>';
    }
    line[80] = '\n';
    line[81] = '\0';
    // The middle line is 1 + 33 + 12 + 34 = 80 characters between two rows of '>'.
    std::fprintf(text, "%s>%33sMAC FW RESET%34s\n%s", line, "", "", line);
    std::fflush(text);
}

}  // namespace

bool fwLogRestarted(uint16_t previous, uint16_t current)
{
    // previous 100, current 10: the difference wraps to 65446, which is above 16, so it is a
    // restart. previous 0xFFFE, current 0x0005: the difference is 7, so it is only a wrap.
    return current < previous && static_cast<uint16_t>(current - previous) > HeartbeatWrapStep;
}

void fwLogPrintTextDestination(const char* textPath)
{
    if (textPath != nullptr) {
        std::printf("Writing text MAC log to '%s'\n", textPath);
    } else {
        std::printf("Text MAC log:\n\n");
    }
}

int fwLogCapture(const FwLogOptions& options, const FwLogCatalogue* catalogue, FILE* text)
{
    DeviceHandle handle;
    if (int status = toolOpenDevice(options.device, options.family, &handle); status != StatusOk) {
        return status;
    }
    FILE* binaryLog = std::fopen(options.binary, "wb");
    if (binaryLog == nullptr) {
        std::printf("Error: Failed to open file '%s' for writing\n", options.binary);
        devClose(&handle);
        return StatusFileOpen;
    }
    uint8_t snapshot[RingBytes];
    std::signal(SIGINT, fwLogOnSigint);
    std::printf("Writing binary MAC log to '%s'\n", options.binary);
    if (catalogue != nullptr) {
        fwLogPrintTextDestination(options.text);
    }
    std::fflush(stdout);

    const uint64_t start = timeNowUs();
    // Seconds become microseconds; a time-out of 0 skips the check at the end of the loop.
    const uint64_t limit = static_cast<uint64_t>(options.timeout) * 1000000u;
    // -1 makes every TR number count as unseen.
    int32_t last = -1;
    uint16_t previous = 0;
    while (fwLogStop == 0) {
        // The heartbeat is read before the ring: a restart between the two then shows at the next
        // poll, whereas a restart seen only after the ring was copied would emit the old ring again.
        const uint16_t heartbeat = static_cast<uint16_t>(macBitRead(&handle, HeartbeatWord, 0xFFFF0000u, 16));
        if (fwLogSnapshot(&handle, snapshot) == StatusOk) {
            if (fwLogRestarted(previous, heartbeat)) {
                // A restarted firmware numbers from low again, so the old mark would hide its
                // records.
                last = -1;
                if (catalogue != nullptr) {
                    printRestartBanner(text);
                }
            }
            last = fwLogDecodeBuffer(snapshot, RingBytes, last, catalogue, binaryLog, text);
            // Advances only after a snapshot was decoded, so a failed snapshot keeps the older
            // reading for comparison.
            previous = heartbeat;
        }
        if (options.timeout != 0 && timeNowUs() - start > limit) {
            fwLogStop = 1;
        }
    }
    devClose(&handle);
    std::fclose(binaryLog);
    return StatusOk;
}
