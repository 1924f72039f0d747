// The ADC service: a 32-channel ADC on the board that records samples. Channel C reads a fixed level
// (0x40 + C until the control file's "adc level C VALUE" sets it). A frame is one byte per channel of
// the channel mask (default: channel 0), lowest channel first; the ADC records a frame when it starts
// and at every adc_getdata while started (at most 64 KiB are kept; later frames are lost), and
// adc_getdata hands the oldest bytes over. Starts and stops are recorded as events, "NAME start" or
// "NAME stop" lines under the event name set last; adc_getevents hands over up to 256 bytes of them.
#include <kvsim/model.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "board_server.h"

using namespace boardsim;

namespace {

constexpr const char* Program = "adc";
constexpr size_t KeptBytes = 64 * 1024;
constexpr size_t ListBytes = 256;

struct Adc {
    Adc()
    {
        for (size_t c = 0; c < levels.size(); ++c) {
            levels[c] = static_cast<uint8_t>(0x40 + c);
        }
    }
    std::array<uint8_t, 32> levels{};
    std::array<uint8_t, 32> highest{};
    uint32_t mask = 1;
    bool started = false;
    std::deque<uint8_t> recorded;
    std::string eventName = "event";
    std::string events;
    std::string dumpFile;
};

Adc& adc()
{
    static Adc board;
    return board;
}

void recordFrame()
{
    Adc& a = adc();
    for (size_t c = 0; c < a.levels.size(); ++c) {
        if ((a.mask >> c & 1u) == 0 || a.recorded.size() >= KeptBytes) {
            continue;
        }
        a.recorded.push_back(a.levels[c]);
        if (a.levels[c] > a.highest[c]) {
            a.highest[c] = a.levels[c];
        }
    }
}

// The first `count` bytes of `from`, taken out of it.
template <typename Container>
std::vector<uint8_t> take(Container& from, size_t count)
{
    count = count < from.size() ? count : from.size();
    std::vector<uint8_t> out(from.begin(), from.begin() + static_cast<long>(count));
    from.erase(from.begin(), from.begin() + static_cast<long>(count));
    return out;
}

// A byte list reply (the three list records share one layout).
template <typename Res>
void setData(Res* result, const std::vector<uint8_t>& bytes)
{
    replyBytes(Program, bytes, result->data.data_len, result->data.data_val);
}

void initialize()
{
    Adc& a = adc();
    a.started = false;
    a.recorded.clear();
    a.highest.fill(0);
    a.events.clear();
    kvsim::model().event("board", "adc initialize");
}

void start()
{
    Adc& a = adc();
    a.started = true;
    a.events += a.eventName + " start\n";
    recordFrame();
    kvsim::model().event("board", "adc start mask=%08X", a.mask);
}

void stop()
{
    Adc& a = adc();
    a.started = false;
    a.events += a.eventName + " stop\n";
    kvsim::model().event("board", "adc stop");
}

// A name the client sends as its characters, without a terminating NUL.
bool_t setName(uint32_t session, const char* chars, u_int length, std::string& name, const char* what,
               ADC_Result* result, struct svc_req* request, const char* procedure)
{
    *result = ADC_Result{};
    result->status = admitService(Program, session);
    if (result->status == 0) {
        name.assign(chars, length);
        kvsim::model().event("board", "adc %s %s", what, name.c_str());
    }
    return finishService(request, Program, procedure, session, result->status, "chars=" + std::to_string(length));
}

}  // namespace

namespace boardsim {

bool applyServiceSetting(const std::string& program, const std::string& what, long a, long b)
{
    if (program == Program && what == "level" && a >= 0 && a < 32) {
        adc().levels[static_cast<size_t>(a)] = static_cast<uint8_t>(b);
        return true;
    }
    return false;
}

}  // namespace boardsim

extern "C" {

bool_t adc_initialize_1_svc(Simple_Param arg, ADC_Result* result, struct svc_req* request)
{
    return serviceCommand(Program, "adc_initialize", arg.session, result, request, &initialize);
}

bool_t adc_start_1_svc(Simple_Param arg, ADC_Result* result, struct svc_req* request)
{
    return serviceCommand(Program, "adc_start", arg.session, result, request, &start);
}

bool_t adc_stop_1_svc(Simple_Param arg, ADC_Result* result, struct svc_req* request)
{
    return serviceCommand(Program, "adc_stop", arg.session, result, request, &stop);
}

bool_t adc_setchannelmask_1_svc(ADC_ChannelMask arg, ADC_Result* result, struct svc_req* request)
{
    *result = ADC_Result{};
    result->status = admitService(Program, arg.session);
    if (result->status == 0) {
        adc().mask = arg.mask;
        kvsim::model().event("board", "adc mask %08X", arg.mask);
    }
    return finishService(request, Program, "adc_setchannelmask", arg.session, result->status);
}

bool_t adc_setdumpfile_1_svc(ADC_Dump arg, ADC_Result* result, struct svc_req* request)
{
    return setName(arg.session, arg.path.path_val, arg.path.path_len, adc().dumpFile, "dumpfile", result, request,
                   "adc_setdumpfile");
}

bool_t adc_seteventname_1_svc(ADC_Event arg, ADC_Result* result, struct svc_req* request)
{
    return setName(arg.session, arg.name.name_val, arg.name.name_len, adc().eventName, "eventname", result, request,
                   "adc_seteventname");
}

bool_t adc_getdata_1_svc(ADC_Data_Get_Param arg, ADC_Data* result, struct svc_req* request)
{
    *result = ADC_Data{};
    result->status = admitService(Program, arg.session);
    std::vector<uint8_t> bytes;
    if (result->status == 0) {
        if (adc().started) {
            recordFrame();
        }
        bytes = take(adc().recorded, arg.count);
    }
    setData(result, bytes);
    return finishService(request, Program, "adc_getdata", arg.session, result->status,
                         "count=" + std::to_string(arg.count));
}

bool_t adc_maxadc_1_svc(Simple_Param arg, ADC_Max_Result* result, struct svc_req* request)
{
    *result = ADC_Max_Result{};
    result->status = admitService(Program, arg.session);
    std::vector<uint8_t> bytes;
    for (size_t c = 0; result->status == 0 && c < adc().highest.size(); ++c) {
        if (adc().mask >> c & 1u) {
            bytes.push_back(adc().highest[c]);
        }
    }
    setData(result, bytes);
    return finishService(request, Program, "adc_maxadc", arg.session, result->status);
}

bool_t adc_getevents_1_svc(Simple_Param arg, ADC_EventData* result, struct svc_req* request)
{
    *result = ADC_EventData{};
    result->status = admitService(Program, arg.session);
    std::vector<uint8_t> bytes;
    if (result->status == 0) {
        bytes = take(adc().events, ListBytes);
    }
    setData(result, bytes);
    return finishService(request, Program, "adc_getevents", arg.session, result->status);
}

}  // extern "C"
