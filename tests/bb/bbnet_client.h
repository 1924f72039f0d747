// What the Beaglebone network tests share beside bbnet_files.h: a fixture that opens PHY sessions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bbnet_files.h"
#include "phy_session.h"
#include "setup.h"

namespace bbnet {

using namespace Beaglebone;

class BbNet : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(run().empty()) << "run this program through tests/bb/bbnet.py (it needs its own network)";
        clearLogs();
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
