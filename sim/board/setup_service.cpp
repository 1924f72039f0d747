// The setup and keep-alive services: sessions, pings and shell commands.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board_server.h"

using namespace boardsim;

namespace {

// The next free id from the armed base, wrapping at 255.
bool allocateId(uint32_t& id)
{
    for (unsigned tries = 0; tries < 256; ++tries) {
        uint32_t candidate = faults().nextId;
        faults().nextId = (candidate + 1) & 0xFF;
        if (sessions().count(candidate) == 0) {
            id = candidate;
            return true;
        }
    }
    return false;
}

bool conflicts(const Open_Param& arg)
{
    for (const auto& entry : sessions()) {
        const Session& s = entry.second;
        if (s.port == static_cast<uint32_t>(arg.port) && s.phy == static_cast<uint32_t>(arg.phy) &&
            (s.exclusive || arg.exclusive)) {
            return true;
        }
    }
    return false;
}

// A command's output into a reply array (the reply owns it; freed after sending).
void fill(char** val, u_int* len, const std::string& text)
{
    *len = static_cast<u_int>(text.size());
    *val = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(*val, text.data(), text.size());
}

}  // namespace

extern "C" {

bool_t open_connection_1_svc(Open_Param arg, Open_Result* result, struct svc_req*)
{
    pollControl();
    *result = Open_Result{};
    Faults& f = faults();
    if (f.openStatusCount != 0) {
        --f.openStatusCount;
        result->status = f.openStatus;
    } else if (conflicts(arg)) {
        result->status = StatusAccess;
    } else if (!allocateId(result->sessionId)) {
        result->status = -28;
    } else {
        Session s;
        s.port = static_cast<uint32_t>(arg.port);
        s.phy = static_cast<uint32_t>(arg.phy);
        s.exclusive = arg.exclusive != 0;
        s.key = arg.key != 0 ? arg.key : 0x10000u + result->sessionId;
        sessions()[result->sessionId] = s;
        result->key = s.key;
        result->counter = 0;
        saveSessions();
    }
    char note[96];
    std::snprintf(note, sizeof note, "flags=%u,%u,%u;key=%u;port=%d;phy=%d", arg.exclusive, arg.simple,
                  arg.notShared, arg.key, arg.port, arg.phy);
    logRequest("setup", "open_connection", result->sessionId, result->status, note);
    return TRUE;
}

bool_t close_connection_1_svc(Close_Param arg, Simple_Result* result, struct svc_req*)
{
    *result = Simple_Result{};
    if (sessionOf(arg.session) == nullptr) {
        result->status = StatusBadSession;
    } else {
        sessions().erase(arg.session & 0xFF);
        saveSessions();
    }
    logRequest("setup", "close_connection", arg.session, result->status);
    return TRUE;
}

bool_t get_error_msg_1_svc(Simple_Param arg, Get_Error_Result* result, struct svc_req*)
{
    *result = Get_Error_Result{};
    logRequest("setup", "get_error_msg", arg.session, 0);
    return TRUE;
}

bool_t ping_1_svc(int, int* result, struct svc_req*)
{
    pollControl();
    *result = 0;
    logRequest("setup", "ping", 0, 0);
    return TRUE;
}

static bool_t validationPing(const char* program, const char* procedure, ID_Param arg, Simple_Result* result,
                             struct svc_req* request)
{
    pollControl();
    *result = Simple_Result{};
    Faults& f = faults();
    if (f.pingGarbage != 0) {
        --f.pingGarbage;
        logRequest(program, procedure, arg.session, 0, "garbage");
        sendCutShort(request);
        return FALSE;
    }
    if (f.pingStatusCount != 0) {
        --f.pingStatusCount;
        result->status = f.pingStatus;
    } else if (sessionOf(arg.session) == nullptr) {
        result->status = StatusBadSession;
    }
    logRequest(program, procedure, arg.session, result->status);
    return TRUE;
}

bool_t pingclient_1_svc(ID_Param arg, Simple_Result* result, struct svc_req* request)
{
    return validationPing("setup", "pingclient", arg, result, request);
}

bool_t pingkeepalive_1_svc(ID_Param arg, Simple_Result* result, struct svc_req* request)
{
    return validationPing("keepAlive", "pingkeepalive", arg, result, request);
}

// Runs the command with /bin/sh; its standard output and error come back, the exit code too.
bool_t execute_command_1_svc(Command_Param arg, Command_Result* result, struct svc_req*)
{
    pollControl();
    *result = Command_Result{};
    int fault = takeStatusFault();
    if (sessionOf(arg.session) == nullptr) {
        result->status = StatusBadSession;
    } else if (fault != 0) {
        result->status = fault;
    } else {
        std::string command(arg.command.command_val ? arg.command.command_val : "",
                            arg.command.command_len ? arg.command.command_len - 1 : 0);
        std::string output;
        if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
            char chunk[4096];
            size_t got = 0;
            while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
                output.append(chunk, got);
            }
            int code = pclose(pipe);
            result->exitCode = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
        }
        fill(&result->output.output_val, &result->output.output_len, output);
        fill(&result->errors.errors_val, &result->errors.errors_len, "");
    }
    logRequest("setup", "execute_command", arg.session, result->status);
    return TRUE;
}



}  // extern "C"
