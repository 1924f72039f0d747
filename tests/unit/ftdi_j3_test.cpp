// The J3 board: which adapters a board description gives, the clock from the environment, the device's
// set-up and synchronisation check on the simulated chip, and its MDIO and SMBus engines on the model.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdi_support.h"
#include "j3.h"

namespace {

FT_DEVICE_LIST_INFO_NODE node(const char* serial, const char* description)
{
    FT_DEVICE_LIST_INFO_NODE n{};
    std::snprintf(n.SerialNumber, sizeof n.SerialNumber, "%s", serial);
    std::snprintf(n.Description, sizeof n.Description, "%s", description);
    return n;
}

TEST(FtdiJ3Board, AdaptersFromTheDescription)
{
    struct Case {
        const char* description;
        bool isJ3;
        std::vector<std::string> names;   // with the protocol after '/'
        bool colourLed;
        bool message;
    };
    const Case cases[] = {
        {"J3U I2C MDIO", true, {"S:I2C/I2C", "S:MDIO/MDIO"}, true, false},
        {"J3U MDIO I2C MDIO", true, {"S:I2C/I2C", "S:MDIO/MDIO"}, true, false},
        {"J3D MDIO", true, {"S/MDIO"}, false, false},
        {"J3U JTAG", true, {"S/JTAG"}, true, false},
        {"J3 xyz", false, {}, false, true},
        {"J3", false, {}, false, false},
        {"Tessel B", false, {}, false, false},
        {"j3U MDIO", false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<std::unique_ptr<FTDI::Device>> list;
        testing::internal::CaptureStderr();
        EXPECT_EQ(FTDI::J3::Device::AddDevices(list, node("S", c.description)), c.isJ3);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.message ? "\nKV FTDI device found without any supported protocols.\n" : "");
        std::vector<std::string> names;
        for (const auto& device : list) {
            auto& j3 = dynamic_cast<FTDI::J3::Device&>(*device);
            names.push_back(j3.name + "/" + j3.protocol);
            EXPECT_EQ(j3.serial, "S");
            EXPECT_EQ(dynamic_cast<FTDI::J3::LED_4BitRGB*>(j3.led.get()) != nullptr, c.colourLed);
            EXPECT_EQ(dynamic_cast<FTDI::J3::LED_None*>(j3.led.get()) != nullptr, !c.colourLed);
        }
        EXPECT_EQ(names, c.names);
        // A second look at the same board adds nothing and still claims the node.
        testing::internal::CaptureStderr();
        EXPECT_EQ(FTDI::J3::Device::AddDevices(list, node("S", c.description)), c.isJ3);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(list.size(), c.names.size());
    }
    std::vector<std::unique_ptr<FTDI::Device>> list;
    EXPECT_FALSE(FTDI::J3::Device::AddDevices(list, node("", "J3U MDIO")));
}

TEST(FtdiJ3Board, ClockFromTheEnvironment)
{
    struct Case {
        const char* protocol;
        const char* value;   // null: unset
        uint32_t clock;
        bool warned;
    };
    const Case cases[] = {
        {"I2C", nullptr, 400000, false},
        {"MDIO", nullptr, 5000000, false},
        {"JTAG", nullptr, 5000000, false},
        {"MDIO", "abc", 5000000, true},
        {"MDIO", "", 5000000, true},
        {"MDIO", "2500000x", 2500000, false},
        {"I2C", "100000", 100000, false},
        {"MDIO", "0", 5000000, true},
        {"MDIO", "457", 5000000, true},     // divisor 65,644: beyond the chip's 16 bits
        {"MDIO", "458", 458, false},        // divisor 65,501
        {"MDIO", "30000000", 30000000, false},
        {"MDIO", "30000001", 5000000, true},
        {"I2C", "99999999999", 400000, true},
    };
    for (const Case& c : cases) {
        const std::string variable = std::string(c.protocol) + "_CLOCK_HZ";
        SCOPED_TRACE(variable + "=" + (c.value != nullptr ? c.value : "(unset)"));
        if (c.value != nullptr) {
            setenv(variable.c_str(), c.value, 1);
        } else {
            unsetenv(variable.c_str());
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(FTDI::J3::clockFromEnvironment(c.protocol), c.clock);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.warned ? variable + ": value not an integer, ignored: " + c.value + "\n" : "");
        unsetenv(variable.c_str());
    }
}

// A J3 adapter on the simulated FT232H "FT01" (J3U I2C MDIO), opened as the registry opens it.
class J3OnModel : public ::testing::Test {
protected:
    void open(const char* protocol)
    {
        ftditest::setUpModel();
        ftditest::setKnob("ftdi.chips", "");
        ftditest::setKnob("smbus.address", "");
        device_ = std::make_unique<FTDI::J3::Device>(std::string("FT01:") + protocol, "FT01", "J3U I2C MDIO", protocol);
        device_->led = std::make_unique<FTDI::J3::LED_None>(*device_);
        DWORD count = 0;
        FT_CreateDeviceInfoList(&count);
        ASSERT_EQ(FT_OpenEx(const_cast<char*>("FT01"), FT_OPEN_BY_SERIAL_NUMBER, &device_->handle), FT_OK);
        handle_ = device_->handle;
        ftditest::newTraceLines();
        device_->reset();
        device_->initialize();
    }
    void TearDown() override
    {
        if (device_) {
            device_->close();
            FT_Close(handle_);
        }
    }
    std::unique_ptr<FTDI::J3::Device> device_;
    FT_HANDLE handle_ = nullptr;
};

TEST_F(J3OnModel, SetUpSyncAndClock)
{
    open("MDIO");
    const auto lines = ftditest::newTraceLines();
    // Reset, then MPSSE mode; the synchronisation byte is answered as a bad command (the forced
    // checks of the set-up and of the clock).
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi FT01 bit mode 0x00"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi FT01 bit mode 0x02"), 1u);
    EXPECT_EQ(ftditest::countContaining(lines, "ev ftdi FT01 bad command 0xAB"), 2u);
    EXPECT_NE(dynamic_cast<FTDI::J3::MDIO*>(device_->mdio.get()), nullptr);
    EXPECT_NE(device_->gpio, nullptr);
    struct Rate {
        uint32_t asked;
        bool threePhase;
        uint32_t achieved;
    };
    for (const Rate& r : {Rate{400000, true, 405405}, Rate{5000000, false, 5000000}, Rate{1000000, false, 1000000},
                          Rate{458, false, 458}}) {
        EXPECT_EQ(device_->set_clock(r.asked, r.threePhase), r.achieved) << r.asked;
    }
    // The check reads both reply bytes: after it, the next exchange reads its own reply.
    device_->ping(true, false);
    const uint8_t readPins[] = {0x81, 0x87};
    device_->ftWrite(readPins, sizeof readPins);
    uint8_t pins = 0;
    device_->ftRead(&pins, 1);
    EXPECT_NE(pins, 0xFA);
    EXPECT_NE(pins, 0xAB);
    // Replies other than 0xFA 0xAB: a pending pin read ahead of the answer (the first byte is wrong),
    // and a pending unknown opcode 0xAA ahead of it (0xFA, then 0xAA: only the second byte is wrong).
    for (const uint8_t pending : {uint8_t{0x81}, uint8_t{0xAA}}) {
        SCOPED_TRACE(pending);
        device_->clear();
        device_->ftWrite(&pending, 1);
        try {
            device_->ping(true, false);
            ADD_FAILURE();
        } catch (const FTDI::Exceptions::DeviceConnection& e) {
            EXPECT_STREQ(e.what(), "Device Communication problem: FT01:MDIO: Failed to sync with FTDI chip (command)");
        }
    }
}

