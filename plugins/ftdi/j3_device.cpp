// The J3 board device: which adapters a board gives, its MPSSE set-up, clock and synchronisation check.
#include "j3.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <typeinfo>

namespace FTDI::J3 {

namespace {

// The MPSSE base clock that both divisorFor and set_clock's returned rate are computed from: rate
// = 60 MHz / (2 x (divisor + 1)).
constexpr uint32_t MasterClockHz = 60000000;
// A non-forced ping only goes out when strictly more than this has passed since the last one, so
// at least one full second.
constexpr int64_t PingIntervalNs = 999999999;
// When a contention-checking ping comes more than about 101 ms after the engine's last flush,
// check_contention is called first.
constexpr int64_t ContentionIntervalNs = 100999999;

// The MPSSE divisor for a rate: truncation of 60 MHz / (2 x rate) - 1.
int64_t divisorFor(uint32_t rate)
{
    // The division is done in double and then truncated. For example, 5000000 gives 6 - 1 = 5, and
    // 400000 gives 75 - 1 = 74. Above 30 MHz the result is -1, and below 458 Hz it exceeds 0xFFFF.
    // clockFromEnvironment rejects both cases.
    return static_cast<int64_t>(static_cast<double>(MasterClockHz) / (2.0 * rate)) - 1;
}

// One adapter to be created: the name it will be listed under and the protocol token taken from
// the description.
struct AdapterRecord {
    std::string name;
    std::string protocol;
};

}  // namespace

// Uses steady_clock, so ping and flush intervals are unaffected by changes to the wall clock.
int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t clockFromEnvironment(const std::string& protocol)
{
    const std::string variable = protocol == "I2C" ? "I2C_CLOCK_HZ" : protocol + "_CLOCK_HZ";
    const uint32_t fallback = protocol == "I2C" ? 400000 : 5000000;
    // An unset variable gives the default without any message.
    const char* text = std::getenv(variable.c_str());
    if (text == nullptr) {
        return fallback;
    }
    uint64_t value = 0;
    size_t digits = 0;
    bool overflow = false;
    // Parsing stops at the first non-digit, so trailing text is ignored. "400000abc" reads as
    // 400000. "100kHz" reads as 100, whose divisor 299999 is then rejected.
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
        // The flag is sticky. Once the running value passes UINT32_MAX it stays set, even if more
        // digits later wrap the 64-bit value.
        overflow = overflow || value > UINT32_MAX;
    }
    // 0, and rates outside the divisor's 16 bits, have no clock the chip can run.
    const bool usable = digits > 0 && !overflow && value > 0 && divisorFor(static_cast<uint32_t>(value)) >= 0 &&
                        divisorFor(static_cast<uint32_t>(value)) <= 0xFFFF;
    // The same message is printed for every rejection, including a zero or an out-of-range rate.
    if (!usable) {
        std::fprintf(stderr, "%s: value not an integer, ignored: %s\n", variable.c_str(), text);
        std::fflush(stderr);
        return fallback;
    }
    return static_cast<uint32_t>(value);
}

// Tokens in the description are matched against these exactly and case-sensitively.
const std::vector<std::string> Device::SUPPORTED_PROTOCOLS = {"I2C", "MDIO", "JTAG"};

// INT64_MIN marks a device that has never been pinged, so its first ping is always sent.
Device::Device(std::string name_, std::string serial_, std::string description_, std::string protocol_)
    : FTDI::Device(std::move(name_), std::move(serial_), std::move(description_)), protocol(std::move(protocol_)),
      lastPing(INT64_MIN)
{
}

// The LED is released before the GPIO control. Implicit member destruction would run in the
// reverse order, gpio first.
Device::~Device()
{
    led.reset();
    gpio.reset();
}

