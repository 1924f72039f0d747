// The call routines: every remote operation runs under the policy for transport failures, board
// statuses and session validity.
//
// Result arrays that the caller wants filled are aimed at its buffers before the call, with their
// counts set to the buffers' capacities: a reply that carries more is refused by the decoder. Each
// attempt starts again from the record as the caller prepared it.
#pragma once

#include <rpc/rpc.h>

#include <string>

#include "board.h"
#include "board_connection.h"
#include "exceptions.h"
#include "phy_session.h"
#include "sigpipe_guard.h"

namespace Beaglebone {

// Every result record carries its status.
template <typename Result>
int resultStatus(const Result& r)
{
    return r.status;
}

namespace policy {

constexpr unsigned ValidationWaitMs = 65000;
constexpr unsigned WarningAttempt = 5;
constexpr unsigned FatalAttempt = 7;

// One stub call holding the client's handle and marked busy; no handle is a transport failure.
template <typename Arg, typename Res>
clnt_stat callOnce(clnt_stat (*stub)(Arg, Res*, CLIENT*), const Arg& arg, Res& result, RPCClient& client, bool markBusy)
{
    RPCClient::HandleUse use(client);
    if (use.handle() == nullptr) {
        return RPC_CANTSEND;
    }
    SigpipeGuard guard;
    if (markBusy) {
        client.setBusy(true);
    }
    clnt_stat status = stub(arg, &result, use.handle());
    if (markBusy) {
        client.setBusy(false);
    }
    return status;
}

// The transport-failure steps shared by DO_RPC and DO_RPC_REMOTE_EXEC: whether to send again.
void onTransportFailure(PhySession& session, RPCClient& client, clnt_stat status, unsigned attempt);
// A busy or time-out status answered on a session that is no longer valid ends the call.
[[noreturn]] void endOnInvalidSession(PhySession& session);

}  // namespace policy

template <typename Arg, typename Res>
void DO_RPC(clnt_stat (*stub)(Arg, Res*, CLIENT*), Arg arg, Res& result, PhySession& session,
            BoardConnection::clientId id)
{
    RPCClient* client = session.connection->getClient(id);
    if (!client->hasHandle()) {
        client->update();
        if (!client->hasHandle()) {
            throw Exceptions::InvalidRPCClient(client->name());
        }
    }
    if (!session.isValid() && session.waitForSessionValidation(policy::ValidationWaitMs) != 0) {
        throw Exceptions::InvalidSession();
    }
    const Res prepared = result;
    for (unsigned attempt = 0;; ++attempt) {
        result = prepared;
        clnt_stat status = policy::callOnce(stub, arg, result, *client, true);
        if (status != RPC_SUCCESS) {
            policy::onTransportFailure(session, *client, status, attempt);
            continue;
        }
        if (!session.onRPCResultError(resultStatus(result), client->name())) {
            if (resultStatus(result) != 0) {
                policy::endOnInvalidSession(session);
            }
            ++session.callCounter;
            return;
        }
    }
}

void DO_RPC_OPEN(Open_Param arg, Open_Result& result, PhySession& session, BoardConnection::clientId id);
void DO_RPC_CLOSE(Close_Param arg, Simple_Result& result, PhySession& session, BoardConnection::clientId id);
void DO_RPC_BOARD_PING(int value, int& result, RPCClient* client);
void DO_RPC_REMOTE_EXEC(Command_Param arg, Command_Result& result, PhySession& session, BoardConnection::clientId id,
                        unsigned limitSeconds);
// True only when the board answered the ping with status 0.
bool DO_RPC_VALIDATION(clnt_stat (*stub)(ID_Param, Simple_Result*, CLIENT*), ID_Param arg, Simple_Result& result,
                       PhySession& session, BoardConnection::clientId id);

}  // namespace Beaglebone
