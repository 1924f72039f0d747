// The Tessel board and its MDIO engine.
#include "tessel.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace FTDI::Tessel {

namespace {

// The PHY count given to the base engine. The constructor below starts queues 0 through 31
// inclusive, which is 32 queues.
constexpr uint32_t PhyCount = 31;
constexpr uint8_t PhySelectRegister = 5;
// Every frame is five bytes: the reset, the board read and write, and each MDIO operation. This
// matches the five bytes appendFrame inserts.
constexpr size_t FrameBytes = 5;
constexpr uint32_t ReplyBytes = 3;
// These are one batch's limits. check_overflow flushes a PHY early once a new frame would take its
// command bytes past 65535, or once its expected reply bytes already exceed 65532 (21844
// three-byte replies).
constexpr uint64_t MaxCommandBytes = 65535;
constexpr uint64_t MaxReplyBytes = 65532;

// One reply buffer is shared by every Tessel engine. It only ever grows, and flush decodes from it
// before returning, so its contents need not outlive one flush.
std::vector<uint8_t>& replyBuffer()
{
    static std::vector<uint8_t> buffer(1024);
    return buffer;
}

void appendFrame(std::vector<uint8_t>& commands, uint8_t operation, uint16_t address, uint16_t data)
{
    // Both fields are little-endian. Address 0x1234 with data 0xABCD appends {operation, 0x34,
    // 0x12, 0xCD, 0xAB}.
    commands.insert(commands.end(), {operation, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                     static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8)});
}

// The operation byte carries the MMD in its low five bits; a wider MMD would turn the frame into
// another operation.
uint8_t mdioOperation(uint8_t base, uint32_t mmd)
{
    if (mmd > 31) {
        throw std::runtime_error("Invalid MMD " + std::to_string(mmd) + ": the frame carries 0-31.");
    }
    // A read of MMD 3 gives 0x60 | 3 = 0x63. A write (0x40) with MMD 32 would give 0x60, the read
    // base, which is why anything above 31 is refused.
    return static_cast<uint8_t>(base | mmd);
}

}  // namespace

Device::Device(std::string name_, std::string serial_, std::string description_)
    : FTDI::Device(std::move(name_), std::move(serial_), std::move(description_))
{
    // The engine stores a pointer to this device, so it is built once the base part is complete.
    mdio = std::make_unique<MDIO>(*this);
}

void Device::reset()
{
    // The all-zero frame is written, and no reply is read.
    const uint8_t frame[FrameBytes] = {};
    ftWrite(frame, sizeof frame);
}

uint8_t Device::boardRead(uint32_t reg)
{
    // The lock is held across the write and the read, so no other exchange on the shared mutex can
    // fall between the request and its three-byte answer.
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    const uint8_t frame[FrameBytes] = {0xE0, static_cast<uint8_t>(reg), 0, 0, 0};
    ftWrite(frame, sizeof frame);
    uint8_t reply[ReplyBytes];
    ftRead(reply, sizeof reply);
    // Only the middle byte of the reply is the register value.
    return reply[1];
}

void Device::boardWrite(uint32_t reg, uint32_t value)
{
    // The register and the value are each cut to their low byte, so value 0x1FF is sent as 0xFF.
    const uint8_t frame[FrameBytes] = {0xC0, static_cast<uint8_t>(reg), 0, static_cast<uint8_t>(value), 0};
    ftWrite(frame, sizeof frame);
}

bool Device::AddDevices(std::vector<std::unique_ptr<FTDI::Device>>& list, const FT_DEVICE_LIST_INFO_NODE& node)
{
    const std::string serial = fieldText(node.SerialNumber);
    // An empty serial is refused before back() is touched. A serial like "FT12AB" is a Tessel, and
    // "FT12AA" is left to the caller.
    if (serial.empty() || serial.back() != 'B') {
        return false;
    }
    for (const auto& device : list) {
        // A board listed by an earlier enumerate is still claimed (true), but no second adapter is
        // added. The name equals the serial, since the push below sets both to it.
        if (device->name == serial) {
            return true;
        }
    }
    list.push_back(std::make_unique<Device>(serial, serial,
                                            fieldText(node.Description)));
    return true;
}

MDIO::MDIO(Device& device_) : FTDI::MDIO(device_, PhyCount), tessel(&device_)
{
    for (uint32_t phy = 0; phy <= PhyCount; ++phy) {
        clearPhy(phy);
    }
}

void MDIO::clearPhy(uint32_t phy)
{
    FTDI::MDIO::clearPhy(phy);
    // For phy 7, the select frame is {0xC0, 5, 0, 7, 0}, a board write of 7 into register 5.
    appendFrame(commands[phy], 0xC0, PhySelectRegister, static_cast<uint16_t>(phy));
}

void MDIO::write(uint32_t phy, uint32_t mmd, uint16_t reg, uint32_t value)
{
    check_phyid(phy);
    const uint8_t operation = mdioOperation(0x40, mmd);
    // The MMD is validated before the overflow check, so an invalid MMD never triggers an early
    // flush.
    check_overflow(phy);
    appendFrame(commands[phy], operation, reg, static_cast<uint16_t>(value));
}

void MDIO::read(uint32_t phy, uint32_t mmd, uint16_t reg)
{
    check_phyid(phy);
    const uint8_t operation = mdioOperation(0x60, mmd);
    check_overflow(phy);
    appendFrame(commands[phy], operation, reg, 0);
    // Each read expects one three-byte reply. flush sums these sizes to know how many bytes to
    // read back.
    replySizes[phy].push_back(ReplyBytes);
}

void MDIO::check_overflow(uint32_t phy)
{
    uint64_t replies = 0;
    for (uint32_t size : replySizes[phy]) {
        replies += size;
    }
    if (commands[phy].size() + FrameBytes > MaxCommandBytes || replies > MaxReplyBytes) {
        flushEarly(phy);
    }
}

std::vector<uint32_t> MDIO::flush(uint32_t phy)
{
    check_phyid(phy);
    std::vector<uint32_t> values;
    if (!commands[phy].empty()) {
        values = guardedExchange(phy, [&] {
            std::vector<uint8_t> out;
            // The queue is swapped out and its select frame restored before anything is written.
            // If the write or read then throws, the next batch still starts with this PHY's
            // select.
            out.swap(commands[phy]);
            appendFrame(commands[phy], 0xC0, PhySelectRegister, static_cast<uint16_t>(phy));
            tessel->ftWrite(out.data(), out.size());
            uint64_t total = 0;
            for (uint32_t size : replySizes[phy]) {
                total += size;
            }
            std::vector<uint8_t>& buffer = replyBuffer();
            // The buffer only grows. For example, 400 queued reads need 1200 bytes and enlarge the
            // initial 1024-byte buffer.
            if (buffer.size() < total) {
                buffer.resize(total);
            }
            tessel->ftRead(buffer.data(), total);
            replySizes[phy].clear();
            return decodeReplies(buffer.data(), total);
        });
    }
    return withSavedValues(phy, std::move(values));
}

}  // namespace FTDI::Tessel