// Example: serial S with description "J3U I2C MDIO". "J3U" is not a protocol, so the records are
// S:I2C and S:MDIO. Both are kept with their suffixes because there are two, and each gets a
// colour LED because character 2 is 'U'.
bool Device::AddDevices(std::vector<std::unique_ptr<FTDI::Device>>& list, const FT_DEVICE_LIST_INFO_NODE& node)
{
    const std::string serial = fieldText(node.SerialNumber);
    const std::string description = fieldText(node.Description);
    if (serial.empty() || description.size() < 3 || description.compare(0, 2, "J3") != 0) {
        return false;
    }
    std::vector<AdapterRecord> records;
    size_t start = 0;
    // Using <= lets the last token, which has no following space, be read. After it, start becomes
    // size + 1 and the loop ends. Doubled spaces produce empty tokens, which match no protocol.
    while (start <= description.size()) {
        size_t end = description.find(' ', start);
        if (end == std::string::npos) {
            end = description.size();
        }
        const std::string token = description.substr(start, end - start);
        const bool known = std::find(SUPPORTED_PROTOCOLS.begin(), SUPPORTED_PROTOCOLS.end(), token) !=
                           SUPPORTED_PROTOCOLS.end();
        // A repeated protocol token, as in "J3 I2C I2C", yields only one adapter.
        const bool seen = std::any_of(records.begin(), records.end(),
                                      [&](const AdapterRecord& r) { return r.protocol == token; });
        if (known && !seen) {
            records.push_back({serial + ":" + token, token});
        }
        start = end + 1;
    }
    // Sorting by name fixes the order adapters are appended in, for example S:I2C, S:JTAG, S:MDIO,
    // whatever order the description uses.
    std::sort(records.begin(), records.end(),
              [](const AdapterRecord& a, const AdapterRecord& b) { return a.name < b.name; });
    if (records.empty()) {
        std::fputs("\nKV FTDI device found without any supported protocols.\n", stderr);
        std::fflush(stderr);
        return false;
    }
    // A board with only one protocol is listed under its bare serial.
    if (records.size() == 1) {
        records[0].name = serial;
    }
    for (const AdapterRecord& record : records) {
        // Names already in the list are skipped, so enumerating again adds nothing twice and still
        // returns true.
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const std::unique_ptr<FTDI::Device>& d) { return d->name == record.name; });
        if (listed) {
            continue;
        }
        auto device = std::make_unique<Device>(record.name, serial, description, record.protocol);
        // The description is at least three characters long, so index 2 exists. Boards without 'U'
        // get LED_None, which is what makes initialize try GPIO control.
        if (description[2] == 'U') {
            device->led = std::make_unique<LED_4BitRGB>(*device);
        } else {
            device->led = std::make_unique<LED_None>(*device);
        }
        list.push_back(std::move(device));
    }
    return true;
}

