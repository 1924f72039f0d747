// A J3 board's status LED on the FTDI chip's high data pins, and the GPIO control of boards without a
// colour LED. The colour LED runs an animation thread of its own: it fades between status colours and
// pulses the current one; each of its pin writes is one ftWrite, so it never splits an exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ftdi_device.h"

namespace FTDI::J3 {

// 0 idle; 1 MDIO, 5 I2C, 9 JTAG adapters open; 4, 8 and 13 the priority (error) statuses.
using LedStatus = uint32_t;

class LED {
public:
    explicit LED(FTDI::Device& device);
    virtual ~LED();
    LED(const LED&) = delete;
    LED& operator=(const LED&) = delete;

    virtual void set_status(LedStatus status);
    virtual void clear_status(LedStatus status);
    virtual void event(LedStatus status);
    // Starts the animation thread (after stopping a running one).
    virtual void enable();
    // Asks the thread to stop and joins it; the thread sees the request at its next wake-up.
    virtual void disable();

protected:
    virtual void animate() {}
    // For the thread, under the mutex: copies the active set when it changed (and says so) and moves
    // the new events to pending.
    bool takeChanges(std::set<LedStatus>& active, std::set<LedStatus>& pending);
    using Clock = std::chrono::steady_clock;

    FTDI::Device& device;
    std::mutex mutex;
    std::condition_variable wake;
    std::set<LedStatus> activeStatuses;
    bool activeChanged = false;
    std::set<LedStatus> events;
    bool eventsChanged = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopped{true};
    std::thread thread;
};

class LED_None : public LED {
public:
    using LED::LED;
    void set_status(LedStatus) override {}
    void clear_status(LedStatus) override {}
    void event(LedStatus) override {}
    void enable() override {}
    void disable() override {}
};

// Colour: 2 bits per channel, bits 1-0 red, 3-2 green, 5-4 blue.
class LED_4BitRGB : public LED {
public:
    using LED::LED;
    ~LED_4BitRGB() override;
    // 0x82, (NOT colour) AND 0x3F, colour AND 0x3F: a set bit drives its pin low.
    void set_led(uint8_t colour);

    static const std::map<LedStatus, uint8_t> statusColors;
    static uint8_t colourOf(LedStatus status);
    static uint8_t getPulseColor(uint8_t colour, uint32_t step);
    static uint8_t getTransitionColor(uint8_t from, uint8_t to, uint32_t step);
    static void rgbFromColor(uint8_t colour, int rgb[3]);

protected:
    void animate() override;
};

// Interprets duration lists: alternating on and off phases (ms), starting with on; a list ending in a
// non-zero duration repeats, one ending in 0 plays once and holds the state it reached.
class BlinkingLedPattern {
public:
    explicit BlinkingLedPattern(size_t leds) : lists_(leds), starts_(leds) {}
    // Restarts every LED with a non-empty list; an empty list keeps that LED's pattern.
    void set_patterns(const std::vector<std::vector<uint32_t>>& lists, std::chrono::steady_clock::time_point now);
    // Each LED's state now; returns the time of the next change.
    std::chrono::steady_clock::time_point get_states(std::vector<bool>& states,
                                                     std::chrono::steady_clock::time_point now) const;

private:
    std::vector<std::vector<uint32_t>> lists_;
    std::vector<std::chrono::steady_clock::time_point> starts_;
};

class LED_2BlinkingLEDs : public LED {
public:
    using LED::LED;
    ~LED_2BlinkingLEDs() override;

    static const std::vector<uint8_t> addresses;   // high-byte pins of the two LEDs
    static const std::map<LedStatus, std::vector<std::vector<uint32_t>>> statusPatterns;

protected:
    void animate() override;

private:
    void show(const std::vector<bool>& states);
};

class GpioControl {
public:
    explicit GpioControl(FTDI::Device& device) : device_(device) {}
    // Directions by board ("aa..." boards drive more pins); 1, or 0 when the first write fails.
    int init();
    // Pins 3-15 that are outputs; throws std::runtime_error otherwise.
    int set(uint8_t pin, uint8_t level);
    // Reads both pin bytes; pins above 15 read 0.
    int get(uint8_t pin, uint8_t* level);

private:
    FTDI::Device& device_;
    uint8_t lowDirection_ = 0;
    uint8_t lowValue_ = 0;
    uint8_t highDirection_ = 0;
    uint8_t highValue_ = 0;
};

}  // namespace FTDI::J3
