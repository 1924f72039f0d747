// The MPSSE sequences byte for byte, their decoders, and the sequences answered by the simulator on
// the model; the device base's errors, byte movers and engine checks.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdi_device.h"
#include "ftdi_support.h"
#include "mpsse_sequences.h"

using namespace FTDI::J3;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes repeat(const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Bytes IDLE = {0x80, 0x03, 0x03};
const Bytes PREP = {0x80, 0x02, 0x03};
const Bytes START = {0x80, 0x00, 0x03};
const Bytes TA_READ = {0x80, 0x00, 0x01, 0x22, 0x01};
const Bytes TA_WRITE = {0x13, 0x01, 0x80};
const Bytes IN16 = {0x20, 0x01, 0x00};
const Bytes IN32 = {0x20, 0x01, 0x00, 0x22, 0x00, 0x20, 0x01, 0x00};
const Bytes PRE32 = repeat({0x13, 0x07, 0xFF}, 4);
Bytes out16(uint16_t v) { return {0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes out32(uint32_t v)
{
    return {0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), 0x13, 0x00, 0x00,
            0x11, 0x01, 0x00, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
const Bytes I2C_START = cat({repeat({0x80, 0x01, 0x03}, 4), repeat(START, 4)});
const Bytes I2C_STOP = cat({repeat(START, 4), repeat({0x80, 0x01, 0x03}, 4), repeat(IDLE, 4)});
Bytes sendByte(uint8_t b) { return {0x11, 0x00, 0x00, b, 0x80, 0x02, 0x03, 0x22, 0x00}; }
Bytes receiveByte(bool ack) { return {0x20, 0x00, 0x00, 0x13, 0x00, static_cast<uint8_t>(ack ? 0 : 0xFF), 0x80, 0x02, 0x03}; }

struct Golden {
    const char* name;
    std::function<int(Commands&, Sizes&)> build;
    Bytes bytes;
    Sizes sizes;
};

TEST(FtdiSequences, GoldenBytes)
{
    const Bytes c45Head = cat({PREP, PRE32, START, {0x13, 0x01, 0x00}});
    const Bytes kvHead = cat({PREP, PRE32, START, {0x13, 0x01, 0x40, 0x13, 0x01, 0x00, 0x13, 0x04, 0x08}});
    const Golden cases[] = {
        {"preamble 32", [](Commands& c, Sizes&) { mdio_preamble(32, c); return 0; }, PRE32, {}},
        {"preamble 0", [](Commands& c, Sizes&) { mdio_preamble(0, c); return 0; }, {}, {}},
        {"preamble 12", [](Commands& c, Sizes&) { mdio_preamble(12, c); return 0; },
         {0x13, 0x07, 0xFF, 0x13, 0x03, 0xFF}, {}},
        {"clause-45 read 1E.0020 @1",
         [](Commands& c, Sizes& s) { return clause45_mdio_writeAddr_cmds(32, 1, 30, 0x20, c, s) | clause45_mdio_read_cmds(32, 1, 30, c, s); },
         cat({c45Head, {0x13, 0x01, 0x00, 0x13, 0x04, 0x08, 0x13, 0x04, 0xF0}, TA_WRITE, {0x11, 0x01, 0x00, 0x00, 0x20},
              c45Head, {0x13, 0x01, 0xC0, 0x13, 0x04, 0x08, 0x13, 0x04, 0xF0}, TA_READ, IN16}),
         {3}},
        {"clause-45 write 1.0009 @1 = 0xBEEF", [](Commands& c, Sizes& s) { return clause45_mdio_write_cmds(32, 1, 1, 0xBEEF, c, s); },
         cat({c45Head, {0x13, 0x01, 0x40, 0x13, 0x04, 0x08, 0x13, 0x04, 0x08}, TA_WRITE, out16(0xBEEF)}), {}},
        {"clause-45 read with increment", [](Commands& c, Sizes& s) { return clause45_mdio_readinc_cmds(0, 31, 31, c, s); },
         cat({PREP, START, {0x13, 0x01, 0x00, 0x13, 0x01, 0x80, 0x13, 0x04, 0xF8, 0x13, 0x04, 0xF8}, TA_READ, IN16}), {3}},
        {"clause-22 read 5 @2", [](Commands& c, Sizes& s) { return clause22_mdio_read_cmds(32, 2, 5, c, s); },
         cat({PREP, PRE32, START, {0x13, 0x01, 0x40, 0x13, 0x01, 0x80, 0x13, 0x04, 0x10, 0x13, 0x04, 0x28}, TA_READ, IN16}), {3}},
        {"clause-22 write 13 @2 = 0x4007", [](Commands& c, Sizes& s) { return clause22_mdio_write_cmds(32, 2, 13, 0x4007, c, s); },
         cat({PREP, PRE32, START, {0x13, 0x01, 0x40, 0x13, 0x01, 0x40, 0x13, 0x04, 0x10, 0x13, 0x04, 0x68}, TA_WRITE, out16(0x4007)}), {}},
        {"32-bit read at address", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_read_cmds(32, 1, 0x12345678, c, s); },
         cat({kvHead, {0x13, 0x02, 0x00}, out32(0x12345678), TA_READ, IN32}), {6}},
        {"32-bit read pre-increment", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_read_preinc_addr_cmds(32, 1, c, s); },
         cat({kvHead, {0x13, 0x02, 0x20}, TA_READ, IN32}), {6}},
        {"32-bit read current", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_read_current_addr_cmds(32, 1, c, s); },
         cat({kvHead, {0x13, 0x02, 0x40}, TA_READ, IN32}), {6}},
        {"32-bit write at address", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_write_cmds(32, 1, 0x7000, 0xCAFEF00D, c, s); },
         cat({kvHead, {0x13, 0x02, 0x80}, out32(0x7000), TA_WRITE, out32(0xCAFEF00D)}), {}},
        {"32-bit write pre-increment", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_write_preinc_addr_cmds(32, 1, 5, c, s); },
         cat({kvHead, {0x13, 0x02, 0xA0}, TA_WRITE, out32(5)}), {}},
        {"32-bit write current", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_write_current_addr_cmds(32, 1, 6, c, s); },
         cat({kvHead, {0x13, 0x02, 0xC0}, TA_WRITE, out32(6)}), {}},
        {"32-bit operation 3", [](Commands& c, Sizes& s) { return clause22_32bit_mdio_transaction(3, 32, 1, 0, 0, c, s); },
         cat({kvHead, {0x13, 0x02, 0x60}}), {}},
        {"I2C start and stop", [](Commands& c, Sizes&) { set_start(c); set_stop(c); return 0; }, cat({I2C_START, I2C_STOP}), {}},
        {"I2C byte out and in", [](Commands& c, Sizes&) { send_byte(c, 0xA5); receive_byte(c, true); receive_byte(c, false); return 0; },
         cat({sendByte(0xA5), receiveByte(true), receiveByte(false)}), {}},
        {"I2C write", [](Commands& c, Sizes& s) { i2c_write_cmds(0x50, {0x02, 0x01}, c, s); return 0; },
         cat({I2C_START, sendByte(0xA0), sendByte(0x02), sendByte(0x01), I2C_STOP}), {3, 0}},
        {"I2C read, idle first", [](Commands& c, Sizes& s) { i2c_read_cmds(0x50, 2, c, s, true); return 0; },
         cat({IDLE, I2C_START, sendByte(0xA1), receiveByte(true), receiveByte(false), I2C_STOP}), {1, 2}},
        {"SMBus MDIO read 1 @0x25", [](Commands& c, Sizes& s) { mdio_over_smbus_read_cmds(0x25, 1, c, s, true); return 0; },
         cat({IDLE, I2C_START, sendByte(0x4A), sendByte(0x61), IDLE, I2C_START, sendByte(0x4B), receiveByte(true),
              receiveByte(false), I2C_STOP}), {3, 2}},
        {"SMBus 32-bit halves", [](Commands& c, Sizes& s) { mdio_over_smbus_read_cmds(0x25, 0, c, s, false); mdio_over_smbus_read_cmds(0x25, 1, c, s, false); c.clear(); return 0; },
         {}, {3, SmbusLowHalf, 3, SmbusHighHalf}},
        {"SMBus MDIO write 1 @0x25 = 0x1234", [](Commands& c, Sizes& s) { mdio_over_smbus_write_cmds(0x25, 1, 0x1234, c, s, true); return 0; },
         cat({IDLE, I2C_START, sendByte(0x4A), sendByte(0x21), sendByte(0x34), sendByte(0x12), I2C_STOP}), {4, 0}},
        {"contention check", [](Commands& c, Sizes&) { check_contention_cmds(c); return 0; }, {0x83}, {}},
    };
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.name);
        Commands c;
        Sizes s;
        EXPECT_EQ(g.build(c, s), 0);
        EXPECT_EQ(c, g.bytes);
        EXPECT_EQ(s, g.sizes);
    }
}

