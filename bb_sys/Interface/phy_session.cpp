/*
 * Runs one PHY session's side of the board protocol. Construction derives the address prefix and
 * opens a board connection, and a pthread keep-alive pings on a countdown. The RPC error hooks use
 * the session state so that one caller repairs a broken connection while the others wait.
 * errorHandlingState turns NORMAL into ERROR_HANDLING under its own mutex, so exactly one
 * concurrent caller takes the repair; the keep-alive's next good ping then turns VALIDATION back
 * into NORMAL. The waiters poll the state every 50 ms, and close stops the keep-alive before Setup
 * closes the connection.
 */
#include "phy_session.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "exceptions.h"
#include "hwi_helper.h"
#include "plugin_thread.h"
#include "setup.h"

namespace Beaglebone {

namespace {

// The keep-alive sleeps in 200 ms steps, so one ping follows 2000 / 200 = 10 sleeps, and
// stopKeepAlive waits at most about one step plus any ping in flight.
constexpr int KeepAlivePeriodMs = 2000;
constexpr int KeepAliveStepMs = 200;
// failures rises 0 to 5 over five consecutive InvalidSession pings. The sixth consecutive one
// finds failures >= 5 and marks the session INVALID.
constexpr int KeepAliveFailuresTolerated = 5;
// How long a caller waits for another caller's repair, 65 s, before giving up.
constexpr unsigned RepairWaitMs = 65000;
constexpr int StatePollMs = 50;

// The session whose keep-alive runs on this thread, if any.
thread_local const PhySession* keepAliveSession = nullptr;

long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

uint32_t prefixOf(const MdioExclusive& config)
{
    // The low 5 bits of phyId sit under the port, and the whole value moves into the top byte. For
    // example, port 1 and phyId 3 give 0x23 << 24 = 0x23000000. Only the low 3 bits of port
    // survive the shift.
    return ((config.port << 5) | (config.phyId & 0x1F)) << 24;
}

}  // namespace

thread_id_t create_thread(void* (*routine)(void*), void* argument)
{
    thread_id_t thread;
    PluginThreadStart start;
    // result keeps pthread_create's error code, which is 0 on success. handle means something only
    // when result is 0.
    thread.result = pthread_create(&thread.handle, nullptr, routine, argument);
    return thread;
}

bool is_thread_valid(const thread_id_t& thread)
{
    if (thread.result == 0) {
        return true;
    }
    std::fprintf(stderr, "Thread is not valid: %s\n", std::strerror(thread.result));
    return false;
}

// Joins only a thread that was created, and only once.
void thread_join(thread_id_t& thread)
{
    if (thread.result == 0) {
        pthread_join(thread.handle, nullptr);
        // Setting result to -1 makes a second join a no-op.
        thread.result = -1;
    }
}

PhySession::PhySession(const AddressResponse& board, const MdioExclusive& cfg)
    : pingValues(2000, 0xFFFFFFFF), addressPrefix(prefixOf(cfg)), config(cfg), port(cfg.port), phyId(cfg.phyId),
      connection(std::make_unique<BoardConnection>(board)), busyStart_(std::chrono::steady_clock::now())
{
}

PhySession::PhySession(const std::string& boardName, const MdioExclusive& cfg)
    : pingValues(2000, 0xFFFFFFFF), addressPrefix(prefixOf(cfg)), config(cfg), port(cfg.port), phyId(cfg.phyId),
      connection(std::make_unique<BoardConnection>(boardName)), busyStart_(std::chrono::steady_clock::now())
{
}

PhySession::~PhySession()
{
    close();
}

void PhySession::setSessionState(SessionState_t state)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = state;
}

void PhySession::initSessionInfo(uint32_t id, uint16_t counter)
{
    sessionId = id;
    callCounter = counter;
}

void PhySession::startKeepAlive()
{
    // The mutex serialises start and stop. The thread itself reads keepAliveRunning as an atomic
    // without taking the mutex.
    std::lock_guard<std::mutex> lock(keepAliveMutex_);
    if (keepAliveRunning) {
        return;
    }
    keepAliveRunning = true;
    keepAliveThread_ = create_thread(&PhySession::doKeepAlive, this);
    if (!is_thread_valid(keepAliveThread_)) {
        std::fprintf(stderr, "Keep alive cannot be started\n");
        keepAliveRunning = false;
    }
}

