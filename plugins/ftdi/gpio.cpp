// The free pins of a J3 board without a colour LED.
#include <stdexcept>

#include "led.h"

namespace FTDI::J3 {

namespace {

void send(FTDI::Device& device, uint8_t opcode, uint8_t value, uint8_t direction)
{
    const uint8_t command[3] = {opcode, value, direction};
    device.ftWrite(command, sizeof command);
}

}  // namespace

int GpioControl::init()
{
    if (device_.nameLower.rfind("aa", 0) == 0) {
        lowDirection_ = 0x73;
        highDirection_ = 0xE2;
        highValue_ = 0x02;
    } else {
        lowDirection_ = 0x03;
        highDirection_ = 0x00;
        highValue_ = 0x00;
    }
    lowValue_ = 0x03;
    try {
        send(device_, 0x82, highValue_, highDirection_);
    } catch (...) {
        return 0;
    }
    return 1;
}

// The low pins (3-7) are driven with the low-byte command; the MDIO and I2C sequences rewrite the
// clock and data pins with their own levels in any case.
int GpioControl::set(uint8_t pin, uint8_t level)
{
    if (pin < 3 || pin > 15) {
        throw std::runtime_error("Invalid pin number");
    }
    const bool high = pin >= 8;
    const uint8_t bit = static_cast<uint8_t>(1u << (high ? pin - 8 : pin));
    uint8_t& value = high ? highValue_ : lowValue_;
    if (((high ? highDirection_ : lowDirection_) & bit) == 0) {
        throw std::runtime_error("This pin isn't set as output.");
    }
    value = static_cast<uint8_t>(level != 0 ? value | bit : value & ~bit);
    try {
        if (high) {
            send(device_, 0x82, highValue_, highDirection_);
        } else {
            send(device_, 0x80, lowValue_, lowDirection_);
        }
    } catch (...) {
        throw std::runtime_error("FTDI Write Error");
    }
    return 1;
}

int GpioControl::get(uint8_t pin, uint8_t* level)
{
    uint8_t pins[2];
    try {
        const uint8_t command[2] = {0x81, 0x83};
        std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
        device_.ftWrite(command, sizeof command);
        device_.ftRead(pins, sizeof pins);
    } catch (...) {
        throw std::runtime_error("FTDI Transaction Error");
    }
    const uint32_t both = uint32_t{pins[0]} | uint32_t{pins[1]} << 8;
    *level = pin < 16 ? static_cast<uint8_t>((both >> pin) & 1) : 0;
    return 1;
}

}  // namespace FTDI::J3