TEST(FtdiSequences, RefusedFramesQueueNothing)
{
    Commands c;
    Sizes s;
    testing::internal::CaptureStdout();
    EXPECT_EQ(clause45_mdio_read_cmds(65, 1, 1, c, s), -1);
    EXPECT_EQ(clause22_32bit_mdio_read_cmds(100, 1, 0, c, s), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The preamble value 65 is invalid. Valid values are between 0 && 64.\n"
              "The preamble value 100 is invalid. Valid values are between 0 && 64.\n");
    EXPECT_EQ(clause45_mdio_read_cmds(64, 1, 1, c, s), 0);
    c.clear();
    s.clear();
    // A field that does not fit is refused rather than sent to another register or operation.
    const std::function<void()> refused[] = {
        [&] { clause45_mdio_read_cmds(32, 1, 32, c, s); },
        [&] { clause45_mdio_writeAddr_cmds(32, 32, 1, 0, c, s); },
        [&] { clause22_mdio_read_cmds(32, 1, 32, c, s); },
        [&] { clause22_32bit_mdio_read_cmds(32, 40, 0, c, s); },
        [&] { mdio_over_smbus_read_cmds(0x25, 33, c, s, true); },
        [&] { i2c_write_cmds(128, {1}, c, s); },
        [&] { i2c_read_cmds(200, 1, c, s, false); },
    };
    for (const auto& call : refused) {
        EXPECT_THROW(call(), std::runtime_error);
    }
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(s.empty());
}