void PhySession::stopKeepAlive()
{
    std::lock_guard<std::mutex> lock(keepAliveMutex_);
    if (keepAliveRunning) {
        keepAliveRunning = false;
        thread_join(keepAliveThread_);
    }
}

void PhySession::close()
{
    // The keep-alive stops first, so no ping uses the connection while Setup closes it.
    stopKeepAlive();
    Setup::closeConnection(*this);
}

PhySession::PingFunction PhySession::selectPingFunction(PhySession* session)
{
    // Uses the keep-alive client's ping when that client has a handle; otherwise it falls back to
    // Setup's ping.
    if (session->connection->getClient(BoardConnection::clientId::KeepAlive)->hasHandle()) {
        return &KeepAlive::RPC::ping;
    }
    return static_cast<unsigned (*)(PhySession&)>(&Setup::RPC::ping);
}

void* PhySession::doKeepAlive(void* argument)
{
    auto* session = static_cast<PhySession*>(argument);
    keepAliveSession = session;
    PingFunction ping = selectPingFunction(session);
    int failures = 0;
    // The countdown starts full, so the first ping comes about 2 s after start.
    int countdown = KeepAlivePeriodMs;
    while (session->keepAliveRunning) {
        if (countdown > 0) {
            HWIHelper::mSleep(KeepAliveStepMs);
            countdown -= KeepAliveStepMs;
            continue;
        }
        if (session->getSessionState() == INVALID) {
            std::fprintf(stderr, "Keep alive: session was marked as INVALID.\n");
            return nullptr;
        }
        try {
            ping(*session);
            failures = 0;
            countdown = KeepAlivePeriodMs;
            // A good ping confirms a repair, moving VALIDATION back to NORMAL.
            if (session->getSessionState() == VALIDATION) {
                session->setSessionState(NORMAL);
            }
        } catch (const Exceptions::InvalidSession&) {
            if (failures >= KeepAliveFailuresTolerated) {
                std::fprintf(stderr, "Exceed the number of attempts to recover session.\n");
                session->setSessionState(INVALID);
                return nullptr;
            }
            std::fprintf(stderr, "Session validation failed. Next attempt...\n");
            ++failures;
            countdown = KeepAlivePeriodMs;
        } catch (const Exceptions::Standard& e) {
            std::fprintf(stderr, "Session ping exception: %s\n", e.what());
            session->setSessionState(INVALID);
            return nullptr;
        } catch (...) {
            std::fprintf(stderr, "Unknown pinging session error.\n");
            session->setSessionState(INVALID);
            return nullptr;
        }
    }
    return nullptr;
}

PhySession::SessionState_t PhySession::errorHandlingState()
{
    // The read and the change happen under one mutex. Of several callers that see NORMAL, only the
    // first gets NORMAL back and runs the repair; the rest get ERROR_HANDLING.
    std::lock_guard<std::mutex> lock(errorHandlingMutex_);
    SessionState_t previous = getSessionState();
    if (previous == NORMAL) {
        setSessionState(ERROR_HANDLING);
    }
    return previous;
}

bool PhySession::onRPCCallError(int status, const std::string& text)
{
    SessionState_t previous = errorHandlingState();
    if (previous == ERROR_HANDLING || previous == VALIDATION) {
        if (keepAliveSession == this) {
            // The keep-alive's good ping is what confirms a repair, so it cannot wait for the
            // confirmation: it waits for another call's repair to end and pings again; a ping that
            // fails on the repaired connection is a failed validation.
            return previous == ERROR_HANDLING && waitForErrorHandling(RepairWaitMs) == 0;
        }
        // Another caller is repairing: wait up to 65 s. The call is retried only if the state
        // reaches NORMAL, and fails on INVALID or timeout.
        return waitForSessionValidation(RepairWaitMs) == 0;
    }
    if (previous == INVALID) {
        std::fprintf(stderr, "%sError. Session is invalid cannot start retraining\n", text.c_str());
        return false;
    }
    try {
        std::fprintf(stderr, "%sRPC call error: %d. Session error handling started...\n", text.c_str(), status);
        bool result = connection->onRPCCallError(static_cast<clnt_stat>(status), text);
        // The state becomes VALIDATION even when the repair returns false, and the keep-alive's
        // next good ping moves it to NORMAL. Any exception falls through to INVALID.
        setSessionState(VALIDATION);
        return result;
    } catch (const Exceptions::NoDevice&) {
        std::fprintf(stderr, "%sError. RPC connection retrain failed. No device found.\n", text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%sError. RPC connection retrain failed.%s\n", text.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%sError. RPC connection retrain failed. Unexpected exception. Mark session as invalid.\n",
                     text.c_str());
    }
    setSessionState(INVALID);
    return false;
}

