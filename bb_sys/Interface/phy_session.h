// One open session with a board's servers for one PHY: the identifiers every call sends, the
// keep-alive thread that pings the board every 2 s, and the state through which the calls coordinate
// the repair of the connection.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "address_response.h"
#include "board_connection.h"
#include "mdio_exclusive.h"

namespace Beaglebone {

struct thread_id_t {
    int result = -1;   // the creation result; 0 when the thread exists
    pthread_t handle{};
};

thread_id_t create_thread(void* (*routine)(void*), void* argument);
bool is_thread_valid(const thread_id_t& thread);
void thread_join(thread_id_t& thread);

using RPCretCode_t = int;

class PhySession {
public:
    enum SessionState_t { NORMAL = 0, ERROR_HANDLING = 1, VALIDATION = 2, INVALID = 3, BUSY = 4 };
    using PingFunction = unsigned (*)(PhySession&);

    PhySession(const AddressResponse& board, const MdioExclusive& config);
    PhySession(const std::string& boardName, const MdioExclusive& config);
    ~PhySession();
    PhySession(const PhySession&) = delete;
    PhySession& operator=(const PhySession&) = delete;

    SessionState_t getSessionState() const { return state_.load(); }
    void setSessionState(SessionState_t state);
    const std::string& name() const { return connection->name(); }
    void initSessionInfo(uint32_t id, uint16_t counter);
    bool isValid() const { return getSessionState() != INVALID; }
    bool canRetryRPCCall() const { return isValid(); }
    bool isRemote() const { return connection->isRemote(); }

    void startKeepAlive();
    void stopKeepAlive();
    bool isKeepAliveRunning() const { return keepAliveRunning.load(); }
    void close();

    bool onRPCCallError(int status, const std::string& text);
    bool onRPCResultError(RPCretCode_t code, const std::string& text);
    bool onRPRetryWarning();
    [[noreturn]] void onRPCCallFatalError(int status);
    [[noreturn]] void onSessionFatalError();
    int waitForErrorHandling(unsigned ms);
    int waitForSessionValidation(unsigned ms);
    SessionState_t errorHandlingState();

    void setSessionBusy(int ms);
    void resetSessionBusy();
    int waitForSessionNotBusy();

    static PingFunction selectPingFunction(PhySession* session);
    static void* doKeepAlive(void* session);

    uint32_t sessionWord() const { return (static_cast<uint32_t>(callCounter) << 8) | sessionId; }
    uint32_t validationWord() const { return (static_cast<uint32_t>(keepAliveCounter) << 8) | sessionId; }

    // The ping record: 2000 values and an int, copied out by the ping fronts.
    std::vector<uint64_t> pingValues;
    int pingKind = 2;
    uint32_t addressPrefix;
    MdioExclusive config;
    uint32_t port;
    uint32_t phyId;
    std::atomic<uint16_t> keepAliveCounter{0};
    std::atomic<uint32_t> sessionId{0xFFFFFFFF};
    std::atomic<uint16_t> callCounter{0xFFFF};
    std::unique_ptr<BoardConnection> connection;

private:
    int waitForState(unsigned ms, bool validationEnds);

    thread_id_t keepAliveThread_;
    std::atomic<bool> keepAliveRunning{false};
    std::atomic<SessionState_t> state_{NORMAL};
    std::mutex stateMutex_;
    std::mutex errorHandlingMutex_;
    std::mutex keepAliveMutex_;
    std::mutex busyMutex_;
    std::chrono::steady_clock::time_point busyStart_;
    int busyTimeMs_ = 0;
};

// A value that holds a pointer to one board session, or none.
struct SessionWrapper {
    PhySession* session = nullptr;
};

}  // namespace Beaglebone