TEST(FtdiSequences, Decoders)
{
    const uint8_t mdio[] = {0x02, 0x12, 0x34, 0x02, 0xDE, 0xAD, 0x00, 0xBE, 0xEF, 0x02, 0x01};
    EXPECT_EQ(decodeMdioReplies(mdio, sizeof mdio, {3, 6, 3}), (std::vector<uint32_t>{0x1234, 0xDEADBEEF}));
    EXPECT_EQ(decodeMdioReplies(mdio, 5, {3, 6}), (std::vector<uint32_t>{0x1234}));   // the rest did not come

    const uint8_t i2c[] = {0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x78, 0x56, 0x00, 0xCD, 0xAB};
    const Sizes sizes = {3, SmbusLowHalf, 1, SmbusHighHalf, 1, 2};
    const std::vector<uint8_t> data = decodeI2cReplies(i2c, sizeof i2c, sizes);
    EXPECT_EQ(data, (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0xCD, 0xAB}));
    EXPECT_EQ(decodeSmbusValues(data, sizes), (std::vector<uint32_t>{0x56781234, 0xABCD}));
    EXPECT_EQ(i2cReplyBytes(sizes), sizeof i2c);
    EXPECT_EQ(decodeSmbusValues({0x01}, {3, 2}), std::vector<uint32_t>{});
}

