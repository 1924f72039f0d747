// The GPIO, JTAG, ADC and thermal fronts against the stand-in board's own services, inside the
// private network that bbnet.py makes: what each operation sends, what it returns, and the call
// policy's answers to a board that is busy, refuses, or sends a reply that does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "adc.h"
#include "bbnet_client.h"
#include "exceptions.h"
#include "gpio.h"
#include "jtag.h"
#include "thermal.h"

using namespace Beaglebone;
using namespace bbnet;

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = JTAG::Strings;

// Runs `call`, which must throw Exceptions::Standard with `message`.
void expectStandard(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception; expected: " << message;
    } catch (const Exceptions::Standard& e) {
        EXPECT_EQ(message, e.what());
    }
}

uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

TEST_F(BbNet, GpioPins)
{
    PhySession& session = openSession("BB1", false);
    const SessionWrapper w{&session};
    GPIO::GPIO gpio;
    GPIO::GPIO::reset(w);
    GPIO::GPIO::set(w, {3, 7}, {1, 0x5A});
    EXPECT_EQ((Bytes{1, 0x5A}), GPIO::GPIO::read(w, {3, 7}));
    EXPECT_EQ(1u, traceLines("BB1", "ev board gpio write 03=01 07=5A").size());

    // two pins take the first two enable states
    gpio.enableOutput(w, {1, 2}, {1, 1, 0});
    EXPECT_EQ(1u, traceLines("BB1", "ev board gpio enable 01=01 02=01").size());
    EXPECT_EQ((Bytes{1, 1, 0}), gpio.readOutputEnable(w, {1, 2, 3}));

    // a reply one value short: read keeps one value per pin, readOutputEnable takes what came
    control("BB1", "gpio short 1");
    EXPECT_EQ((Bytes{1, 0}), GPIO::GPIO::read(w, {3, 7}));
    control("BB1", "gpio short 1");
    EXPECT_EQ((Bytes{1}), gpio.readOutputEnable(w, {1, 2}));

    // each bit-bang step drives a pin, then samples one
    EXPECT_EQ((Bytes{1, 0, 0x5A}), GPIO::GPIO::bitBang(w, {9, 9, 9}, {1, 0, 1}, {9, 9, 7}));
    EXPECT_TRUE(GPIO::GPIO::bitBang(w, {}, {}, {}).empty());

    GPIO::GPIO::setDefault(w, {3, 1});
    EXPECT_EQ((Bytes{0, 0x5A}), GPIO::GPIO::read(w, {3, 7}));
    EXPECT_EQ((Bytes{0, 1}), gpio.readOutputEnable(w, {1, 2}));
    GPIO::GPIO::reset(w);
    EXPECT_EQ((Bytes{0, 0}), GPIO::GPIO::read(w, {7, 9}));

    // refused before anything is sent
    const size_t sent = log("BB1").size();
    expectStandard([&] { GPIO::GPIO::bitBang(w, {1, 2, 3}, {1, 2, 3}, {1, 2}); },
                   "GPIO Bitbang: parameter array lengths don't match.");
    expectStandard([&] { GPIO::GPIO::bitBang(w, {1, 2}, {1}, {1, 2}); },
                   "GPIO Bitbang: parameter array lengths don't match.");
    expectStandard([&] { gpio.enableOutput(w, {1, 2}, {1}); }, "GPIO Enable Output: fewer enable states than pins.");
    EXPECT_EQ(sent, log("BB1").size());

    const auto writes = log("BB1", "gpio_write");
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ("pins=3,7", writes[0].note);
    EXPECT_TRUE(traceLines("BB1", "VIOLATION").empty());
}

TEST_F(BbNet, JtagShifts)
{
    PhySession& session = openSession("BB1", false);
    const SessionWrapper w{&session};
    EXPECT_EQ(1024, JTAG::JTAG::maxBytes(w));

    // the board's port loops TDI back to TDO: a shift returns its data, as long as its first TMS string
    EXPECT_EQ("10110011", JTAG::JTAG::shift(w, "10110011", "00000000", "11111111"));
    EXPECT_EQ(1u, traceLines("BB1", "ev board jtag shift data=10110011 tms=00000000 tms2=11111111").size());
    EXPECT_EQ("101XXXXX", JTAG::JTAG::shift(w, "101", "00000000", ""));
    EXPECT_EQ("", JTAG::JTAG::shift(w, "", "", ""));
    EXPECT_EQ((Strings{"1", "0011", "XX"}),
              JTAG::JTAG::shiftMulti(w, {"1", "0011", ""}, {"0", "0000", "01"}, {"1", "1111", "10"}));
    // a reply without the last result
    control("BB1", "jtag short 1");
    EXPECT_EQ((Strings{"1", "XX"}), JTAG::JTAG::shiftMulti(w, {"1", "01"}, {"0", "00"}, {"0", "00"}));
    ASSERT_EQ(5u, log("BB1", "jtag_shiftmulti").size());
    EXPECT_EQ("shifts=3", log("BB1", "jtag_shiftmulti")[3].note);

    // refused before anything is sent
    const size_t sent = log("BB1").size();
    EXPECT_TRUE(JTAG::JTAG::shiftMulti(w, {}, {}, {}).empty());
    for (const auto& [first, second, third] : {std::tuple<Strings, Strings, Strings>{{"1"}, {"1", "0"}, {"1"}},
                                              {{"1", "0"}, {"1", "0"}, {"1"}},
                                              {{}, {}, {"1"}}}) {
        expectStandard([&] { JTAG::JTAG::shiftMulti(w, first, second, third); },
                       "Jtag Multiple Shift: The length of the data and both tms arrays must be the same length.");
    }
    EXPECT_EQ(sent, log("BB1").size());

    // a result longer than its shift is not taken; a shift longer than the board takes is refused there
    expectStandard([&] { JTAG::JTAG::shift(w, "1111", "00", ""); },
                   "Jtag Multiple Shift: a result is longer than its shift.");
    testing::internal::CaptureStderr();
    expectStandard([&] { JTAG::JTAG::shift(w, std::string(1025, '1'), std::string(1025, '0'), ""); },
                   "raiseRemoteError: Error");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(-22, log("BB1", "jtag_shiftmulti").back().status);
}

