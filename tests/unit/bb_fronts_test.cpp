// The GPIO, JTAG, ADC and thermal fronts refuse what they must before anything is sent: no session or
// an INVALID one, lists whose lengths do not match, a negative byte count. The session here names a
// board that does not exist, so anything that reached the call policy would fail otherwise.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adc.h"
#include "exceptions.h"
#include "gpio.h"
#include "jtag.h"
#include "phy_session.h"
#include "thermal.h"

using namespace Beaglebone;

namespace {

using Call = std::function<void(SessionWrapper)>;

// NamedCall pairs a label for SCOPED_TRACE with a call that takes only the session wrapper, so one
// loop can run every front against any wrapper and report which entry failed to throw.
struct NamedCall {
    const char* name;
    Call call;
};

// A fresh list is built on each call, and its arguments are well formed: single-element lists of
// equal length, non-empty strings and a positive byte count.
std::vector<NamedCall> everyOperation()
{
    // GPIO's enableOutput and readOutputEnable are called on a temporary GPIO object, while every
    // other entry calls a static member.
    return {
        {"gpio set", [](SessionWrapper w) { GPIO::GPIO::set(w, {1}, {1}); }},
        {"gpio read", [](SessionWrapper w) { GPIO::GPIO::read(w, {1}); }},
        {"gpio setDefault", [](SessionWrapper w) { GPIO::GPIO::setDefault(w, {1}); }},
        {"gpio reset", [](SessionWrapper w) { GPIO::GPIO::reset(w); }},
        {"gpio enableOutput", [](SessionWrapper w) { GPIO::GPIO().enableOutput(w, {1}, {1}); }},
        {"gpio readOutputEnable", [](SessionWrapper w) { GPIO::GPIO().readOutputEnable(w, {1}); }},
        {"gpio bitBang", [](SessionWrapper w) { GPIO::GPIO::bitBang(w, {1}, {1}, {1}); }},
        {"jtag maxBytes", [](SessionWrapper w) { JTAG::JTAG::maxBytes(w); }},
        {"jtag shiftMulti", [](SessionWrapper w) { JTAG::JTAG::shiftMulti(w, {"1"}, {"1"}, {"1"}); }},
        {"jtag shift", [](SessionWrapper w) { JTAG::JTAG::shift(w, "1", "1", "1"); }},
        {"adc initialize", [](SessionWrapper w) { ADC::ADC::initialize(w); }},
        {"adc start", [](SessionWrapper w) { ADC::ADC::start(w); }},
        {"adc stop", [](SessionWrapper w) { ADC::ADC::stop(w); }},
        {"adc setChannelMask", [](SessionWrapper w) { ADC::ADC::setChannelMask(w, 1); }},
        {"adc setDumpFile", [](SessionWrapper w) { ADC::ADC::setDumpFile(w, "f"); }},
        {"adc setEventName", [](SessionWrapper w) { ADC::ADC::setEventName(w, "e"); }},
        {"adc getData", [](SessionWrapper w) { ADC::ADC::getData(w, 1); }},
        {"adc maxADC", [](SessionWrapper w) { ADC::ADC::maxADC(w); }},
        {"adc getEvents", [](SessionWrapper w) { ADC::ADC::getEvents(w); }},
        {"thermal connect", [](SessionWrapper w) { Thermal::Thermal::connect(w); }},
        {"thermal disconnect", [](SessionWrapper w) { Thermal::Thermal::disconnect(w); }},
        {"thermal stopControl", [](SessionWrapper w) { Thermal::Thermal::stopControl(w); }},
        {"thermal getState", [](SessionWrapper w) { Thermal::Thermal::getState(w); }},
        {"thermal startControl", [](SessionWrapper w) { Thermal::Thermal::startControl(w, 0); }},
        {"thermal getTemperature", [](SessionWrapper w) { Thermal::Thermal::getTemperature(w, 0); }},
        {"thermal getSettledTemperature", [](SessionWrapper w) { Thermal::Thermal::getSettledTemperature(w, 0); }},
        {"thermal setTemperature", [](SessionWrapper w) { Thermal::Thermal::setTemperature(w, 0, 1.0f, 0); }},
        {"thermal setDefaultTemperature",
         [](SessionWrapper w) { Thermal::Thermal::setDefaultTemperature(w, 0, 1.0f, 0); }},
    };
}

// A session of a board that is not there, in the given state.
std::unique_ptr<PhySession> sessionIn(PhySession::SessionState_t state)
{
    // The unique_ptr owns the session, and SessionWrapper gets only its raw pointer, so the
    // returned session must outlive every wrapper built from it.
    auto session = std::make_unique<PhySession>(std::string("BOARD"), MdioExclusive{});
    // setSessionState puts the session straight into the wanted state, such as INVALID or NORMAL,
    // without any exchange with a board.
    session->setSessionState(state);
    return session;
}

}  // namespace