bool PhySession::onRPCResultError(RPCretCode_t code, const std::string& text)
{
    // A true result means retry the call. Busy and timeout codes retry while the session is not
    // INVALID, and 0 never retries. The bad-request code marks the session INVALID and throws, the
    // in-use code throws AccessDenied without changing state, and any other code throws Standard.
    switch (code) {
    case 0:
        return false;
    case -16:
        std::fprintf(stderr, "%s Board in busy. Retrying...%d\n", text.c_str(), code);
        return isValid();
    case -110:
        std::fprintf(stderr, "%s Operation timeout. Retrying...%d\n", text.c_str(), code);
        return isValid();
    case -56:
        std::fprintf(stderr, "%s EBADRQC result error\n", text.c_str());
        setSessionState(INVALID);
        throw Exceptions::InvalidSession();
    case -13:
        std::fprintf(stderr, "%s Board in in use. AccessDenied exception...%d\n", text.c_str(), code);
        throw Exceptions::AccessDenied();
    default:
        std::fprintf(stderr, "%s Result Error: %d\n", text.c_str(), code);
        throw Exceptions::Standard("raiseRemoteError: Error");
    }
}

bool PhySession::onRPRetryWarning()
{
    std::fprintf(stderr, "Warning level of attempts for RPC call was achieved. Resetting connection...\n");
    // Resets the connection and always reports that the call may be retried.
    connection->retrieveConnection();
    return true;
}

void PhySession::onRPCCallFatalError(int status)
{
    std::fprintf(stderr, "Error level of attempts for RPC call was achieved.\n");
    connection->onRPCCallFatalError(static_cast<clnt_stat>(status));
}

void PhySession::onSessionFatalError()
{
    throw Exceptions::InvalidSession();
}

int PhySession::waitForState(unsigned ms, bool validationEnds)
{
    // Returns 0 when the target state is reached, 1 on INVALID and 2 on timeout. A limit of 0
    // returns 2 without looking at the state at all. The state is checked before each sleep and
    // the clock after it, so a wait can overrun ms by up to one 50 ms poll. With validationEnds
    // set, VALIDATION also counts as done.
    if (ms == 0) {
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        SessionState_t state = getSessionState();
        if (state == NORMAL || (validationEnds && state == VALIDATION)) {
            return 0;
        }
        if (state == INVALID) {
            return 1;
        }
        HWIHelper::mSleep(StatePollMs);
        if (msSince(start) >= static_cast<long>(ms)) {
            return 2;
        }
    }
}

int PhySession::waitForErrorHandling(unsigned ms)
{
    return waitForState(ms, true);
}

int PhySession::waitForSessionValidation(unsigned ms)
{
    return waitForState(ms, false);
}

void PhySession::setSessionBusy(int ms)
{
    {
        // The deadline is stored before the state becomes BUSY, so a waiter that sees this BUSY
        // reads this call's deadline.
        std::lock_guard<std::mutex> lock(busyMutex_);
        busyStart_ = std::chrono::steady_clock::now();
        busyTimeMs_ = ms;
    }
    setSessionState(BUSY);
}

void PhySession::resetSessionBusy()
{
    {
        std::lock_guard<std::mutex> lock(busyMutex_);
        busyStart_ = std::chrono::steady_clock::now();
        busyTimeMs_ = 0;
    }
    // Sets NORMAL whatever the state was before.
    setSessionState(NORMAL);
}

int PhySession::waitForSessionNotBusy()
{
    while (getSessionState() == BUSY) {
        std::chrono::steady_clock::time_point start;
        int limit = 0;
        {
            std::lock_guard<std::mutex> lock(busyMutex_);
            start = busyStart_;
            limit = busyTimeMs_;
        }
        // Returns 2 once more than busyTimeMs_ has passed since busyStart_, leaving the state
        // BUSY. For example, after setSessionBusy(300) it polls every 50 ms and returns 2 after
        // about 300 ms if the state is still BUSY; it returns 0 as soon as the state leaves BUSY.
        if (msSince(start) > limit) {
            return 2;
        }
        HWIHelper::mSleep(StatePollMs);
    }
    return 0;
}

}  // namespace Beaglebone
