// The setup service of a board (session open and close, board ping, validation ping, remote
// commands) and the keep-alive service's validation ping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_connection.h"
#include "phy_session.h"

namespace Beaglebone {

struct CommandResult {
    int32_t exitCode = 0;
    std::string output;
    std::string errors;
};

struct PingRecord {
    int32_t value = 0;
    std::vector<uint64_t> values;
};

namespace Setup {

void openConnection(PhySession& session);
void closeConnection(PhySession& session);

namespace RPC {
unsigned ping(BoardConnection& connection);
unsigned ping(PhySession& session);
PingRecord getPingRecord(PhySession& session);
int runCommand(PhySession& session, const std::string& command, unsigned limitSeconds, int& exitCode,
               std::string& output, std::string& errors);
}  // namespace RPC

class Setup {
public:
    virtual ~Setup() = default;
    static unsigned ping(SessionWrapper wrapper);
    static PingRecord getPingRecord(SessionWrapper wrapper);
    int runCommand(SessionWrapper wrapper, const std::string& command, unsigned limitSeconds, CommandResult& result);
};

}  // namespace Setup

namespace KeepAlive::RPC {
unsigned ping(PhySession& session);
PingRecord getPingRecord(PhySession& session);
}  // namespace KeepAlive::RPC

}  // namespace Beaglebone
