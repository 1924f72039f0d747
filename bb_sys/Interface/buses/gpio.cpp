/*
 * Sends GPIO requests over the Gpio client. Each front method checks its session and forwards to
 * the RPC function of the same name. Records point at vectors through aimAt instead of holding
 * copies, so the RPC functions copy the caller's const lists into locals that live through the
 * DO_RPC call. Reads go through readInto, which decodes into a vector sized to the pin count and
 * returns the reply's count for the caller to use or ignore.
 */
#include "gpio.h"

#include "call_policy.h"
#include "front_check.h"

namespace Beaglebone::GPIO {

namespace {

constexpr auto Client = BoardConnection::clientId::Gpio;

GPIO_Indexes_Param indexes(PhySession& s, Bytes& pins)
{
    // The record points into pins, which must stay alive until the call is made.
    GPIO_Indexes_Param arg{};
    arg.session = s.sessionWord();
    aimAt(arg.pins.pins_val, arg.pins.pins_len, pins);
    return arg;
}

// pins and states come by value so aimAt gets writable storage lasting the whole call.
void sendStates(PhySession& s, clnt_stat (*stub)(GPIO_States_Param, Simple_Result*, CLIENT*), Bytes pins,
                Bytes states)
{
    GPIO_States_Param arg{};
    arg.session = s.sessionWord();
    aimAt(arg.pins.pins_val, arg.pins.pins_len, pins);
    aimAt(arg.states.states_val, arg.states.states_len, states);
    Simple_Result result{};
    DO_RPC(stub, arg, result, s, Client);
}

// A read whose reply fills `out` from the start and may not carry more; the reply's count comes back.
template <typename Arg>
u_int readInto(clnt_stat (*stub)(Arg, GPIO_Read_Result*, CLIENT*), const Arg& arg, PhySession& s, Bytes& out)
{
    GPIO_Read_Result result{};
    aimAt(result.values.values_val, result.values.values_len, out);
    DO_RPC(stub, arg, result, s, Client);
    return result.values.values_len;
}

}  // namespace

namespace RPC {

void set(PhySession& s, const Bytes& pins, const Bytes& values)
{
    // No length check here: pins and values go as given.
    sendStates(s, &gpio_write_1, pins, values);
}

Bytes read(PhySession& s, const Bytes& pins)
{
    Bytes list = pins;
    Bytes values(pins.size(), 0);
    // The reply's count is ignored: values stays one per pin, and any value the reply did not
    // carry stays 0.
    readInto(&gpio_read_1, indexes(s, list), s, values);
    return values;
}

void setDefault(PhySession& s, const Bytes& pins)
{
    Bytes list = pins;
    Simple_Result result{};
    DO_RPC(&gpio_setdefault_1, indexes(s, list), result, s, Client);
}

void reset(PhySession& s)
{
    const Simple_Param arg = simpleParam(s);
    Simple_Result result{};
    DO_RPC(&gpio_reset_1, arg, result, s, Client);
}

void enableOutput(PhySession& s, const Bytes& pins, const Bytes& enables)
{
    // Extra states are cut off: 3 pins with 5 states send the first 3; 3 pins with 2 states are
    // refused.
    if (enables.size() < pins.size()) {
        throw Exceptions::Standard("GPIO Enable Output: fewer enable states than pins.");
    }
    sendStates(s, &gpio_enableoutput_1, pins, Bytes(enables.begin(), enables.begin() + pins.size()));
}

Bytes readOutputEnable(PhySession& s, const Bytes& pins)
{
    Bytes list = pins;
    Bytes states(pins.size(), 0);
    // Unlike read, the result is trimmed to the reply's count.
    states.resize(readInto(&gpio_readoutputenable_1, indexes(s, list), s, states));
    return states;
}

Bytes bitBang(PhySession& s, const Bytes& first, const Bytes& second, const Bytes& third)
{
    // E.g. lists of 4, 4 and 3 bytes are refused before anything is sent.
    if (second.size() != first.size() || third.size() != first.size()) {
        throw Exceptions::Standard("GPIO Bitbang: parameter array lengths don't match.");
    }
    Bytes a = first, b = second, c = third;
    GPIO_BitBang_Param arg{};
    arg.session = s.sessionWord();
    aimAt(arg.first.first_val, arg.first.first_len, a);
    aimAt(arg.second.second_val, arg.second.second_len, b);
    aimAt(arg.third.third_val, arg.third.third_len, c);
    Bytes out(first.size(), 0);
    // Starts at first.size() bytes and is trimmed to the reply's count.
    out.resize(readInto(&gpio_bitbang_1, arg, s, out));
    return out;
}

}  // namespace RPC

void GPIO::set(SessionWrapper w, const Bytes& pins, const Bytes& values)
{
    // Each front refuses a missing or invalid session before any copy or call.
    RPC::set(checkedSession(w), pins, values);
}
Bytes GPIO::read(SessionWrapper w, const Bytes& pins)
{
    return RPC::read(checkedSession(w), pins);
}
void GPIO::setDefault(SessionWrapper w, const Bytes& pins)
{
    RPC::setDefault(checkedSession(w), pins);
}
void GPIO::reset(SessionWrapper w)
{
    RPC::reset(checkedSession(w));
}
void GPIO::enableOutput(SessionWrapper w, const Bytes& pins, const Bytes& enables)
{
    RPC::enableOutput(checkedSession(w), pins, enables);
}
Bytes GPIO::readOutputEnable(SessionWrapper w, const Bytes& pins)
{
    return RPC::readOutputEnable(checkedSession(w), pins);
}
Bytes GPIO::bitBang(SessionWrapper w, const Bytes& first, const Bytes& second, const Bytes& third)
{
    return RPC::bitBang(checkedSession(w), first, second, third);
}

}  // namespace Beaglebone::GPIO
