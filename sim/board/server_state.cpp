// The board's session table (kept in a file, so that a restarted server still knows its sessions)
// and its request log.
#include <sys/time.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "board_server.h"

namespace boardsim {

namespace {

std::map<uint32_t, Session> theSessions;

}  // namespace

std::map<uint32_t, Session>& sessions()
{
    return theSessions;
}

void saveSessions()
{
    if (settings().state.empty()) {
        return;
    }
    std::string temporary = settings().state + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "next " << faults().nextId << "\n";
        for (const auto& [id, s] : theSessions) {
            out << "session " << id << ' ' << s.port << ' ' << s.phy << ' ' << (s.exclusive ? 1 : 0) << ' ' << s.key
                << "\n";
        }
    }
    std::rename(temporary.c_str(), settings().state.c_str());
}

void loadSessions()
{
    std::ifstream in(settings().state);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "next") {
            fields >> faults().nextId;
            faults().nextId &= 0xFF;
        } else if (kind == "session") {
            uint32_t id = 0;
            int exclusive = 0;
            Session s;
            if (fields >> id >> s.port >> s.phy >> exclusive >> s.key && id <= 0xFF) {
                s.exclusive = exclusive != 0;
                theSessions[id] = s;
            }
        }
    }
}

Session* sessionOf(uint32_t word)
{
    auto it = theSessions.find(word & 0xFF);
    return it == theSessions.end() ? nullptr : &it->second;
}

void logRequest(const char* program, const char* procedure, uint32_t word, int status, const char* note)
{
    if (settings().log.empty()) {
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    if (FILE* f = std::fopen(settings().log.c_str(), "a")) {
        std::fprintf(f, "%lld %s %s word=0x%08x status=%d%s%s\n", ms, program, procedure, word, status,
                     *note ? " " : "", note);
        std::fclose(f);
    }
}

}  // namespace boardsim