// The device base: error texts, byte movers, PHY checks, the early-flush flag.
TEST(FtdiDeviceBase, ErrorTexts)
{
    struct Case {
        FT_STATUS status;
        const char* text;
    } cases[] = {
        {0, "Device Communication problem: P: M"},
        {4, "Device Communication problem: P: M: IO Error."},
        {42, "Device Communication problem: P: M: "},
    };
    for (const Case& c : cases) {
        try {
            FTDI::error("P", "M", c.status);
            ADD_FAILURE() << "no exception for " << c.status;
        } catch (const FTDI::Exceptions::DeviceConnection& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_NO_THROW(FTDI::error("P", "M", 4, false));
    EXPECT_STREQ(FTDI::Exceptions::NoDevice("x").what(), "Device not found/in use: x");
    EXPECT_EQ(FTDI::ERROR_STRINGS.size(), 21u);   // the 20 rows, and the look-up of 42 above
    std::string name = "AbC:MDIO";
    FTDI::lowercaseString(name);
    EXPECT_EQ(name, "abc:mdio");
}

class ProbeEngine : public FTDI::MDIO {
public:
    ProbeEngine(FTDI::Device& owner, uint32_t count) : MDIO(owner, count) {}
    std::vector<uint32_t> flush(uint32_t phy) override
    {
        flushes++;
        sawFlag = overflowFlushing;
        if (fail) {
            return guardedExchange(phy, []() -> std::vector<uint32_t> { throw std::runtime_error("flush failed"); });
        }
        return withSavedValues(phy, {7});
    }
    void check_overflow(uint32_t phy) override { flushEarly(phy); }
    void queue(uint32_t phy) { commands[phy].push_back(1); replySizes[phy].push_back(3); }
    size_t queued(uint32_t phy) const { return commands[phy].size() + replySizes[phy].size() + savedValues[phy].size(); }
    bool flagSet() const { return overflowFlushing; }
    int flushes = 0;
    bool sawFlag = false;
    bool fail = false;
};

TEST(FtdiDeviceBase, EngineChecksAndEarlyFlush)
{
    FTDI::Device device("FT01:MDIO", "FT01", "J3U I2C MDIO");
    EXPECT_EQ(device.nameLower, "ft01:mdio");
    ProbeEngine engine(device, 31);
    EXPECT_NO_THROW(engine.check_phyid(31));
    try {
        engine.set_preamble(32, 16);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FT01: Phy id, 32, out of range: min = 0, max = 31");
    }
    // An early flush keeps its values for the next ordinary flush and clears its flag.
    engine.check_overflow(3);
    EXPECT_TRUE(engine.sawFlag);
    EXPECT_FALSE(engine.flagSet());
    EXPECT_EQ(engine.flush(3), (std::vector<uint32_t>{7, 7}));
    // A failing early flush clears the flag too, and drops the PHY's queue.
    engine.queue(3);
    engine.fail = true;
    EXPECT_THROW(engine.check_overflow(3), std::runtime_error);
    EXPECT_FALSE(engine.flagSet());
    EXPECT_EQ(engine.queued(3), 0u);
    // clear() leaves the last PHY (31) alone, as the engines expect.
    engine.queue(30);
    engine.queue(31);
    engine.clear();
    EXPECT_EQ(engine.queued(30), 0u);
    EXPECT_EQ(engine.queued(31), 2u);
    // No exchange for nothing.
    EXPECT_NO_THROW(device.ftRead(nullptr, 0));
    EXPECT_NO_THROW(device.ftWrite(nullptr, 0));
}

// The sequences on the simulator: a J3 MDIO/I2C channel set up as the board's open does.
class FtdiOnModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock and pins as a J3 board's open sets them (5 MHz), ended by a send-immediate.
        ASSERT_NO_FATAL_FAILURE(ftditest::openForDevice(
            channel_, "FT01", true, device_,
            {0x8D, 0x9E, 0x07, 0x00, 0x8A, 0x97, 0x80, 0x03, 0x03, 0x86, 0x05, 0x00, 0x85, 0x87}));
    }
    std::vector<uint32_t> mdio(const std::function<void(Commands&, Sizes&)>& build)
    {
        Commands c;
        Sizes s;
        build(c, s);
        return mdio_flush(device_, c, s);
    }
    std::vector<uint32_t> smbus(const std::function<void(Commands&, Sizes&)>& build)
    {
        Commands c;
        Sizes s;
        build(c, s);
        return mdio_over_smbus_flush(device_, c, s);
    }
    FTDI::Device device_{"FT01:MDIO", "FT01", "J3U I2C MDIO"};
    std::unique_ptr<ftditest::OpenChannel> channel_;
};

