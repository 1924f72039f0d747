// The GPIO service over the board's own pins (256 of them, by 8-bit index). Each pin holds a value
// (what gpio_write or a bit-bang step last drove) and an output enable; its default is value 0 with
// the output disabled, as at power-on. Reads give the values, gpio_readoutputenable the enables.
// A bit-bang step i drives pin first[i] to second[i], then reads pin third[i] into reply byte i.
#include <kvsim/model.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_server.h"

using namespace boardsim;

namespace {

// The program name keys this service's faults and log lines in admitService, finishService and
// replyBytes.
constexpr const char* Program = "gpio";

// Pin{} (value 0, output disabled) is the power-on default that gpio_setdefault and gpio_reset
// write back.
struct Pin {
    uint8_t value = 0;
    uint8_t outputEnable = 0;
};

// One function-local table shared by every session for the life of the process; 256 entries so any
// 8-bit index from a request is in range.
std::array<Pin, 256>& pins()
{
    static std::array<Pin, 256> board;
    return board;
}

// The cast makes each list byte unsigned, so a char holding 0xFF indexes pin 255 rather than going
// negative.
uint8_t byteAt(const char* list, u_int i)
{
    return static_cast<uint8_t>(list[i]);
}

// "03=01 07=00": pins and their new values or enables, for the trace.
std::string pairs(const char* pinList, const char* valueList, u_int count)
{
    std::string text;
    char item[16];
    for (u_int i = 0; i < count; ++i) {
        // Each item is at most " XX=XX" plus NUL, within 16 bytes; pins {3,7} with values {1,0}
        // give "03=01 07=00".
        std::snprintf(item, sizeof item, "%s%02X=%02X", i ? " " : "", byteAt(pinList, i), byteAt(valueList, i));
        text += item;
    }
    return text;
}

std::string pinNote(const char* pinList, u_int count)
{
    std::string text = "pins=";
    for (u_int i = 0; i < count; ++i) {
        // Pins are listed in decimal here, unlike the hex pairs of the event text: pins {3,7} give
        // "pins=3,7".
        text += (i ? "," : "") + std::to_string(byteAt(pinList, i));
    }
    return text;
}

void setValues(GPIO_Read_Result* result, const std::vector<uint8_t>& values)
{
    // replyBytes applies the gpio extra/short list faults and makes the malloc'd copy that the
    // dispatcher frees after sending.
    replyBytes(Program, values, result->values.values_len, result->values.values_val);
}

// Writes values (or enables) of a pin list; lists of different lengths are refused.
bool_t setStates(const GPIO_States_Param& arg, Simple_Result* result, struct svc_req* request, const char* procedure,
                 bool enables)
{
    *result = Simple_Result{};
    result->status = admitService(Program, arg.session);
    // Lengths are checked only once the call is admitted, so an admit status such as -56 is not
    // replaced by StatusInvalid.
    if (result->status == 0 && arg.pins.pins_len != arg.states.states_len) {
        result->status = StatusInvalid;
    }
    if (result->status == 0) {
        // Entries are applied in order, so when a pin appears twice the later value wins.
        for (u_int i = 0; i < arg.pins.pins_len; ++i) {
            Pin& pin = pins()[byteAt(arg.pins.pins_val, i)];
            (enables ? pin.outputEnable : pin.value) = byteAt(arg.states.states_val, i);
        }
        kvsim::model().event("board", "gpio %s %s", enables ? "enable" : "write",
                             pairs(arg.pins.pins_val, arg.states.states_val, arg.pins.pins_len).c_str());
    }
    // The pin note is logged whether or not the call succeeded.
    return finishService(request, Program, procedure, arg.session, result->status,
                         pinNote(arg.pins.pins_val, arg.pins.pins_len));
}

bool_t readStates(const GPIO_Indexes_Param& arg, GPIO_Read_Result* result, struct svc_req* request,
                  const char* procedure, bool enables)
{
    *result = GPIO_Read_Result{};
    result->status = admitService(Program, arg.session);
    std::vector<uint8_t> values;
    if (result->status == 0) {
        for (u_int i = 0; i < arg.pins.pins_len; ++i) {
            const Pin& pin = pins()[byteAt(arg.pins.pins_val, i)];
            values.push_back(enables ? pin.outputEnable : pin.value);
        }
    }
    // A refused call still replies with an empty list, which an armed extra fault can pad with
    // 0xEE bytes.
    setValues(result, result->status == 0 ? values : std::vector<uint8_t>{});
    return finishService(request, Program, procedure, arg.session, result->status,
                         pinNote(arg.pins.pins_val, arg.pins.pins_len));
}

}  // namespace

