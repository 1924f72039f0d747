// What the Beaglebone network tests share: the run folder and boards that bbnet.py hands over, the
// boards' control files, request logs and model traces, and a fixture that opens PHY sessions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "phy_session.h"
#include "setup.h"

namespace bbnet {

using namespace Beaglebone;

inline std::string run()
{
    const char* r = std::getenv("KVBB_RUN");
    return r ? r : "";
}

inline std::map<std::string, std::string> boards()
{
    std::map<std::string, std::string> out;
    std::istringstream in(std::getenv("KVBB_BOARDS") ? std::getenv("KVBB_BOARDS") : "");
    std::string item;
    while (in >> item) {
        out[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    }
    return out;
}

inline void control(const std::string& board, const std::string& line)
{
    std::ofstream(run() + "/" + board + "/control", std::ios::app) << line << "\n";
}

struct LogLine {
    long long ms;
    std::string program;
    std::string procedure;
    uint32_t word;
    int status;
    std::string note;
};

inline std::vector<LogLine> log(const std::string& board, const std::string& procedure = "")
{
    std::vector<LogLine> lines;
    std::ifstream in(run() + "/" + board + "/log");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        LogLine l{};
        std::string word;
        std::string status;
        fields >> l.ms >> l.program >> l.procedure >> word >> status >> l.note;
        l.word = static_cast<uint32_t>(std::stoul(word.substr(5), nullptr, 16));
        l.status = std::stoi(status.substr(7));
        if (procedure.empty() || l.procedure == procedure) {
            lines.push_back(l);
        }
    }
    return lines;
}

// The model's trace lines of a board that contain `text`.
inline std::vector<std::string> traceLines(const std::string& board, const std::string& text)
{
    std::vector<std::string> lines;
    std::ifstream in(run() + "/" + board + "/trace");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

class BbNet : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(run().empty()) << "run this program through tests/bb/bbnet.py (it needs its own network)";
        for (auto& [name, address] : boards()) {
            std::ofstream(run() + "/" + name + "/log", std::ios::trunc);
        }
    }
    void TearDown() override
    {
        for (PhySession* s : open_) {
            delete s;
        }
    }

    // An open PHY session on a board (simple mode, PHY 0, port 0 unless given).
    PhySession& openSession(const std::string& board, bool keepAlive, uint32_t port = 0, uint32_t phy = 0)
    {
        MdioExclusive cfg;
        cfg.port = port;
        cfg.phyId = phy;
        cfg.simple = true;
        cfg.shared = true;
        auto* session = new PhySession(AddressResponse(board, boards()[board]), cfg);
        open_.push_back(session);
        Setup::openConnection(*session);
        if (keepAlive) {
            session->startKeepAlive();
        }
        return *session;
    }

    std::vector<PhySession*> open_;
};

// A repaired session is confirmed by its keep-alive's next good ping.
inline void waitNormal(PhySession& session)
{
    for (int i = 0; i < 60 && session.getSessionState() != PhySession::NORMAL; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(PhySession::NORMAL, session.getSessionState());
}

}  // namespace bbnet

using bbnet::BbNet;