TEST_F(FtdiOnModel, MdioFramesReachThePhy)
{
    kvsim::Chip& chip = kvsim::model();
    const uint16_t firmware = kvsim::phyRead(chip, 0, 0x1E, 0x20);
    EXPECT_EQ(mdio([](Commands& c, Sizes& s) {
                  clause45_mdio_writeAddr_cmds(32, 0, 0x1E, 0x20, c, s);
                  clause45_mdio_read_cmds(32, 0, 0x1E, c, s);
                  clause45_mdio_writeAddr_cmds(32, 0, 7, 0x1234, c, s);
                  clause45_mdio_write_cmds(32, 0, 7, 0xBEEF, c, s);
                  clause45_mdio_read_cmds(32, 0, 7, c, s);
                  clause45_mdio_writeAddr_cmds(32, 5, 7, 0x1234, c, s);   // nobody at address 5
                  clause45_mdio_read_cmds(32, 5, 7, c, s);
              }),
              (std::vector<uint32_t>{firmware, 0xBEEF, 0xFFFF}));
    EXPECT_EQ(chip.spaceRead("mmd07", 0x1234), 0xBEEFu);
    // Clause 22: MMD 7 through registers 13 and 14.
    EXPECT_EQ(mdio([](Commands& c, Sizes& s) {
                  clause22_mdio_write_cmds(32, 0, 13, 0x0007, c, s);
                  clause22_mdio_write_cmds(32, 0, 14, 0x1234, c, s);
                  clause22_mdio_write_cmds(32, 0, 13, 0x4007, c, s);
                  clause22_mdio_read_cmds(32, 0, 14, c, s);
              }),
              (std::vector<uint32_t>{0xBEEF}));
    const auto lines = ftditest::newTraceLines();
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi FT01 mdio read 07.1234 @0 = BEEF"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "@5 = FFFF, no PHY"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "send immediate"), 2u);
}

TEST_F(FtdiOnModel, RegisterFramesReachTheMac)
{
    EXPECT_EQ(mdio([](Commands& c, Sizes& s) {
                  clause22_32bit_mdio_write_cmds(32, 0, 0x7000, 0xCAFEF00D, c, s);
                  clause22_32bit_mdio_write_preinc_addr_cmds(32, 0, 0x11112222, c, s);
                  clause22_32bit_mdio_read_cmds(32, 0, 0x7000, c, s);
                  clause22_32bit_mdio_read_preinc_addr_cmds(32, 0, c, s);
                  clause22_32bit_mdio_read_current_addr_cmds(32, 0, c, s);
              }),
              (std::vector<uint32_t>{0xCAFEF00D, 0x11112222, 0x11112222}));
    EXPECT_EQ(kvsim::model().read32(0x7004), 0x11112222u);
}

TEST_F(FtdiOnModel, SmbusReachesThePhyAndTheMac)
{
    kvsim::model().write32(0x7008, 0x89ABCDEF);
    EXPECT_EQ(smbus([](Commands& c, Sizes& s) {
                  mdio_over_smbus_writeAddr_cmds(0x25, 7, 0x0042, c, s, true);
                  mdio_over_smbus_write_cmds(0x25, 7, 0x5A5A, c, s, true);
                  mdio_over_smbus_writeAddr_cmds(0x25, 7, 0x0042, c, s, true);
                  mdio_over_smbus_read_cmds(0x25, 7, c, s, true);
                  // A 32-bit register in the legacy framing: address halves, then the low and high reads.
                  mdio_over_smbus_writeAddr_cmds(0x25, 1, 0x0000, c, s, false);
                  mdio_over_smbus_writeAddr_cmds(0x25, 0, 0x7008, c, s, false);
                  mdio_over_smbus_read_cmds(0x25, 0, c, s, false);
                  mdio_over_smbus_read_cmds(0x25, 1, c, s, false);
              }),
              (std::vector<uint32_t>{0x5A5A, 0x89ABCDEF}));
    EXPECT_EQ(kvsim::model().spaceRead("mmd07", 0x42), 0x5A5Au);
    // The second-generation framing, and an address nobody answers (floating bus, no failure).
    Commands c;
    Sizes s;
    i2c_write_cmds(0x25, {0x00, 0x00, 0x70, 0x08}, c, s);
    i2c_read_cmds(0x25, 4, c, s, false);
    i2c_read_cmds(0x50, 2, c, s, true);
    EXPECT_EQ(i2c_flush(device_, c, s), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89, 0xFF, 0xFF}));
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "smbus address 0x50 not acknowledged"), 1u);
}