TEST_F(BbNet, AdcRecording)
{
    PhySession& session = openSession("BB1", false);
    const SessionWrapper w{&session};
    ADC::ADC::initialize(w);
    ADC::ADC::setChannelMask(w, 0x5);   // channels 0 and 2
    control("BB1", "adc level 2 200");
    ADC::ADC::setEventName(w, "burst");
    ADC::ADC::setDumpFile(w, "a.csv");
    ADC::ADC::start(w);   // records a frame
    ADC::ADC::stop(w);
    EXPECT_EQ((Bytes{0x40}), ADC::ADC::getData(w, 1));
    EXPECT_EQ((Bytes{200}), ADC::ADC::getData(w, 10));
    EXPECT_TRUE(ADC::ADC::getData(w, 10).empty());
    EXPECT_EQ((Bytes{0x40, 200}), ADC::ADC::maxADC(w));
    const std::string events = "burst start\nburst stop\n";
    EXPECT_EQ(Bytes(events.begin(), events.end()), ADC::ADC::getEvents(w));
    EXPECT_TRUE(ADC::ADC::getEvents(w).empty());

    // while started, every getData records one frame more
    ADC::ADC::start(w);
    EXPECT_EQ((Bytes{0x40, 200, 0x40}), ADC::ADC::getData(w, 3));
    ADC::ADC::stop(w);
    EXPECT_EQ((Bytes{200}), ADC::ADC::getData(w, 3));

    // twelve channels: a list of twelve maxima; one fewer in the reply gives eleven
    ADC::ADC::setChannelMask(w, 0xFFF);
    EXPECT_EQ(12u, ADC::ADC::maxADC(w).size());
    control("BB1", "adc short 1");
    EXPECT_EQ(11u, ADC::ADC::maxADC(w).size());

    // names go as their characters, without a terminating NUL
    ASSERT_EQ(1u, log("BB1", "adc_setdumpfile").size());
    EXPECT_EQ("chars=5", log("BB1", "adc_setdumpfile")[0].note);
    EXPECT_EQ(1u, traceLines("BB1", "ev board adc dumpfile a.csv").size());
    EXPECT_EQ("count=3", log("BB1", "adc_getdata").back().note);

    const size_t sent = log("BB1").size();
    expectStandard([&] { ADC::ADC::getData(w, -1); }, "ADC getData: the byte count is negative.");
    EXPECT_EQ(sent, log("BB1").size());
    EXPECT_TRUE(ADC::ADC::getData(w, 0).empty());
}