extern "C" {

bool_t gpio_write_1_svc(GPIO_States_Param arg, Simple_Result* result, struct svc_req* request)
{
    return setStates(arg, result, request, "gpio_write", false);
}

bool_t gpio_enableoutput_1_svc(GPIO_States_Param arg, Simple_Result* result, struct svc_req* request)
{
    return setStates(arg, result, request, "gpio_enableoutput", true);
}

bool_t gpio_read_1_svc(GPIO_Indexes_Param arg, GPIO_Read_Result* result, struct svc_req* request)
{
    return readStates(arg, result, request, "gpio_read", false);
}

bool_t gpio_readoutputenable_1_svc(GPIO_Indexes_Param arg, GPIO_Read_Result* result, struct svc_req* request)
{
    return readStates(arg, result, request, "gpio_readoutputenable", true);
}

bool_t gpio_setdefault_1_svc(GPIO_Indexes_Param arg, Simple_Result* result, struct svc_req* request)
{
    *result = Simple_Result{};
    result->status = admitService(Program, arg.session);
    if (result->status == 0) {
        for (u_int i = 0; i < arg.pins.pins_len; ++i) {
            // Resets both the value and the output enable of each listed pin.
            pins()[byteAt(arg.pins.pins_val, i)] = Pin{};
        }
        kvsim::model().event("board", "gpio default %s", pinNote(arg.pins.pins_val, arg.pins.pins_len).c_str());
    }
    return finishService(request, Program, "gpio_setdefault", arg.session, result->status,
                         pinNote(arg.pins.pins_val, arg.pins.pins_len));
}

bool_t gpio_reset_1_svc(Simple_Param arg, Simple_Result* result, struct svc_req* request)
{
    // serviceCommand runs this lambda only after admitService returns 0.
    return serviceCommand(Program, "gpio_reset", arg.session, result, request, [] {
        pins().fill(Pin{});
        kvsim::model().event("board", "gpio reset");
    });
}

bool_t gpio_bitbang_1_svc(GPIO_BitBang_Param arg, GPIO_Read_Result* result, struct svc_req* request)
{
    *result = GPIO_Read_Result{};
    // The step count comes from the first list; the second and third lists must have this same
    // length.
    const u_int n = arg.first.first_len;
    result->status = admitService(Program, arg.session);
    if (result->status == 0 && (arg.second.second_len != n || arg.third.third_len != n)) {
        result->status = StatusInvalid;
    }
    std::vector<uint8_t> sampled;
    // The status test in the loop skips every step on a refused call. Steps run in order, so a
    // step can sample a pin driven earlier, or by itself: first={5}, second={1}, third={5} samples
    // 1.
    for (u_int i = 0; result->status == 0 && i < n; ++i) {
        // Bit-bang drives only the value; the output enable is left as it was.
        pins()[byteAt(arg.first.first_val, i)].value = byteAt(arg.second.second_val, i);
        sampled.push_back(pins()[byteAt(arg.third.third_val, i)].value);
    }
    if (result->status == 0) {
        kvsim::model().event("board", "gpio bitbang %u steps", n);
    }
    // On refusal `sampled` is empty, so the reply list is empty apart from any armed list faults.
    setValues(result, sampled);
    return finishService(request, Program, "gpio_bitbang", arg.session, result->status);
}

}  // extern "C"
