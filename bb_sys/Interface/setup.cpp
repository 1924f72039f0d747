/*
 * Implements the setup service's calls on a board (opening and closing a session, a board ping, a
 * session validation ping, a remote command) and the keep-alive service's validation ping, each
 * sent through a DO_RPC_* macro on the connection's client for that service. Every entry point of
 * the Setup class goes through sessionOf, which throws Exceptions::InvalidSession for a null or
 * invalid session before any call is made. Timed pings return whole elapsed milliseconds.
 */
#include "setup.h"

#include <chrono>

#include "call_policy.h"

namespace Beaglebone {

namespace {

using Clock = std::chrono::steady_clock;
using Id = BoardConnection::clientId;

unsigned msSince(Clock::time_point start)
{
    // The duration is truncated, not rounded, to whole milliseconds: 1.9 ms gives 1.
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

PhySession& sessionOf(SessionWrapper wrapper)
{
    // A null session and one that reports itself invalid are refused alike, so the RPC functions
    // below only ever get a usable session from the wrappers.
    if (wrapper.session == nullptr || !wrapper.session->isValid()) {
        throw Exceptions::InvalidSession();
    }
    return *wrapper.session;
}

// A validation ping that brought no status-0 answer is a failed one.
unsigned validationPing(PhySession& session, clnt_stat (*stub)(ID_Param, Simple_Result*, CLIENT*), Id id)
{
    ID_Param arg{session.validationWord()};
    Simple_Result result{};
    const auto start = Clock::now();
    // The clock starts before the macro, so the time returned covers all the macro does, not only
    // the reply.
    if (!DO_RPC_VALIDATION(stub, arg, result, session, id)) {
        throw Exceptions::InvalidSession();
    }
    return msSince(start);
}

PingRecord pingRecordOf(const PhySession& session)
{
    return PingRecord{session.pingKind, session.pingValues};
}

}  // namespace

void Setup::openConnection(PhySession& session)
{
    const MdioExclusive& cfg = session.config;
    // Zero-initialised, so any field not set below goes out as zero. The shared flag is sent
    // inverted: a simple session (simple, shared) sends simple 1, exclusive 0, notShared 0.
    Open_Param arg{};
    arg.key = cfg.key;
    arg.exclusive = cfg.exclusive ? 1 : 0;
    arg.simple = cfg.simple ? 1 : 0;
    arg.notShared = cfg.shared ? 0 : 1;
    arg.reserved = cfg.reserved;
    arg.port = static_cast<int>(cfg.port);
    arg.phy = static_cast<int>(cfg.phyId);
    Open_Result result{};
    DO_RPC_OPEN(arg, result, session, Id::Setup);
    // Only the low 16 bits of the server's counter are kept: 0x12345 becomes 0x2345.
    session.initSessionInfo(result.sessionId, static_cast<uint16_t>(result.counter & 0xFFFF));
    ++session.callCounter;
    // The key the server returns replaces the configured one, low 16 bits kept, so later lookups
    // of this session's key see the granted key.
    session.config.key = static_cast<uint16_t>(result.key & 0xFFFF);
}

void Setup::closeConnection(PhySession& session)
{
    // The argument takes the session word before initSessionInfo(0, 0) clears the session info, so
    // the close names the session being closed.
    Close_Param arg{session.sessionWord(), static_cast<int>(session.config.key)};
    session.initSessionInfo(0, 0);
    // The default timeout is restored first, because a runCommand that threw leaves the client on
    // that command's limit.
    session.connection->getClient(Id::Setup)->resetTimeout();
    Simple_Result result{};
    DO_RPC_CLOSE(arg, result, session, Id::Setup);
}

unsigned Setup::RPC::ping(BoardConnection& connection)
{
    const auto start = Clock::now();
    int answer = 0;
    // The board ping needs no session, only the connection's setup client, so it can run before
    // any session is open.
    DO_RPC_BOARD_PING(123, answer, connection.getClient(Id::Setup));
    return msSince(start);
}

unsigned Setup::RPC::ping(PhySession& session)
{
    return validationPing(session, &pingclient_1, Id::Setup);
}

PingRecord Setup::RPC::getPingRecord(PhySession& session)
{
    return pingRecordOf(session);
}

int Setup::RPC::runCommand(PhySession& session, const std::string& command, unsigned limitSeconds, int& exitCode,
                           std::string& output, std::string& errors)
{
    // The command is copied with a terminating NUL that the length counts: "ls" goes out as 3
    // bytes. The argument points into this buffer, which lives until the call returns.
    std::vector<char> text(command.begin(), command.end());
    text.push_back('\0');
    Command_Param arg{};
    arg.session = session.sessionWord();
    arg.command.command_len = static_cast<u_int>(text.size());
    arg.command.command_val = text.data();
    arg.timeout = limitSeconds;
    Command_Result result{};
    RPCClient* client = session.connection->getClient(Id::Setup);
    // The client waits as long as the remote command is allowed to run, not the default timeout.
    client->setTimeout(static_cast<long>(limitSeconds), 0);
    try {
        DO_RPC_REMOTE_EXEC(arg, result, session, Id::Setup, limitSeconds);
    } catch (...) {
        // Frees whatever the failed call decoded into result, then rethrows. The timeout is not
        // restored on this path.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Command_Result), reinterpret_cast<char*>(&result));
        throw;
    }
    client->resetTimeout();
    exitCode = result.exitCode;
    // A null buffer becomes an empty string. The length is used, not a terminator, so output
    // holding NUL bytes is copied whole.
    output.assign(result.output.output_val ? result.output.output_val : "", result.output.output_len);
    errors.assign(result.errors.errors_val ? result.errors.errors_val : "", result.errors.errors_len);
    // The strings were copied above, so freeing the decoded result here leaves them intact.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Command_Result), reinterpret_cast<char*>(&result));
    // Always 0: every failure arrives as an exception.
    return 0;
}

unsigned Setup::Setup::ping(SessionWrapper wrapper)
{
    return RPC::ping(sessionOf(wrapper));
}

PingRecord Setup::Setup::getPingRecord(SessionWrapper wrapper)
{
    return RPC::getPingRecord(sessionOf(wrapper));
}

int Setup::Setup::runCommand(SessionWrapper wrapper, const std::string& command, unsigned limitSeconds,
                             CommandResult& result)
{
    return RPC::runCommand(sessionOf(wrapper), command, limitSeconds, result.exitCode, result.output, result.errors);
}

unsigned KeepAlive::RPC::ping(PhySession& session)
{
    return validationPing(session, &pingkeepalive_1, Id::KeepAlive);
}

PingRecord KeepAlive::RPC::getPingRecord(PhySession& session)
{
    return pingRecordOf(session);
}

}  // namespace Beaglebone