TEST_F(BbNet, ThermalControl)
{
    PhySession& session = openSession("BB1", false);
    const SessionWrapper w{&session};
    EXPECT_EQ(0, Thermal::Thermal::getState(w));
    testing::internal::CaptureStderr();
    expectStandard([&] { Thermal::Thermal::startControl(w, 2); }, "raiseRemoteError: Error");   // not connected
    Thermal::Thermal::connect(w);
    EXPECT_EQ(1, Thermal::Thermal::getState(w));
    expectStandard([&] { Thermal::Thermal::startControl(w, 8); }, "raiseRemoteError: Error");   // no such channel
    testing::internal::GetCapturedStderr();
    Thermal::Thermal::startControl(w, 2);
    EXPECT_EQ(2, Thermal::Thermal::getState(w));

    // temperatures come back bit for bit
    for (uint32_t bits : {0x42160000u /* 37.5 */, 0x80000000u /* -0.0 */, 0x00000001u, 0x7FC12345u /* NaN */}) {
        SCOPED_TRACE(bits);
        Thermal::Thermal::setTemperature(w, 2, floatOf(bits), 0x81);
        EXPECT_EQ(bits, bitsOf(Thermal::Thermal::getTemperature(w, 2)));
        EXPECT_EQ(bits, bitsOf(Thermal::Thermal::getSettledTemperature(w, 2)));
    }
    EXPECT_EQ(1u, traceLines("BB1", "ev board thermal set channel=2 temperature=42160000 flags=81").size());

    // a channel not under control reads its default
    EXPECT_EQ(25.0f, Thermal::Thermal::getTemperature(w, 3));
    Thermal::Thermal::setDefaultTemperature(w, 3, 18.25f, 0);
    EXPECT_EQ(18.25f, Thermal::Thermal::getTemperature(w, 3));
    EXPECT_EQ(18.25f, Thermal::Thermal::getSettledTemperature(w, 3));
    Thermal::Thermal::setTemperature(w, 3, 40.0f, 0);
    EXPECT_EQ(18.25f, Thermal::Thermal::getTemperature(w, 3));
    EXPECT_EQ(40.0f, Thermal::Thermal::getSettledTemperature(w, 3));

    Thermal::Thermal::stopControl(w);
    EXPECT_EQ(1, Thermal::Thermal::getState(w));
    EXPECT_EQ(25.0f, Thermal::Thermal::getTemperature(w, 2));
    Thermal::Thermal::disconnect(w);
    EXPECT_EQ(0, Thermal::Thermal::getState(w));
    for (const char* procedure : {"thrm_connect", "thrm_stopcontrol", "thrm_disconnect"}) {
        EXPECT_EQ(1u, log("BB1", procedure).size()) << procedure;
    }
}

// Every front through the call policy: no session is refused before sending; busy answers repeat with
// the same word; -13 is access denied; another status a remote error; a reply cut short or longer
// than asked for is a transport failure, repaired, and the call goes through.
TEST_F(BbNet, BoardServicesThroughTheCallPolicy)
{
    PhySession& session = openSession("BB1", true);
    struct Front {
        const char* program;
        const char* procedure;
        const char* extra;   // a list reply that does not fit the caller's list (null: no list)
        std::function<void(SessionWrapper)> call;
    };
    GPIO::GPIO gpio;
    const Front fronts[] = {
        {"gpio", "gpio_readoutputenable", "gpio extra 1", [&](SessionWrapper w) { gpio.readOutputEnable(w, {4}); }},
        {"jtag", "jtag_shiftmulti", "jtag extra 1", [](SessionWrapper w) { JTAG::JTAG::shift(w, "1", "0", "0"); }},
        {"adc", "adc_maxadc", "adc extra 300", [](SessionWrapper w) { ADC::ADC::maxADC(w); }},
        {"adc", "adc_getdata", "adc extra 3", [](SessionWrapper w) { ADC::ADC::getData(w, 2); }},
        {"gpio", "gpio_read", "gpio extra 1", [](SessionWrapper w) { GPIO::GPIO::read(w, {}); }},
        {"thermal", "thrm_gettemperature", nullptr,
         [](SessionWrapper w) { Thermal::Thermal::getTemperature(w, 0); }},
        {"thermal", "thrm_connect", nullptr, [](SessionWrapper w) { Thermal::Thermal::connect(w); }},
    };
    const SessionWrapper w{&session};
    for (const Front& f : fronts) {
        SCOPED_TRACE(f.procedure);
        const std::string program = f.program;
        std::ofstream(run() + "/BB1/log", std::ios::trunc);
        EXPECT_THROW(f.call(SessionWrapper{}), Exceptions::InvalidSession);
        EXPECT_TRUE(log("BB1").empty());

        const uint16_t before = session.callCounter;
        control("BB1", program + " status -16 2");
        testing::internal::CaptureStderr();
        f.call(w);
        auto calls = log("BB1", f.procedure);
        ASSERT_EQ(3u, calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ((static_cast<uint32_t>(before) << 8) | session.sessionId, calls[i].word);
            EXPECT_EQ(i < 2 ? -16 : 0, calls[i].status);
        }
        EXPECT_EQ(static_cast<uint16_t>(before + 1), session.callCounter.load());

        control("BB1", program + " status -13 1");
        EXPECT_THROW(f.call(w), Exceptions::AccessDenied);
        control("BB1", program + " status -5 1");
        EXPECT_THROW(f.call(w), Exceptions::Standard);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(PhySession::NORMAL, session.getSessionState());

        for (const std::string& fault : {program + " garbage 1", std::string(f.extra ? f.extra : "")}) {
            if (fault.empty()) {
                continue;
            }
            SCOPED_TRACE(fault);
            waitNormal(session);
            const size_t sent = log("BB1", f.procedure).size();
            control("BB1", fault);
            testing::internal::CaptureStderr();
            f.call(w);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(std::string::npos, err.find("RPC call error: 2.")) << err;
            EXPECT_LE(sent + 2, log("BB1", f.procedure).size());
        }
        waitNormal(session);
    }
}
