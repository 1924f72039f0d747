// The Tessel board and its engine on the simulated board behind an FT2232H's channel B.
#include <cstring>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <kvsim/model.h>

#include "ftdi_support.h"
#include "tessel.h"

namespace {

// Subclassed only to read the engine's per-PHY command buffer before a flush.
class ProbeMdio : public FTDI::Tessel::MDIO {
public:
    using FTDI::Tessel::MDIO::MDIO;
    const std::vector<uint8_t>& queued(uint32_t phy) const { return commands[phy]; }
};

// Copying at most size minus one into a zero-filled node keeps a terminating zero even when the
// text is longer.
FT_DEVICE_LIST_INFO_NODE node(const char* serial, const char* description)
{
    FT_DEVICE_LIST_INFO_NODE n{};
    std::strncpy(n.SerialNumber, serial, sizeof n.SerialNumber - 1);
    std::strncpy(n.Description, description, sizeof n.Description - 1);
    return n;
}

TEST(FtdiTessel, AddDevices)
{
    std::vector<std::unique_ptr<FTDI::Device>> list;
    // Channel B is taken and returns true, channel A and an empty node are refused; the second
    // TS01B also returns true but adds no second entry, so the list holds one.
    EXPECT_TRUE(FTDI::Tessel::Device::AddDevices(list, node("TS01B", "Tessel B")));
    EXPECT_FALSE(FTDI::Tessel::Device::AddDevices(list, node("TS01A", "Tessel A")));
    EXPECT_FALSE(FTDI::Tessel::Device::AddDevices(list, node("", "")));
    EXPECT_TRUE(FTDI::Tessel::Device::AddDevices(list, node("TS01B", "Tessel B")));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "TS01B");
    EXPECT_EQ(list[0]->serial, "TS01B");
    EXPECT_EQ(list[0]->nameLower, "ts01b");
    EXPECT_EQ(list[0]->description, "Tessel B");
    EXPECT_NE(dynamic_cast<FTDI::Tessel::Device*>(list[0].get()), nullptr);
}

TEST(FtdiTessel, Decoder)
{
    // Each value follows the marker byte 9, low byte first: 9, 0x34, 0x12 gives 0x1234; the
    // trailing lone 9 yields nothing.
    const uint8_t replies[] = {9, 0x34, 0x12, 9, 0xCD, 0xAB, 9};
    EXPECT_EQ(FTDI::Tessel::decodeReplies(replies, sizeof replies), (std::vector<uint32_t>{0x1234, 0xABCD}));
}

class FtdiTesselBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No MPSSE set-up; five zero bytes are written through the device before the test starts.
        ASSERT_NO_FATAL_FAILURE(ftditest::openForDevice(channel_, "TS01B", false, device_, {0, 0, 0, 0, 0}));
    }
    FTDI::Tessel::Device device_{"TS01B", "TS01B", "Tessel B"};
    std::unique_ptr<ftditest::OpenChannel> channel_;
};

TEST_F(FtdiTesselBoard, FramesAndReplies)
{
    kvsim::model().spaceWrite("mmd07", 0x20, 0x1111);
    kvsim::model().spaceWrite("mmd07", 0x21, 0x2222);
    ProbeMdio engine(device_);
    // Constructing the engine already queues the 5-byte select for each PHY, ending here in PHY
    // number 3.
    EXPECT_EQ(engine.queued(3), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x03, 0x00}));
    engine.read(3, 0x1E, 0x0020);
    // A read adds 5 bytes: 0x7E keeps the MMD 0x1E in its low five bits, then the register 0x0020
    // low byte first, then two zero bytes.
    EXPECT_EQ(engine.queued(3), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x03, 0x00, 0x7E, 0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(engine.flush(3), std::vector<uint32_t>{0xFFFF});   // nobody at PHY 3
    // Board register 5 follows the PHY the last flush selected: 3 here, 0 after the flush of PHY
    // 0.
    EXPECT_EQ(device_.boardRead(5), 3);

    engine.write(0, 7, 0x0022, 0x3333);
    engine.read(0, 7, 0x0021);
    engine.read(0, 7, 0x0020);
    engine.read(0, 7, 0x0022);
    // Values come back in queue order, and the read of 0x0022 sees the 0x3333 written earlier in
    // the same batch.
    EXPECT_EQ(engine.flush(0), (std::vector<uint32_t>{0x2222, 0x1111, 0x3333}));
    EXPECT_EQ(engine.queued(0), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x00, 0x00}));   // the next batch's select
    EXPECT_EQ(device_.boardRead(5), 0);
    device_.boardWrite(9, 0x1A5);
    // Only the low byte of 0x1A5 is kept.
    EXPECT_EQ(device_.boardRead(9), 0xA5);

    const auto lines = ftditest::newTraceLines();
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi TS01B tessel mdio read 1E.0020 @3 = FFFF"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi TS01B tessel mdio write 07.0022 @0 = 3333"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi TS01B tessel board write 5 = 0x00"), 1u);
}

