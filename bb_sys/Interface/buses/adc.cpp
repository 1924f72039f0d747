/*
 * Sends the ADC commands over the Adc client. Each front method checks its session and passes it
 * to the RPC function of the same name, which fills a record carrying the session word and runs it
 * through DO_RPC. Commands without arguments share command(), sending a simple parameter of 0.
 * Reads share readBytes, which decodes the reply straight into a byte vector sized beforehand and
 * trims it to what arrived.
 */
#include "adc.h"

#include "call_policy.h"
#include "front_check.h"

namespace Beaglebone::ADC {

namespace {

constexpr auto Client = BoardConnection::clientId::Adc;

void command(PhySession& s, clnt_stat (*stub)(Simple_Param, ADC_Result*, CLIENT*))
{
    ADC_Result result{};
    DO_RPC(stub, simpleParam(s), result, s, Client);
}

// A byte list of at most `capacity` bytes: the reply fills it from the start and may not carry more.
template <typename Arg, typename Res>
Bytes readBytes(clnt_stat (*stub)(Arg, Res*, CLIENT*), const Arg& arg, PhySession& s, size_t capacity)
{
    // aimAt points the reply's list at out, so decoding writes into it; for capacity 0 storage is
    // still reserved, keeping the pointer non-null.
    Bytes out(capacity, 0);
    Res result{};
    aimAt(result.data.data_val, result.data.data_len, out);
    DO_RPC(stub, arg, result, s, Client);
    // E.g. a 100-byte buffer whose reply carries 40 returns 40 bytes.
    out.resize(result.data.data_len);
    return out;
}

}  // namespace

namespace RPC {

void initialize(PhySession& s) { command(s, &adc_initialize_1); }
void start(PhySession& s) { command(s, &adc_start_1); }
void stop(PhySession& s) { command(s, &adc_stop_1); }

void setChannelMask(PhySession& s, uint32_t mask)
{
    ADC_ChannelMask arg{};
    arg.session = s.sessionWord();
    arg.mask = mask;
    ADC_Result result{};
    DO_RPC(&adc_setchannelmask_1, arg, result, s, Client);
}

void setDumpFile(PhySession& s, const std::string& name)
{
    // The list carries its own length, so no NUL goes along; path must outlive the call since arg
    // points into it.
    std::vector<char> path(name.begin(), name.end());   // the characters, without a terminating NUL
    ADC_Dump arg{};
    arg.session = s.sessionWord();
    arg.path = {static_cast<u_int>(path.size()), path.data()};
    ADC_Result result{};
    DO_RPC(&adc_setdumpfile_1, arg, result, s, Client);
}

void setEventName(PhySession& s, const std::string& name)
{
    std::vector<char> text(name.begin(), name.end());
    ADC_Event arg{};
    arg.session = s.sessionWord();
    arg.name = {static_cast<u_int>(text.size()), text.data()};
    ADC_Result result{};
    DO_RPC(&adc_seteventname_1, arg, result, s, Client);
}

Bytes getData(PhySession& s, int32_t count)
{
    // Checked before the cast to unsigned, where -1 would become a huge count.
    if (count < 0) {
        throw Exceptions::Standard("ADC getData: the byte count is negative.");
    }
    // The cap also bounds the buffer readBytes allocates for count.
    if (static_cast<uint32_t>(count) > BoardXdrMaxBytes) {
        throw Exceptions::Standard("ADC getData: more bytes than one call carries.");
    }
    ADC_Data_Get_Param arg{};
    arg.session = s.sessionWord();
    arg.count = static_cast<u_int>(count);
    return readBytes(&adc_getdata_1, arg, s, static_cast<size_t>(count));
}

Bytes maxADC(PhySession& s)
{
    // maxADC and getEvents take no count; their buffer is MaxListBytes.
    return readBytes(&adc_maxadc_1, simpleParam(s), s, MaxListBytes);
}

Bytes getEvents(PhySession& s)
{
    return readBytes(&adc_getevents_1, simpleParam(s), s, MaxListBytes);
}

}  // namespace RPC

// Each front refuses a missing or invalid session before anything is sent.
void ADC::initialize(SessionWrapper w) { RPC::initialize(checkedSession(w)); }
void ADC::start(SessionWrapper w) { RPC::start(checkedSession(w)); }
void ADC::stop(SessionWrapper w) { RPC::stop(checkedSession(w)); }
void ADC::setChannelMask(SessionWrapper w, uint32_t mask) { RPC::setChannelMask(checkedSession(w), mask); }
void ADC::setDumpFile(SessionWrapper w, const std::string& name) { RPC::setDumpFile(checkedSession(w), name); }
void ADC::setEventName(SessionWrapper w, const std::string& name) { RPC::setEventName(checkedSession(w), name); }
Bytes ADC::getData(SessionWrapper w, int32_t count) { return RPC::getData(checkedSession(w), count); }
Bytes ADC::maxADC(SessionWrapper w) { return RPC::maxADC(checkedSession(w)); }
Bytes ADC::getEvents(SessionWrapper w) { return RPC::getEvents(checkedSession(w)); }

}  // namespace Beaglebone::ADC