// Runs the USB set-up first, then clears the buffers and forces a synchronisation check. Only
// after that are the clock and the pin set-up sent. set_clock forces another ping of its own
// before writing the divisor.
void Device::reset()
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    FT_STATUS status = FT_ResetDevice(handle);
    error(name, "Couldn't reset", status, status != FT_OK);
    status = FT_SetUSBParameters(handle, 65535, 65535);
    status |= FT_SetChars(handle, 0, 0, 0, 0);
    status |= FT_SetTimeouts(handle, 0, 1000);
    status |= FT_SetLatencyTimer(handle, 1);
    status |= FT_SetBitMode(handle, 0, 0);
    // Bit mode is reset to 0 first and then mode 2 is selected. The read timeout is raised from 0
    // to 1000 ms only after that.
    status |= FT_SetBitMode(handle, 0, 2);
    status |= FT_SetTimeouts(handle, 1000, 1000);
    error(name, "Couldn't initialize USB", status, status != FT_OK);
    clear();
    ping(true, false);
    ULONG type = 0;
    status = FT_GetDeviceInfo(handle, &type, nullptr, nullptr, nullptr, nullptr);
    error(name, "Couldn't get the device info", status, status != FT_OK);
    const bool i2c = protocol == "I2C";
    set_clock(clockFromEnvironment(protocol), i2c);
    // The first byte follows the same I2C test that set_clock receives as its three-phase flag, so
    // the two stay consistent.
    std::vector<uint8_t> setup = {static_cast<uint8_t>(i2c ? 0x8C : 0x8D)};
    // The 0x9E bytes are added only for an FT232H. I2C and MDIO get different values, and JTAG
    // gets none.
    if (type == FT_DEVICE_232H) {
        if (i2c) {
            setup.insert(setup.end(), {0x9E, 0x07, 0x00});
        } else if (protocol == "MDIO") {
            setup.insert(setup.end(), {0x9E, 0x00, 0x00});
        }
    }
    setup.insert(setup.end(), {0x8A, 0x97, 0x80, 0x03, 0x03});
    // The whole set-up goes out in a single write, before the separate loopback command.
    ftWrite(setup.data(), setup.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint8_t loopbackOff = 0x85;
    ftWrite(&loopbackOff, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Example with three phases at 400000: divisor 74, sent (149)/3 = 49, effective 147/2 = 73,
// returned 60000000/148 = 405405. Without three phases, 5000000 gives divisor 5 and returns
// exactly 5000000.
uint32_t Device::set_clock(uint32_t rate, bool threePhase)
{
    const uint32_t divisor = static_cast<uint32_t>(divisorFor(rate));
    uint32_t sent = divisor;
    uint32_t effective = divisor;
    if (threePhase) {
        sent = (2 * divisor + 1) / 3;
        effective = (3 * sent) / 2;
    }
    const uint8_t command[3] = {0x86, static_cast<uint8_t>(sent), static_cast<uint8_t>(sent >> 8)};
    ping(true, false);
    ftWrite(command, sizeof command);
    // The 64-bit arithmetic keeps 2 x effective + 2 from overflowing.
    return static_cast<uint32_t>(static_cast<uint64_t>(MasterClockHz) / (2 * static_cast<uint64_t>(effective) + 2));
}

// Only MDIO flushes pass checkContention as true. That path casts the adapter's engine to a J3
// MDIO reference, which throws std::bad_cast if the engine is some other kind.
void Device::ping(bool force, bool checkContention)
{
    const int64_t now = monotonicNs();
    if (checkContention) {
        MDIO& engine = dynamic_cast<MDIO&>(*mdio);
        if (now - engine.lastFlushNs() > ContentionIntervalNs) {
            check_contention();
        }
    }
    if (force || lastPing == INT64_MIN || now - lastPing > PingIntervalNs) {
        std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
        // A byte the chip does not accept as a command must come back as 0xFA followed by that
        // same byte. Any other reply means the command and reply streams are out of step.
        const uint8_t bad = 0xAB;
        ftWrite(&bad, 1);
        uint8_t reply[2] = {};
        ftRead(reply, sizeof reply);
        if (reply[0] != 0xFA || reply[1] != 0xAB) {
            error(name, "Failed to sync with FTDI chip (command)", 0);
        }
        // The timestamp stored is the one read before the exchange, so the next interval is
        // measured from the start of this check.
        lastPing = now;
    }
}

// The engine is chosen by the protocol's first letter: 'I' gets the SMBus engine, 'M' the 31-PHY
// MDIO engine, and JTAG gets none.
void Device::initialize()
{
    if (protocol[0] == 'I') {
        mdio = std::make_unique<I2C_MDIO>(*this);
    } else if (protocol[0] == 'M') {
        mdio = std::make_unique<MDIO>(*this, 31);
    }
    led->enable();
    // JTAG maps to status 9, MDIO to 1, and anything else (I2C) to 5.
    led->set_status(protocol[0] == 'J' ? 9 : protocol[0] == 'M' ? 1 : 5);
    // Only boards without a colour LED get GPIO control. It is dropped again if init reports 0.
    if (dynamic_cast<LED_None*>(led.get()) != nullptr) {
        gpio = std::make_unique<GpioControl>(*this);
        if (gpio->init() == 0) {
            gpio.reset();
        }
    }
}

// The read task is stopped around the purge so no incoming data lands in the buffers mid-purge.
// The engine's queues are cleared too, so nothing queued before the purge is sent afterwards.
void Device::clear()
{
    std::lock_guard<std::recursive_mutex> guard(FTDI_MUTEX);
    FT_STATUS status = FT_StopInTask(handle);
    error(name, "Couldn't stop in task", status, status != FT_OK);
    status = FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    error(name, "Couldn't purge buffers", status, status != FT_OK);
    status = FT_RestartInTask(handle);
    error(name, "Couldn't restart in task", status, status != FT_OK);
    if (mdio) {
        mdio->clear();
    }
}

// A null handle makes repeat calls return at once. Failures from the LED and from clear are
// swallowed so the engine is still destroyed and the handle released.
void Device::close()
{
    if (handle == nullptr) {
        return;
    }
    try {
        led->disable();
    } catch (...) {
    }
    try {
        clear();
    } catch (...) {
    }
    // The engine is destroyed while the handle is still set.
    mdio.reset();
    handle = nullptr;
}

// On adapters without the SMBus engine this does nothing, and i2cRead returns an empty vector.
void Device::i2cWrite(uint32_t address, const std::vector<uint8_t>& bytes)
{
    if (auto* engine = dynamic_cast<I2C_MDIO*>(mdio.get())) {
        engine->i2cWrite(address, bytes);
    }
}

std::vector<uint8_t> Device::i2cRead(uint32_t address, uint32_t reg, uint8_t regLength, uint32_t count)
{
    if (auto* engine = dynamic_cast<I2C_MDIO*>(mdio.get())) {
        return engine->i2cRead(address, reg, regLength, count);
    }
    return {};
}

// Without GPIO control, both set and get return 0.
int Device::gpio_set(uint8_t pin, uint8_t level)
{
    return gpio ? gpio->set(pin, level) : 0;
}

int Device::gpio_get(uint8_t pin, uint8_t* level)
{
    return gpio ? gpio->get(pin, level) : 0;
}

}  // namespace FTDI::J3