TEST_F(J3OnModel, MdioEngine)
{
    open("MDIO");
    kvsim::Chip& chip = kvsim::model();
    chip.spaceWrite("mmd07", 0x20, 0x1234);
    FTDI::MDIO& engine = *device_->mdio;
    engine.read(0, 7, 0x20);
    EXPECT_EQ(engine.flush(0), (std::vector<uint32_t>{0x1234}));
    engine.write(0, 7, 0x21, 0xBEEF);
    engine.read(0, 7, 0x21);
    engine.read(0, 7, 0x20);
    EXPECT_EQ(engine.flush(0), (std::vector<uint32_t>{0xBEEF, 0x1234}));
    engine.write32(0, 0x7000, 0xCAFEF00D);
    engine.read32(0, 0x7000);
    engine.write32PreincrementAddress(0, 0x11112222);
    engine.read32CurrentAddress(0);
    EXPECT_EQ(engine.flush(0), (std::vector<uint32_t>{0xCAFEF00D, 0x11112222}));
    EXPECT_EQ(chip.read32(0x7004), 0x11112222u);
    // PHY 31 is the last the engine takes.
    EXPECT_THROW(engine.read(32, 7, 0x20), std::runtime_error);
    EXPECT_EQ(engine.flush(31), (std::vector<uint32_t>{}));
    // An out-of-range PHY's preamble is ignored; a preamble above 64 queues nothing.
    engine.set_preamble(200, 16);
    engine.set_preamble(0, 65);
    testing::internal::CaptureStdout();
    engine.read(0, 7, 0x20);
    const std::string refused = "The preamble value 65 is invalid. Valid values are between 0 && 64.\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), refused + refused);
    EXPECT_EQ(engine.flush(0), (std::vector<uint32_t>{}));
    engine.set_preamble(0, 32);
}

TEST_F(J3OnModel, SmbusEngine)
{
    open("I2C");
    kvsim::Chip& chip = kvsim::model();
    auto& engine = dynamic_cast<FTDI::J3::I2C_MDIO&>(*device_->mdio);
    engine.write(0x25, 7, 0x42, 0x5A5A);
    engine.read(0x25, 7, 0x42);
    EXPECT_EQ(engine.flush(0x25), (std::vector<uint32_t>{0x5A5A}));
    EXPECT_EQ(chip.spaceRead("mmd07", 0x42), 0x5A5Au);
    for (uint32_t framing : {0u, 1u}) {
        SCOPED_TRACE(framing);
        engine.set_trell_smb_proto(framing);
        engine.write32(0x25, 0x7008, 0x89ABCDE0 + framing);
        engine.read32(0x25, 0x7008);
        EXPECT_EQ(engine.flush(0x25), (std::vector<uint32_t>{0x89ABCDE0 + framing}));
        EXPECT_EQ(chip.read32(0x7008), 0x89ABCDE0 + framing);
    }
    engine.set_trell_smb_proto(2);   // no framing: nothing is queued
    engine.read32(0x25, 0x7008);
    EXPECT_EQ(engine.flush(0x25), (std::vector<uint32_t>{}));
    // Raw I2C: a device nobody is at reads as the floating bus.
    EXPECT_EQ(device_->i2cRead(0x50, 0x0102, 2, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    device_->i2cWrite(0x50, {1, 2});
    // The register write, the read and the write: three address bytes nobody takes.
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "smbus address 0x50 not acknowledged"), 3u);
    EXPECT_EQ(engine.flush(127), (std::vector<uint32_t>{}));
    EXPECT_THROW(engine.read(128, 7, 0), std::runtime_error);
}

}  // namespace
