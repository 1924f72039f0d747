// The thermal service: a controller of 8 channels that holds a temperature. State 0 disconnected,
// 1 connected, 2 controlling one channel (thrm_startcontrol needs a connection: -107 otherwise). Each
// channel has a default temperature (25.0 until set) and a set point (none until set). The measured
// temperature is the set point while the channel is under control, its default otherwise; the
// settled temperature is the set point (the default while none is set). Another channel is -22.
#include <kvsim/model.h>

#include <array>
#include <cstring>

#include "board_server.h"

using namespace boardsim;

namespace {

constexpr const char* Program = "thermal";
constexpr int StatusNotConnected = -107;
constexpr uint32_t Channels = 8;

struct Channel {
    float defaultTemperature = 25.0f;
    bool hasSetPoint = false;
    float setPoint = 0.0f;
    uint8_t flags = 0;
};

struct Controller {
    int state = 0;
    uint32_t controlled = 0;
    std::array<Channel, Channels> channels{};
};

Controller& controller()
{
    static Controller board;
    return board;
}

uint32_t bitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The commands without arguments: the state they leave goes to the trace.
bool_t command(const Simple_Param& arg, THRM_Result* result, struct svc_req* request, const char* procedure,
               void (*action)(Controller&))
{
    return serviceCommand(Program, procedure, arg.session, result, request, [&] {
        action(controller());
        kvsim::model().event("board", "thermal %s state=%d", procedure, controller().state);
    });
}

void connect(Controller& c)
{
    c.state = c.state == 0 ? 1 : c.state;
}

void disconnect(Controller& c)
{
    c.state = 0;
}

void stopControl(Controller& c)
{
    c.state = c.state == 2 ? 1 : c.state;
}

int admitChannel(int session, uint32_t channel)
{
    int status = admitService(Program, static_cast<uint32_t>(session));
    return status == 0 && channel >= Channels ? StatusInvalid : status;
}

bool_t temperature(const THRM_Get_Temp_Arg& arg, THRM_Get_Temp* result, struct svc_req* request,
                   const char* procedure, bool settled)
{
    *result = THRM_Get_Temp{};
    result->status = admitChannel(arg.session, arg.channel);
    if (result->status == 0) {
        const Controller& c = controller();
        const Channel& ch = c.channels[arg.channel];
        bool held = settled || (c.state == 2 && c.controlled == arg.channel);
        result->temperature = held && ch.hasSetPoint ? ch.setPoint : ch.defaultTemperature;
    }
    return finishService(request, Program, procedure, static_cast<uint32_t>(arg.session), result->status,
                         "channel=" + std::to_string(arg.channel));
}

bool_t setTemperature(const THRM_Set_Temp_Arg& arg, THRM_Result* result, struct svc_req* request,
                      const char* procedure, bool asDefault)
{
    *result = THRM_Result{};
    result->status = admitChannel(arg.session, arg.channel);
    if (result->status == 0) {
        Channel& ch = controller().channels[arg.channel];
        if (asDefault) {
            ch.defaultTemperature = arg.temperature;
        } else {
            ch.setPoint = arg.temperature;
            ch.hasSetPoint = true;
            ch.flags = arg.flags;
        }
        kvsim::model().event("board", "thermal %s channel=%u temperature=%08X flags=%02X",
                             asDefault ? "default" : "set", arg.channel, bitsOf(arg.temperature), arg.flags);
    }
    return finishService(request, Program, procedure, static_cast<uint32_t>(arg.session), result->status,
                         "channel=" + std::to_string(arg.channel));
}

}  // namespace

extern "C" {

bool_t thrm_connect_1_svc(Simple_Param arg, THRM_Result* result, struct svc_req* request)
{
    return command(arg, result, request, "thrm_connect", &connect);
}

bool_t thrm_disconnect_1_svc(Simple_Param arg, THRM_Result* result, struct svc_req* request)
{
    return command(arg, result, request, "thrm_disconnect", &disconnect);
}

bool_t thrm_stopcontrol_1_svc(Simple_Param arg, THRM_Result* result, struct svc_req* request)
{
    return command(arg, result, request, "thrm_stopcontrol", &stopControl);
}

bool_t thrm_getstate_1_svc(Simple_Param arg, THRM_State* result, struct svc_req* request)
{
    *result = THRM_State{};
    result->status = admitService(Program, arg.session);
    result->state = result->status == 0 ? controller().state : 0;
    return finishService(request, Program, "thrm_getstate", arg.session, result->status);
}

bool_t thrm_startcontrol_1_svc(THRM_Control_Arg arg, THRM_Result* result, struct svc_req* request)
{
    *result = THRM_Result{};
    result->status = admitChannel(arg.session, arg.channel);
    Controller& c = controller();
    if (result->status == 0 && c.state == 0) {
        result->status = StatusNotConnected;
    }
    if (result->status == 0) {
        c.state = 2;
        c.controlled = arg.channel;
        kvsim::model().event("board", "thermal control channel=%u", arg.channel);
    }
    return finishService(request, Program, "thrm_startcontrol", static_cast<uint32_t>(arg.session), result->status,
                         "channel=" + std::to_string(arg.channel));
}

bool_t thrm_gettemperature_1_svc(THRM_Get_Temp_Arg arg, THRM_Get_Temp* result, struct svc_req* request)
{
    return temperature(arg, result, request, "thrm_gettemperature", false);
}

bool_t thrm_getsettledtemperature_1_svc(THRM_Get_Temp_Arg arg, THRM_Get_Temp* result, struct svc_req* request)
{
    return temperature(arg, result, request, "thrm_getsettledtemperature", true);
}

bool_t thrm_settemperature_1_svc(THRM_Set_Temp_Arg arg, THRM_Result* result, struct svc_req* request)
{
    return setTemperature(arg, result, request, "thrm_settemperature", false);
}

bool_t thrm_setdefaulttemperature_1_svc(THRM_Set_Temp_Arg arg, THRM_Result* result, struct svc_req* request)
{
    return setTemperature(arg, result, request, "thrm_setdefaulttemperature", true);
}

}  // extern "C"