TEST(BbFronts, NoSessionOrAnInvalidOneIsRefused)
{
    // Stderr is captured around the whole loop so that anything the fronts print while refusing
    // stays out of the test output; the text is dropped unread.
    testing::internal::CaptureStderr();
    auto invalid = sessionIn(PhySession::INVALID);
    for (const NamedCall& c : everyOperation()) {
        SCOPED_TRACE(c.name);
        // Each front is tried twice: with an empty SessionWrapper and with one wrapping the
        // INVALID session; both must throw InvalidSession specifically, not some other Standard
        // exception.
        EXPECT_THROW(c.call(SessionWrapper{}), Exceptions::InvalidSession);
        EXPECT_THROW(c.call(SessionWrapper{invalid.get()}), Exceptions::InvalidSession);
    }
    testing::internal::GetCapturedStderr();
}

TEST(BbFronts, ArgumentsRefusedBeforeSending)
{
    const std::string bitBang = "GPIO Bitbang: parameter array lengths don't match.";
    const std::string shifts = "Jtag Multiple Shift: The length of the data and both tms arrays must be the same length.";
    const std::string enables = "GPIO Enable Output: fewer enable states than pins.";
    const std::string negative = "ADC getData: the byte count is negative.";
    const std::string tooMany = "ADC getData: more bytes than one call carries.";
    struct Case {
        const char* name;
        Call call;
        // The message is held by reference to one of the strings above, which live for the whole
        // test, so the cases never hold a dangling reference.
        const std::string& message;
    };
    // Each case breaks exactly one rule: bit-bang needs three equal lengths (0,0,1 shows two empty
    // lists still mismatch a third), enableOutput needs at least as many states as pins,
    // shiftMulti needs three equal lengths, and getData refuses a negative count and a count of
    // 2^24 + 1.
    const Case cases[] = {
        {"bit-bang 3,3,2", [](SessionWrapper w) { GPIO::GPIO::bitBang(w, {1, 2, 3}, {1, 2, 3}, {1, 2}); }, bitBang},
        {"bit-bang 2,1,2", [](SessionWrapper w) { GPIO::GPIO::bitBang(w, {1, 2}, {1}, {1, 2}); }, bitBang},
        {"bit-bang 0,0,1", [](SessionWrapper w) { GPIO::GPIO::bitBang(w, {}, {}, {1}); }, bitBang},
        {"enable 2 pins, 1 state", [](SessionWrapper w) { GPIO::GPIO().enableOutput(w, {1, 2}, {1}); }, enables},
        {"shifts 1,2,1", [](SessionWrapper w) { JTAG::JTAG::shiftMulti(w, {"1"}, {"1", "0"}, {"1"}); }, shifts},
        {"shifts 2,2,1", [](SessionWrapper w) { JTAG::JTAG::shiftMulti(w, {"1", "0"}, {"1", "0"}, {"1"}); }, shifts},
        {"shifts 0,0,1", [](SessionWrapper w) { JTAG::JTAG::shiftMulti(w, {}, {}, {""}); }, shifts},
        {"getData -1", [](SessionWrapper w) { ADC::ADC::getData(w, -1); }, negative},
        {"getData INT32_MIN", [](SessionWrapper w) { ADC::ADC::getData(w, INT32_MIN); }, negative},
        {"getData 2^24+1", [](SessionWrapper w) { ADC::ADC::getData(w, (1 << 24) + 1); }, tooMany},
    };
    testing::internal::CaptureStderr();
    // A NORMAL session lets the session check pass, so the refusal each case meets is the argument
    // check's.
    auto session = sessionIn(PhySession::NORMAL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call(SessionWrapper{session.get()});
            ADD_FAILURE() << "not refused";
        } catch (const Exceptions::Standard& e) {
            // Comparing what() exactly pins each rule to its own message, so a case refused by the
            // wrong check fails even though it threw.
            EXPECT_EQ(c.message, e.what());
        }
    }
    // no shift at all: nothing to send, an empty answer
    EXPECT_TRUE(JTAG::JTAG::shiftMulti(SessionWrapper{session.get()}, {}, {}, {}).empty());
    testing::internal::GetCapturedStderr();
}