// A failed exchange leaves nothing behind: the next flush decodes its own replies.
TEST_F(FtdiOnModel, FailedFlushLeavesNoStaleState)
{
    FT_SetTimeouts(channel_->handle, 10, 200);
    kvsim::model().spaceWrite("mmd07", 0x10, 0x1111);
    kvsim::model().spaceWrite("mmd07", 0x11, 0x2222);
    auto read = [](uint16_t reg) {
        return [reg](Commands& c, Sizes& s) {
            clause45_mdio_writeAddr_cmds(32, 0, 7, reg, c, s);
            clause45_mdio_read_cmds(32, 0, 7, c, s);
        };
    };
    Commands c;
    Sizes s;
    read(0x10)(c, s);
    ftditest::setKnob("ftdi.read.stall", "1");
    try {
        mdio_flush(device_, c, s);
        ADD_FAILURE();
    } catch (const FTDI::Exceptions::DeviceConnection& e) {
        EXPECT_STREQ(e.what(), "Device Communication problem: FT01: Timed out reading data.");
    }
    ftditest::setKnob("ftdi.read.stall", "");
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(mdio(read(0x11)), (std::vector<uint32_t>{0x2222}));

    read(0x10)(c, s);
    ftditest::setKnob("ftdi.fail.read", "1");
    try {
        mdio_flush(device_, c, s);
        ADD_FAILURE();
    } catch (const FTDI::Exceptions::DeviceConnection& e) {
        // The write went out whole; the replies could not be read, and that is what is said.
        EXPECT_STREQ(e.what(), "Device Communication problem: FT01: Error reading from the device.: IO Error.");
    }
    ftditest::setKnob("ftdi.fail.read", "");
    EXPECT_EQ(mdio(read(0x11)), (std::vector<uint32_t>{0x2222}));
}

// A read gives up only after six reads that bring nothing, counted over the whole call: a reply that
// the bus delivers after a few empty reads is taken, and one that never comes ends the sixth.
TEST_F(FtdiOnModel, ReadGivesUpAfterSixEmptyReads)
{
    constexpr int ReadTimeoutMs = 15;
    FT_SetTimeouts(channel_->handle, ReadTimeoutMs, 200);
    // At the slowest clock (divisor 0xFFFF: 458 Hz, 2.2 ms a bit) three idle bytes and then the byte
    // of one read take about 70 ms of bus time, so at least four reads of 15 ms come back empty first.
    // The bus time runs from when the chip takes the bytes: timed from before the write, the wait lasts
    // at least that long however late the write returns.
    const std::vector<uint8_t> slowRead = {0x86, 0xFF, 0xFF, 0x11, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x20, 0x00, 0x00, 0x87};
    const auto start = std::chrono::steady_clock::now();
    device_.ftWrite(slowRead.data(), slowRead.size());
    uint8_t byte = 0;
    EXPECT_NO_THROW(device_.ftRead(&byte, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * ReadTimeoutMs));
    EXPECT_EQ(byte, 0xFF);   // the floating data line

    const std::vector<uint8_t> fastClock = {0x86, 0x05, 0x00};
    device_.ftWrite(fastClock.data(), fastClock.size());
    ftditest::setKnob("ftdi.read.stall", "1");
    const auto stalled = std::chrono::steady_clock::now();
    try {
        device_.ftRead(&byte, 1);
        ADD_FAILURE();
    } catch (const FTDI::Exceptions::DeviceConnection& e) {
        EXPECT_STREQ(e.what(), "Device Communication problem: FT01: Timed out reading data.");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(6 * ReadTimeoutMs));
    ftditest::setKnob("ftdi.read.stall", "");
}