TEST_F(FtdiTesselBoard, RefusedRequests)
{
    ProbeMdio engine(device_);
    // PHY and MMD numbers must be below 32; 0x20 as an MMD is refused the same way.
    EXPECT_THROW(engine.read(32, 1, 0), std::runtime_error);
    EXPECT_THROW(engine.flush(32), std::runtime_error);
    EXPECT_THROW(engine.read(1, 32, 0), std::runtime_error);   // would be a board register read
    EXPECT_THROW(engine.write(1, 0x20, 0, 0), std::runtime_error);
    // The refused requests left only the select queued.
    EXPECT_EQ(engine.queued(1).size(), 5u);
    engine.read_c22(1, 2);   // not a Tessel operation: nothing queued
    engine.read32(1, 0x10);
    EXPECT_EQ(engine.flush(1), std::vector<uint32_t>{});
}

// A failed flush starts the PHY's queue again with its select; the next batch is answered right.
TEST_F(FtdiTesselBoard, FailedFlushRestartsWithTheSelect)
{
    kvsim::model().spaceWrite("mmd07", 0x30, 0x4444);
    ProbeMdio engine(device_);
    engine.read(2, 7, 0x30);
    ftditest::setKnob("ftdi.fail.write", "1");
    EXPECT_THROW(engine.flush(2), FTDI::Exceptions::DeviceConnection);
    ftditest::setKnob("ftdi.fail.write", "");
    // The failed write leaves the queue holding just PHY 2's select, and clear keeps that select
    // as well.
    EXPECT_EQ(engine.queued(2), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x02, 0x00}));
    engine.clear();
    EXPECT_EQ(engine.queued(2), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x02, 0x00}));
    engine.read(0, 7, 0x30);
    // The value written at the start still comes back, so the earlier failure left the channel
    // usable.
    EXPECT_EQ(engine.flush(0), std::vector<uint32_t>{0x4444});
}

// The early flush keeps one exchange below 65,535 command bytes; the caller gets every value in order.
TEST_F(FtdiTesselBoard, EarlyFlushKeepsTheOrder)
{
    kvsim::model().spaceWrite("mmd07", 0x40, 0x0040);
    kvsim::model().spaceWrite("mmd07", 0x41, 0x0041);
    ProbeMdio engine(device_);
    // 13,200 reads of 5 bytes plus the 5-byte select make 66,005 bytes, more than 65,535, so at
    // least one early flush has to happen inside read.
    const uint32_t reads = 13200;
    for (uint32_t i = 0; i < reads; ++i) {
        // Alternating between two registers makes any reordering of the values show.
        engine.read(0, 7, static_cast<uint16_t>(0x40 + i % 2));
        ASSERT_LE(engine.queued(0).size(), 65535u);
    }
    const std::vector<uint32_t> values = engine.flush(0);
    ASSERT_EQ(values.size(), reads);
    for (uint32_t i = 0; i < reads; ++i) {
        ASSERT_EQ(values[i], 0x40 + i % 2) << i;
    }
}

}  // namespace
