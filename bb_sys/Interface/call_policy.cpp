/*
 * Runs the board's non-template remote calls (open, close, ping, remote command and validation
 * ping) and the transport-failure steps that the DO_RPC template shares with the remote command.
 * Each routine takes the RPCClient for its id from the session's connection and checks that it has
 * a handle. It makes each attempt through policy::callOnce. Then it chooses between returning,
 * throwing, or sending again from the transport status and the board's status. The session's
 * counters are raised only after a call that ends well.
 */
#include "call_policy.h"

#include <cstdio>

#include "hwi_helper.h"

namespace Beaglebone {

namespace {

// The number of open calls before giving up, with OpenPauseMs between them: 6 calls and 5 pauses,
// so about 5 s of waiting before the last answer is judged.
constexpr int OpenCalls = 6;
constexpr int OpenPauseMs = 1000;

// Board statuses that end an open as AccessDenied rather than a plain Standard failure; they are
// judged only after the last of the OpenCalls attempts.
bool openRefused(int status)
{
    return status == -13 || status == -28 || status == -1;
}

}  // namespace

namespace policy {

// The attempt number picks the step. At FatalAttempt the fatal-error handler is called and the
// ordinary steps still follow. At WarningAttempt only the retry warning and the validity check
// run. Every other attempt asks the session whether the error can be retried, calling the fatal
// handler when it says no, and then checks validity. The caller sends again whenever this returns.
void onTransportFailure(PhySession& session, RPCClient& client, clnt_stat status, unsigned attempt)
{
    if (attempt == FatalAttempt) {
        session.onRPCCallFatalError(status);
    }
    if (attempt == WarningAttempt) {
        session.onRPRetryWarning();
        if (session.getSessionState() == PhySession::INVALID) {
            session.onSessionFatalError();
        }
        return;
    }
    if (!session.onRPCCallError(status, client.name())) {
        session.onRPCCallFatalError(status);
    }
    if (session.getSessionState() == PhySession::INVALID) {
        session.onSessionFatalError();
    }
}

// Shared end for a nonzero board status that onRPCResultError declined to retry.
void endOnInvalidSession(PhySession& session)
{
    session.onSessionFatalError();
}

}  // namespace policy

// Unlike DO_RPC, a transport failure here is never retried: it throws DeviceConnection at once.
// Only a nonzero board status leads to another call.
void DO_RPC_OPEN(Open_Param arg, Open_Result& result, PhySession& session, BoardConnection::clientId id)
{
    RPCClient* client = session.connection->getClient(id);
    if (!client->hasHandle()) {
        std::fprintf(stderr, "Opening session error. Updating client: %s\n", client->name().c_str());
        client->update();
        if (!client->hasHandle()) {
            std::fprintf(stderr, "Opening session terminated. Invalid Setup RPC client\n");
            throw Exceptions::InvalidRPCClient(client->name());
        }
    }
    for (int call = 1;; ++call) {
        // Each attempt decodes into a fresh record, so nothing from a refused answer carries over.
        result = Open_Result{};
        clnt_stat status = policy::callOnce(&open_connection_1, arg, result, *client, true);
        if (status != RPC_SUCCESS) {
            std::fprintf(stderr, "Open session RPC failed with error: %d\n", static_cast<int>(status));
            throw Exceptions::DeviceConnection();
        }
        if (result.status == 0) {
            return;
        }
        if (call == OpenCalls) {
            break;
        }
        HWIHelper::mSleep(OpenPauseMs);
    }
    // The status of the sixth refused call decides which exception is thrown.
    if (openRefused(result.status)) {
        throw Exceptions::AccessDenied();
    }
    std::fprintf(stderr, "Error opening connection: %d\n", result.status);
    throw Exceptions::Standard("Error opening connection");
}

// Close never throws. A client without a handle, or a failed call, is only logged. The call is
// made without marking the client busy.
void DO_RPC_CLOSE(Close_Param arg, Simple_Result& result, PhySession& session, BoardConnection::clientId id)
{
    RPCClient* client = session.connection->getClient(id);
    if (!client->hasHandle()) {
        std::fprintf(stderr, "Closing connection terminated. Invalid Setup RPC client\n");
        return;
    }
    clnt_stat status = policy::callOnce(&close_connection_1, arg, result, *client, false);
    if (status != RPC_SUCCESS) {
        std::fprintf(stderr, "Close connection returned: %d\n", static_cast<int>(status));
    }
}

// Unlike open and DO_RPC, a client without a handle is not updated here before throwing.
void DO_RPC_BOARD_PING(int value, int& result, RPCClient* client)
{
    if (!client->hasHandle()) {
        std::fprintf(stderr, "Pinging board terminated. Invalid Setup RPC client\n");
        throw Exceptions::InvalidRPCClient(client->name());
    }
    clnt_stat status = policy::callOnce(&ping_1, value, result, *client, true);
    if (status != RPC_SUCCESS) {
        std::fprintf(stderr, "Ping returned: %d\n", static_cast<int>(status));
        throw Exceptions::DeviceConnection();
    }
}

// Runs a command on the board with the session marked busy for limitSeconds. The session must be
// valid or become valid within ValidationWaitMs.
void DO_RPC_REMOTE_EXEC(Command_Param arg, Command_Result& result, PhySession& session, BoardConnection::clientId id,
                        unsigned limitSeconds)
{
    RPCClient* client = session.connection->getClient(id);
    if (!client->hasHandle()) {
        throw Exceptions::InvalidRPCClient(client->name());
    }
    if (!session.isValid() && session.waitForSessionValidation(policy::ValidationWaitMs) != 0) {
        throw Exceptions::InvalidSession();
    }
    // Busy time in milliseconds, for example 30 s gives 30000 ms.
    const int busyMs = static_cast<int>(limitSeconds) * 1000;
    unsigned attempt = 0;
    while (true) {
        // Frees whatever the previous decode allocated in the result before it is cleared, so
        // retries do not keep earlier replies' memory. On the first pass this frees the caller's
        // record.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Command_Result), reinterpret_cast<char*>(&result));
        result = Command_Result{};
        // The busy mark spans only the stub call. DO_RPC_VALIDATION waits on it and repeats a ping
        // whose answer overlapped the command.
        session.setSessionBusy(busyMs);
        clnt_stat status = policy::callOnce(&execute_command_1, arg, result, *client, true);
        session.resetSessionBusy();
        if (status != RPC_SUCCESS) {
            policy::onTransportFailure(session, *client, status, attempt);
            ++attempt;
            continue;
        }
        if (result.status == -110) {
            continue;   // the board ran out of time: the same command again, uncounted
        }
        if (!session.onRPCResultError(result.status, client->name())) {
            if (result.status != 0) {
                policy::endOnInvalidSession(session);
            }
            ++session.callCounter;
            return;
        }
        // A retried board status also advances attempt, so later transport failures reach
        // WarningAttempt and FatalAttempt sooner.
        ++attempt;
    }
}

// Repeats the ping while the session is busy, while a transport error is being handled within
// ValidationWaitMs, or while onRPCResultError asks for a retry. A client without a handle reaches
// this as RPC_CANTSEND from callOnce.
bool DO_RPC_VALIDATION(clnt_stat (*stub)(ID_Param, Simple_Result*, CLIENT*), ID_Param arg, Simple_Result& result,
                       PhySession& session, BoardConnection::clientId id)
{
    RPCClient* client = session.connection->getClient(id);
    while (true) {
        if (session.getSessionState() == PhySession::BUSY) {
            session.waitForSessionNotBusy();
        }
        result = Simple_Result{};
        clnt_stat status = policy::callOnce(stub, arg, result, *client, true);
        if (session.getSessionState() == PhySession::BUSY && session.waitForSessionNotBusy() == 0) {
            continue;   // the answer overlapped a remote command: ask again
        }
        if (status != RPC_SUCCESS) {
            if (!session.onRPCCallError(status, client->name())) {
                return false;
            }
            // A transport error that the session accepts is retried only if its error handling
            // completes within ValidationWaitMs. Otherwise validation fails.
            if (session.waitForErrorHandling(policy::ValidationWaitMs) == 0) {
                continue;
            }
            return false;
        }
        if (session.onRPCResultError(result.status, client->name())) {
            continue;
        }
        if (result.status != 0) {
            return false;
        }
        // Only a successful ping counts as a keep-alive.
        ++session.keepAliveCounter;
        return true;
    }
}

}  // namespace Beaglebone
