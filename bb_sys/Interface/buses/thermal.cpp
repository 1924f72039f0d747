/*
 * Drives the board's thermal control. Each Thermal front method checks the session with
 * checkedSession and calls the matching RPC function, which fills a record with the session word
 * and, where the call has them, a channel, temperature and flags, then calls its stub through
 * DO_RPC under the Thermal client id. Calls that differ only in their procedure share one helper
 * that takes the stub, and the getters return the one reply field they read.
 */
#include "thermal.h"

#include "call_policy.h"
#include "front_check.h"

namespace Beaglebone::Thermal {

namespace {

constexpr auto Client = BoardConnection::clientId::Thermal;

// The thermal records carry the session word as a signed int.
int word(const PhySession& s)
{
    // A session word above INT_MAX comes out negative, with its bits unchanged under C++20's
    // modular conversion.
    return static_cast<int>(s.sessionWord());
}

// For calls that carry only the session: the reply is decoded, but none of its fields is read.
void command(PhySession& s, clnt_stat (*stub)(Simple_Param, THRM_Result*, CLIENT*))
{
    const Simple_Param arg = simpleParam(s);
    THRM_Result result{};
    DO_RPC(stub, arg, result, s, Client);
}

// Current and settled temperature differ only in the stub; the reply's temperature field is
// returned as is.
float temperatureOf(PhySession& s, clnt_stat (*stub)(THRM_Get_Temp_Arg, THRM_Get_Temp*, CLIENT*), uint32_t channel)
{
    THRM_Get_Temp_Arg arg{};
    arg.session = word(s);
    arg.channel = channel;
    THRM_Get_Temp result{};
    DO_RPC(stub, arg, result, s, Client);
    return result.temperature;
}

// Current and default settings share this record; the flags go out unchanged.
void setTemperatureBy(PhySession& s, clnt_stat (*stub)(THRM_Set_Temp_Arg, THRM_Result*, CLIENT*), uint32_t channel,
                      float temperature, uint8_t flags)
{
    THRM_Set_Temp_Arg arg{};
    arg.session = word(s);
    arg.temperature = temperature;
    arg.flags = flags;
    arg.channel = channel;
    THRM_Result result{};
    DO_RPC(stub, arg, result, s, Client);
}

}  // namespace

namespace RPC {

void connect(PhySession& s) { command(s, &thrm_connect_1); }
void disconnect(PhySession& s) { command(s, &thrm_disconnect_1); }
void stopControl(PhySession& s) { command(s, &thrm_stopcontrol_1); }

int32_t getState(PhySession& s)
{
    const Simple_Param arg = simpleParam(s);
    THRM_State result{};
    DO_RPC(&thrm_getstate_1, arg, result, s, Client);
    // The state is returned raw, with no check of its value.
    return result.state;
}

void startControl(PhySession& s, uint32_t channel)
{
    THRM_Control_Arg arg{};
    arg.session = word(s);
    arg.channel = channel;
    THRM_Result result{};
    DO_RPC(&thrm_startcontrol_1, arg, result, s, Client);
}

float getTemperature(PhySession& s, uint32_t channel)
{
    return temperatureOf(s, &thrm_gettemperature_1, channel);
}

float getSettledTemperature(PhySession& s, uint32_t channel)
{
    return temperatureOf(s, &thrm_getsettledtemperature_1, channel);
}

void setTemperature(PhySession& s, uint32_t channel, float temperature, uint8_t flags)
{
    setTemperatureBy(s, &thrm_settemperature_1, channel, temperature, flags);
}

void setDefaultTemperature(PhySession& s, uint32_t channel, float temperature, uint8_t flags)
{
    setTemperatureBy(s, &thrm_setdefaulttemperature_1, channel, temperature, flags);
}

}  // namespace RPC

// Only `remote` is called; the second Command is ignored, and the calls below pass nullptr for it.
void Thermal::selectCommonCall(SessionWrapper w, Command remote, Command)
{
    remote(checkedSession(w));
}

void Thermal::connect(SessionWrapper w) { selectCommonCall(w, &RPC::connect, nullptr); }
void Thermal::disconnect(SessionWrapper w) { selectCommonCall(w, &RPC::disconnect, nullptr); }
void Thermal::stopControl(SessionWrapper w) { selectCommonCall(w, &RPC::stopControl, nullptr); }
// The remaining front methods call their RPC function directly instead of going through
// selectCommonCall.
int32_t Thermal::getState(SessionWrapper w) { return RPC::getState(checkedSession(w)); }
void Thermal::startControl(SessionWrapper w, uint32_t channel) { RPC::startControl(checkedSession(w), channel); }
float Thermal::getTemperature(SessionWrapper w, uint32_t channel)
{
    return RPC::getTemperature(checkedSession(w), channel);
}
float Thermal::getSettledTemperature(SessionWrapper w, uint32_t channel)
{
    return RPC::getSettledTemperature(checkedSession(w), channel);
}
void Thermal::setTemperature(SessionWrapper w, uint32_t channel, float temperature, uint8_t flags)
{
    RPC::setTemperature(checkedSession(w), channel, temperature, flags);
}
void Thermal::setDefaultTemperature(SessionWrapper w, uint32_t channel, float temperature, uint8_t flags)
{
    RPC::setDefaultTemperature(checkedSession(w), channel, temperature, flags);
}

}  // namespace Beaglebone::Thermal
