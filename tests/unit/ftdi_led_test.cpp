// The J3 status LED (colours, the animation thread and its pin writes) and the GPIO control, on the
// simulated FT232H's high data pins.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ftdi_support.h"
#include "led.h"

using namespace FTDI::J3;

namespace {

TEST(FtdiLedColours, PulseAndFade)
{
    const uint8_t pulse[] = {36, 16, 36, 52, 56, 52};
    const uint8_t fade[] = {30, 25, 20, 36, 36, 52};
    for (uint32_t step = 0; step < 6; ++step) {
        EXPECT_EQ(LED_4BitRGB::getPulseColor(52, step), pulse[step]) << step;
        EXPECT_EQ(LED_4BitRGB::getTransitionColor(30, 52, step), fade[step]) << step;
        EXPECT_EQ(LED_4BitRGB::getPulseColor(52, step + 6), pulse[step]);
    }
    EXPECT_EQ(LED_4BitRGB::colourOf(1), 52);
    EXPECT_EQ(LED_4BitRGB::colourOf(99), 0);
    EXPECT_EQ(LED_4BitRGB::statusColors.size(), 14u);
}

TEST(FtdiLedColours, BlinkingPatterns)
{
    using std::chrono::milliseconds;
    const auto t0 = std::chrono::steady_clock::now();
    BlinkingLedPattern pattern(2);
    pattern.set_patterns({{50, 50, 900}, {50, 0}}, t0);
    std::vector<bool> states;
    EXPECT_EQ(pattern.get_states(states, t0 + milliseconds(10)), t0 + milliseconds(50));
    EXPECT_EQ(states, (std::vector<bool>{true, true}));
    EXPECT_EQ(pattern.get_states(states, t0 + milliseconds(60)), t0 + milliseconds(100));
    EXPECT_EQ(states, (std::vector<bool>{false, false}));   // the single flash is over and held off
    pattern.get_states(states, t0 + milliseconds(1020));      // the repeating list started again
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    pattern.set_patterns({{}, {100, 0}}, t0 + milliseconds(1020));   // an empty list keeps the first LED's
    pattern.get_states(states, t0 + milliseconds(1030));
    EXPECT_EQ(states, (std::vector<bool>{true, true}));
    EXPECT_EQ(LED_2BlinkingLEDs::statusPatterns.size(), 14u);
}

class FtdiLed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ftditest::openForDevice(channel_, "FT01", true, device_));
    }
    // The directions of the high-pin writes since the last call (a set colour bit drives its pin).
    // For the colour LED the level bits are the complement of the direction bits.
    static std::vector<int> ledWrites(bool colourLed = false)
    {
        std::vector<int> colours;
        for (const std::string& line : ftditest::newTraceLines()) {
            unsigned value = 0, direction = 0;
            if (std::sscanf(line.c_str(), "ev ftdi FT01 high pins 0x%x direction 0x%x", &value, &direction) == 2) {
                if (colourLed) {
                    EXPECT_EQ(value, ~direction & 0x3F);
                }
                colours.push_back(static_cast<int>(direction));
            }
        }
        return colours;
    }
    FTDI::Device device_{"FT01:MDIO", "FT01", "J3U I2C MDIO"};
    std::unique_ptr<ftditest::OpenChannel> channel_;
};

// At open the LED fades from the idle colour to the MDIO colour in 100 ms steps, and returns to the
// idle colour when it is disabled; the thread ends cleanly (the sanitizers watch).
TEST_F(FtdiLed, ColourLedFadesAndStops)
{
    auto led = std::make_unique<LED_4BitRGB>(device_);
    led->enable();
    led->set_status(1);
    led->set_status(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    led->disable();
    led->disable();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    const std::vector<int> writes = ledWrites(true);
    ASSERT_GE(writes.size(), 6u);
    EXPECT_EQ(writes.front(), 30);
    // The fade from the idle colour (or the first pulse step of it) ends 20, 36, 36, 52.
    EXPECT_EQ(std::vector<int>(writes.end() - 5, writes.end()), (std::vector<int>{20, 36, 36, 52, 30}));

    led->enable();   // again, then destroyed while running
    led->clear_status(3);
    led.reset();
    const std::vector<int> again = ledWrites(true);
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again.back(), 30);
}

TEST_F(FtdiLed, NoLedWritesNothing)
{
    LED_None led(device_);
    led.enable();
    led.set_status(1);
    led.event(2);
    led.clear_status(1);
    led.disable();
    EXPECT_TRUE(ledWrites().empty());
}

TEST_F(FtdiLed, TwoLedsAreDrivenAndStopDark)
{
    auto led = std::make_unique<LED_2BlinkingLEDs>(device_);
    led->enable();
    led->set_status(13);   // both LEDs blink 500 ms on, 500 off
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    led.reset();
    const std::vector<int> writes = ledWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes.front(), 0x00);
    EXPECT_NE(std::find(writes.begin(), writes.end(), 0x14), writes.end());
    EXPECT_EQ(writes.back(), 0x00);
}

TEST_F(FtdiLed, GpioSetAndRead)
{
    FTDI::Device aa("AA01", "FT01", "J3D MDIO");
    aa.handle = channel_->handle;
    GpioControl gpio(aa);
    ASSERT_EQ(gpio.init(), 1);
    EXPECT_EQ(ledWrites(), std::vector<int>{0xE2});
    EXPECT_EQ(gpio.set(9, 0), 1);   // 0x82 0x00 0xE2
    const auto lines = ftditest::newTraceLines();
    EXPECT_EQ(ftditest::countContaining(lines, "high pins 0x00 direction 0xE2"), 1u);
    uint8_t level = 9;
    EXPECT_EQ(gpio.get(9, &level), 1);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(gpio.set(9, 1), 1);
    EXPECT_EQ(gpio.get(9, &level), 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(gpio.get(8, &level), 1);   // an input floats high
    EXPECT_EQ(level, 1);
    EXPECT_EQ(gpio.get(200, &level), 1);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(gpio.set(4, 1), 1);        // a low pin of an "aa" board

    GpioControl plain(device_);
    ASSERT_EQ(plain.init(), 1);
    const struct {
        uint8_t pin;
        const char* text;
    } refused[] = {{2, "Invalid pin number"}, {16, "Invalid pin number"}, {8, "This pin isn't set as output."},
                   {4, "This pin isn't set as output."}};
    for (const auto& r : refused) {
        try {
            plain.set(r.pin, 1);
            ADD_FAILURE() << int{r.pin};
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    ftditest::setKnob("ftdi.fail.write", "1");
    EXPECT_EQ(plain.init(), 0);
    EXPECT_THROW(gpio.set(9, 1), std::runtime_error);
    try {
        gpio.get(9, &level);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FTDI Transaction Error");
    }
    ftditest::setKnob("ftdi.fail.write", "");
}

}  // namespace
