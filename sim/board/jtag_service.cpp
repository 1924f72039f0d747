// The JTAG service: a loop-back port. TDO is wired to TDI, one character a clock, so each shift
// returns its data string (the first list's string) as it was sent; the TMS strings are only checked.
// No string may be longer than jtag_maxbytes answers.
#include <kvsim/model.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_server.h"

using namespace boardsim;

namespace {

constexpr const char* Program = "jtag";
constexpr u_int MaxShiftBytes = 1024;

// Texts of one list are at most MaxShiftBytes long.
bool fits(const StringArrayEntry* entries, u_int count)
{
    for (u_int i = 0; i < count; ++i) {
        if (std::strlen(entries[i].text) > MaxShiftBytes) {
            return false;
        }
    }
    return true;
}

void setResults(JTAG_ShiftMulti_Result* result, const std::vector<std::string>& texts)
{
    result->results.results_len = static_cast<u_int>(texts.size());
    result->results.results_val = static_cast<StringArrayEntry*>(std::calloc(texts.size() + 1, sizeof(StringArrayEntry)));
    for (size_t i = 0; i < texts.size(); ++i) {
        result->results.results_val[i].text = strdup(texts[i].c_str());
        result->results.results_val[i].length = static_cast<u_int>(texts[i].size());
    }
}

}  // namespace

extern "C" {

bool_t jtag_maxbytes_1_svc(Simple_Param arg, Simple_Result* result, struct svc_req* request)
{
    *result = Simple_Result{};
    result->status = admitService(Program, arg.session);
    result->value = result->status == 0 ? static_cast<int>(MaxShiftBytes) : 0;
    return finishService(request, Program, "jtag_maxbytes", arg.session, result->status);
}

bool_t jtag_shiftmulti_1_svc(JTAG_ShiftMulti_Param arg, JTAG_ShiftMulti_Result* result, struct svc_req* request)
{
    *result = JTAG_ShiftMulti_Result{};
    const u_int n = arg.first.first_len;
    result->status = admitService(Program, arg.session);
    if (result->status == 0 &&
        (arg.second.second_len != n || arg.third.third_len != n || !fits(arg.first.first_val, n) ||
         !fits(arg.second.second_val, n) || !fits(arg.third.third_val, n))) {
        result->status = StatusInvalid;
    }
    std::vector<std::string> texts;
    for (u_int i = 0; result->status == 0 && i < n; ++i) {
        texts.emplace_back(arg.first.first_val[i].text);
        kvsim::model().event("board", "jtag shift data=%s tms=%s tms2=%s", arg.first.first_val[i].text,
                             arg.second.second_val[i].text, arg.third.third_val[i].text);
    }
    shapeList<std::string>(Program, texts, "1");
    setResults(result, texts);
    return finishService(request, Program, "jtag_shiftmulti", arg.session, result->status,
                         "shifts=" + std::to_string(n));
}

}  // extern "C"
