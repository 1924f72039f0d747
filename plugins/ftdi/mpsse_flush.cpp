// The J3 flushes: one write of the queue, one read of all its replies.
#include <mutex>

#include "ftdi_device.h"
#include "mpsse_sequences.h"

namespace FTDI::J3 {

namespace {

constexpr size_t InitialReplyBuffer = 65535;

std::vector<uint8_t>& mdioReplyBuffer()
{
    static std::vector<uint8_t> buffer(InitialReplyBuffer);
    return buffer;
}

std::vector<uint8_t>& i2cReplyBuffer()
{
    static std::vector<uint8_t> buffer(InitialReplyBuffer);
    return buffer;
}

// Sends the queue (ended by send-immediate when replies are due, and the idle pins) and reads the
// replies into the buffer. A failure leaves neither list nor received bytes behind.
void exchange(Device& device, Commands& commands, Sizes& sizes, uint64_t replyBytes, std::vector<uint8_t>& buffer)
{
    try {
        if (replyBytes > 0) {
            commands.push_back(0x87);
        }
        if (!commands.empty()) {
            commands.insert(commands.end(), {0x80, 0x03, 0x03});
            Commands out;
            out.swap(commands);
            device.ftWrite(out.data(), out.size());
        }
        if (replyBytes > 0) {
            if (buffer.size() < replyBytes) {
                buffer.resize(replyBytes);
            }
            device.ftRead(buffer.data(), replyBytes);
        }
    } catch (...) {
        commands.clear();
        sizes.clear();
        device.purgeReceived();
        throw;
    }
}

}  // namespace

std::vector<uint32_t> mdio_flush(Device& device, Commands& commands, Sizes& sizes)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    const uint64_t total = mdioReplyBytes(sizes);
    exchange(device, commands, sizes, total, mdioReplyBuffer());
    std::vector<uint32_t> values = decodeMdioReplies(mdioReplyBuffer().data(), total, sizes);
    sizes.clear();
    return values;
}

std::vector<uint8_t> i2c_flush(Device& device, Commands& commands, Sizes& sizes)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    const uint64_t total = i2cReplyBytes(sizes);
    exchange(device, commands, sizes, total, i2cReplyBuffer());
    return decodeI2cReplies(i2cReplyBuffer().data(), total, sizes);
}

std::vector<uint32_t> mdio_over_smbus_flush(Device& device, Commands& commands, Sizes& sizes)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    const std::vector<uint8_t> data = i2c_flush(device, commands, sizes);
    std::vector<uint32_t> values = decodeSmbusValues(data, sizes);
    sizes.clear();
    return values;
}

}  // namespace FTDI::J3