// A byte that arrives does not start the count again: ten bytes in one call, each held back by the
// chip for four reads (ftdi.read.hold), end the call with the sixth empty read. With the chip's latency
// timer at the read time-out, a read that finds the byte held back lasts the whole time-out, so each
// empty call makes exactly one: four empty calls come before the first byte and at most four between
// two bytes, however long the reads take. A count started again at each byte never reaches six and
// reads all ten; counted over the whole call it reaches six after the first byte.
TEST_F(FtdiOnModel, ReadCountsEmptyReadsOverTheWholeCall)
{
    constexpr int ReadTimeoutMs = 20;
    constexpr int SlowBytes = 10;
    FT_SetTimeouts(channel_->handle, ReadTimeoutMs, 200);
    FT_SetLatencyTimer(channel_->handle, ReadTimeoutMs);
    ftditest::setKnob("ftdi.read.hold", "4");
    std::vector<uint8_t> reads;
    for (int i = 0; i < SlowBytes; ++i) {
        reads.insert(reads.end(), {0x20, 0x00, 0x00});   // one byte in from the floating data line
    }
    reads.push_back(0x87);
    device_.ftWrite(reads.data(), reads.size());
    const auto start = std::chrono::steady_clock::now();
    uint8_t bytes[SlowBytes] = {};
    try {
        device_.ftRead(bytes, SlowBytes);
        ADD_FAILURE() << "all ten bytes read in one call";
    } catch (const FTDI::Exceptions::DeviceConnection& e) {
        EXPECT_STREQ(e.what(), "Device Communication problem: FT01: Timed out reading data.");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6 * ReadTimeoutMs));
    EXPECT_EQ(bytes[0], 0xFF);   // the call made progress before it gave up
    EXPECT_EQ(bytes[1], 0x00);   // and gave up before the second byte
    // The bytes still held are dropped before the next exchange.
    ftditest::setKnob("ftdi.read.hold", "");
    FT_SetLatencyTimer(channel_->handle, 1);
    device_.purgeReceived();
}

}  // namespace

namespace {

// A clause-45 read queue sized as the J3 MDIO engine sizes it (an early flush when the queued bytes
// + 100 would pass 65,535), to measure the batches on the simulator.
class BatchingEngine : public FTDI::MDIO {
public:
    explicit BatchingEngine(FTDI::Device& owner) : MDIO(owner, 31) {}
    void read(uint32_t phy, uint32_t mmd, uint16_t reg) override
    {
        check_phyid(phy);
        check_overflow(phy);
        clause45_mdio_writeAddr_cmds(preamble[phy], phy, mmd, reg, commands[phy], replySizes[phy]);
        clause45_mdio_read_cmds(preamble[phy], phy, mmd, commands[phy], replySizes[phy]);
    }
    void check_overflow(uint32_t phy) override
    {
        if (commands[phy].size() + 100 > 65535) {
            flushEarly(phy);
        }
    }
    std::vector<uint32_t> flush(uint32_t phy) override
    {
        std::lock_guard<std::recursive_mutex> guard(FTDI::FTDI_MUTEX);
        return withSavedValues(phy, guardedExchange(phy, [&] { return mdio_flush(device, commands[phy], replySizes[phy]); }));
    }
    size_t queuedBytes(uint32_t phy) const { return commands[phy].size(); }
};

TEST_F(FtdiOnModel, TwoThousandReadsTakeThreeExchanges)
{
    kvsim::Chip& chip = kvsim::model();
    for (uint16_t reg = 0; reg < 16; ++reg) {
        chip.spaceWrite("mmd07", 0x100 + reg, 0x7000u + reg);
    }
    BatchingEngine engine(device_);
    for (uint32_t i = 0; i < 2000; ++i) {
        engine.read(0, 7, static_cast<uint16_t>(0x100 + i % 16));
        if (i == 860) {
            EXPECT_EQ(engine.queuedBytes(0), 65436u);   // 861 reads of two 38-byte frames
        }
    }
    const std::vector<uint32_t> values = engine.flush(0);
    ASSERT_EQ(values.size(), 2000u);
    for (uint32_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(values[i], 0x7000u + i % 16) << i;
    }
    // One send-immediate per exchange: 861, 861 and 278 reads (3 reply bytes each). The command bytes
    // count from the previous send-immediate, so the second and third carry the 3 idle-pin bytes that
    // ended the exchange before.
    std::vector<std::string> exchanges;
    for (const std::string& line : ftditest::newTraceLines()) {
        if (line.find("send immediate") != std::string::npos) {
            exchanges.push_back(line.substr(line.find("after")));
        }
    }
    EXPECT_EQ(exchanges, (std::vector<std::string>{"after 65437 command bytes, 2583 reply bytes",
                                                   "after 65440 command bytes, 2583 reply bytes",
                                                   "after 21132 command bytes, 834 reply bytes"}));
}

}  // namespace
