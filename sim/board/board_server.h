// The stand-in Beaglebone board: what its RPC services, its discovery responder and its fault
// controls share. Everything here runs on the RPC thread except the discovery responders, which only
// read the fixed settings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board.h"

namespace boardsim {

constexpr int StatusBusy = -16;
constexpr int StatusAccess = -13;
constexpr int StatusBadSession = -56;
constexpr int StatusUnsupported = -95;
constexpr int StatusInvalid = -22;

struct Settings {
    std::string name;       // board name, as its discovery replies carry it
    std::string devices;    // the device text after "|"
    std::string control;    // append-only file of fault commands
    std::string log;        // one line per request
    std::string state;      // the session table, kept across restarts
    bool silent = false;    // discovery is not answered
    bool slowTcp = false;   // the TCP discovery answer comes in two pieces on a connection left open
    std::string ready;      // written once the services are registered
};

struct Session {
    uint32_t port = 0;
    uint32_t phy = 0;
    bool exclusive = false;
    uint32_t key = 0;
    // The last completed call, answered again when the same call word comes back.
    uint32_t lastProc = 0;
    uint32_t lastWord = 0xFFFFFFFF;
    int lastStatus = 0;
    int lastValue = 0;
    std::vector<uint32_t> lastData;
    uint32_t current32 = 0;   // the MAC register of the last 32-bit extended access
};

// Faults armed by the control file; counts run down as calls meet them.
struct Faults {
    unsigned slowMs = 0;
    unsigned slowCount = 0;         // 0: every MDIO call while slowMs is set
    int status = 0;
    unsigned statusCount = 0;
    int openStatus = 0;
    unsigned openStatusCount = 0;
    int pingStatus = 0;
    unsigned pingStatusCount = 0;
    unsigned pingGarbage = 0;       // validation pings answered with bytes that do not decode
    unsigned drop = 0;              // MDIO replies not sent
    unsigned extra = 0;             // values added to the next MDIO read reply
    unsigned fewer = 0;             // values left out of the next MDIO read reply
    unsigned garbage = 0;           // MDIO replies replaced by undecodable bytes
    uint32_t nextId = 1;
};

// Faults of one of the board's own services (gpio, jtag, adc, thermal), armed with the program's name
// before the command.
struct ServiceFaults {
    int status = 0;
    unsigned statusCount = 0;
    unsigned extra = 0;     // elements added to the next list reply
    unsigned fewer = 0;     // elements left out of the next list reply
    unsigned garbage = 0;   // replies sent cut short (no result bytes)
};

const Settings& settings();
Faults& faults();
std::map<uint32_t, Session>& sessions();
void saveSessions();
void loadSessions();
// Reads the commands appended to the control file since the last look.
void pollControl();
void logRequest(const char* program, const char* procedure, uint32_t word, int status, const char* note = "");

// The session of a call word, or null (the call is then answered with StatusBadSession).
Session* sessionOf(uint32_t word);
// A status fault for a session call: 0 when none is armed.
int takeStatusFault();
// Holds the reply of an MDIO call when a slow fault is armed.
void applySlow();

// The board's own services: faults by program name, and what every call goes through first (the
// control file, -56 for an unknown session, then an armed status fault; 0 when the call may proceed).
ServiceFaults& serviceFaults(const std::string& program);
int admitService(const char* program, uint32_t word);
// A list reply's elements as the extra and short faults leave them (each taken once).
template <typename T>
void shapeList(const char* program, std::vector<T>& list, const T& filler)
{
    ServiceFaults& f = serviceFaults(program);
    list.resize(f.fewer < list.size() ? list.size() - f.fewer : 0);
    list.insert(list.end(), f.extra, filler);
    f.fewer = 0;
    f.extra = 0;
}
// Sends a reply with no result bytes, which no client can decode (every reply record is longer).
void sendCutShort(struct svc_req* request);
// Logs the call and sends the reply, or, with garbage armed, a reply cut short in its place.
bool_t finishService(struct svc_req* request, const char* program, const char* procedure, uint32_t word, int status,
                     const std::string& note = "");
// A byte list for a reply, as the list faults of `program` leave it: its count and its copy (the
// dispatcher frees the copy after sending).
template <typename Byte>
void replyBytes(const char* program, std::vector<uint8_t> bytes, u_int& count, Byte*& copy)
{
    shapeList<uint8_t>(program, bytes, 0xEE);
    count = static_cast<u_int>(bytes.size());
    copy = static_cast<Byte*>(std::malloc(bytes.size() + 1));
    if (!bytes.empty()) {
        std::memcpy(copy, bytes.data(), bytes.size());
    }
}

// A call of one of the board's own services whose reply is its status alone: `action` runs once the
// call is admitted.
template <typename Res, typename Action>
bool_t serviceCommand(const char* program, const char* procedure, uint32_t word, Res* result,
                      struct svc_req* request, Action action)
{
    *result = Res{};
    result->status = admitService(program, word);
    if (result->status == 0) {
        action();
    }
    return finishService(request, program, procedure, word, result->status);
}
// Settings of the board's own services from the control file ("adc level 3 0x80"); false when unknown.
bool applyServiceSetting(const std::string& program, const std::string& what, long a, long b);

void startDiscovery();
void parseSettings(int argc, char** argv, Settings& out);

}  // namespace boardsim
