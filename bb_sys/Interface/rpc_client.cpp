/*
 * Shares one ONC RPC client handle between threads and lets it be replaced. connect builds the
 * handle without holding the lock and installs it only if none is set. A HandleUse pins the
 * current handle for one call and counts as a user; dropHandle, behind reset, update and the
 * destructor, waits for the user count to reach zero before destroying the handle. UDP clients
 * also take a call mutex and clear stale socket traffic before each call.
 */
#include "rpc_client.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>

#include "hwi_helper.h"

namespace Beaglebone {

namespace {

// Bounds the clearing, so a peer that floods the socket cannot hold a call here.
constexpr int StaleLimit = 64;

// Discards what earlier traffic left on a UDP client's socket: its error queue, then its pending
// error (taking an entry off the queue sets the next one's), then its unread datagrams. None of it
// answers the call about to start (each call has its own xid).
void clearStaleTraffic(CLIENT* handle)
{
    int fd = -1;
    // Without a usable descriptor there is nothing to clear, and the call goes ahead as it is.
    if (!clnt_control(handle, CLGET_FD, reinterpret_cast<char*>(&fd)) || fd < 0) {
        return;
    }
    char byte = 0;
    // The control buffer takes each entry's ancillary error data so that recvmsg can dequeue it;
    // one data byte is enough because only the dequeuing matters.
    char control[512];
    for (int i = 0; i < StaleLimit; ++i) {
        iovec part{&byte, sizeof byte};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            break;
        }
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears the pending error, so that error cannot fail the call's first
    // receive.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    for (int i = 0; i < StaleLimit; ++i) {
        // an error that arrives meanwhile fails one receive: go on to the datagrams behind it
        if (recv(fd, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
    }
}

}  // namespace

RPCClient::RPCClient(unsigned long program, unsigned long version, const std::string& protocol,
                     const std::string& name, const std::string& host)
    : protocol_(protocol), version_(version), program_(program), name_(name), host_(host)
{
}

RPCClient::~RPCClient()
{
    dropHandle();
}

void RPCClient::connect()
{
    std::string host;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        if (handle_ != nullptr) {
            return;
        }
        host = host_;
    }
    // The handle is created without the lock, since creation can wait on the network; on failure
    // connect prints and returns with no handle instead of throwing.
    CLIENT* created = clnt_create(host.c_str(), program_, version_, protocol_.c_str());
    if (created == nullptr) {
        std::fprintf(stderr, "%s", clnt_spcreateerror(""));
        std::fprintf(stderr, "%s\n", clnt_sperrno(rpc_createerr.cf_stat));
        std::fprintf(stderr, "Client %s create error: %d\n", name_.c_str(), static_cast<int>(rpc_createerr.cf_stat));
        connectionError();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        if (handle_ == nullptr) {
            handle_ = created;
            created = nullptr;
        }
    }
    if (created != nullptr) {
        clnt_destroy(created);   // another thread connected meanwhile
    }
    resetTimeout();
}

void RPCClient::setTimeout(long seconds, long microseconds)
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (handle_ == nullptr) {
        return;
    }
    // The timeout is stored only while a handle exists, and clnt_control is handed the member
    // itself.
    timeout_ = timeval{seconds, microseconds};
    clnt_control(handle_, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout_));
}

void RPCClient::resetTimeout()
{
    setTimeout(2, 0);
}

timeval RPCClient::timeout()
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    return timeout_;
}

bool RPCClient::hasHandle()
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    return handle_ != nullptr;
}

std::string RPCClient::host()
{
    std::lock_guard<std::mutex> lock(handleMutex_);
    return host_;
}

void RPCClient::dropHandle()
{
    CLIENT* old = nullptr;
    {
        std::unique_lock<std::mutex> lock(handleMutex_);
        // New HandleUse objects can still take the handle while this waits; once the count is zero
        // with the lock held, clearing handle_ makes later ones see none.
        handleFree_.wait(lock, [this] { return users_ == 0; });
        old = handle_;
        handle_ = nullptr;
    }
    if (old != nullptr) {
        clnt_destroy(old);
    }
}

void RPCClient::reset()
{
    dropHandle();
}

void RPCClient::update()
{
    try {
        reset();
        connect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error when updating client: %s : %s\n", name_.c_str(), e.what());
        reset();
        throw;
    }
}

void RPCClient::update(const std::string& host)
{
    try {
        reset();
        {
            std::lock_guard<std::mutex> lock(handleMutex_);
            host_ = host;
        }
        connect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error when updating client: %s : %s\n", name_.c_str(), e.what());
        reset();
        throw;
    }
}

// The base keeps no busy state: the flag is ignored and isBusy answers false.
void RPCClient::setBusy(bool) {}

bool RPCClient::isBusy()
{
    return false;
}

bool RPCClient::connectionError()
{
    std::fprintf(stderr, "Error connecting to rpc program %s from: %s\n  \n", name_.c_str(), host().c_str());
    return false;
}

RPCClient::HandleUse::HandleUse(RPCClient& client) : client_(client)
{
    {
        std::lock_guard<std::mutex> lock(client_.handleMutex_);
        handle_ = client_.handle_;
        if (handle_ == nullptr) {
            return;
        }
        // Counting the use makes dropHandle wait until this object is destroyed; a null handle is
        // not counted, and the destructor then does nothing.
        ++client_.users_;
    }
    if (client_.protocol_ == "udp") {
        // The call lock is held for this object's whole lifetime, so UDP calls on one client run
        // one at a time, and stale traffic is cleared under it.
        call_ = std::unique_lock<std::mutex>(client_.callMutex_);
        clearStaleTraffic(handle_);
    }
}

RPCClient::HandleUse::~HandleUse()
{
    if (handle_ == nullptr) {
        return;
    }
    // The call lock is released before the use is uncounted, and the last user wakes dropHandle.
    if (call_.owns_lock()) {
        call_.unlock();
    }
    std::lock_guard<std::mutex> lock(client_.handleMutex_);
    if (--client_.users_ == 0) {
        client_.handleFree_.notify_all();
    }
}

NormalRPCClient::NormalRPCClient(unsigned long program, unsigned long version, const std::string& protocol,
                                 const std::string& name, const std::string& host)
    : RPCClient(program, version, protocol, name, host)
{
    // With no host given, no connection is made until update supplies one.
    if (!host.empty()) {
        connect();
    }
}

ThreadSafeRPCClient::~ThreadSafeRPCClient() = default;

void ThreadSafeRPCClient::setBusy(bool busy)
{
    std::lock_guard<std::mutex> lock(busyMutex_);
    busy_ = busy;
}

bool ThreadSafeRPCClient::isBusy()
{
    std::lock_guard<std::mutex> lock(busyMutex_);
    return busy_;
}

bool ThreadSafeRPCClient::waitClientBusy(unsigned ms)
{
    const auto start = std::chrono::steady_clock::now();
    // Polls every 200 ms until the client is not busy or ms has passed. With ms of 5000 that is
    // about 25 polls, and the last sleep can overshoot the limit. An ms of 0 only reports the
    // current state.
    while (ms != 0 && isBusy()) {
        HWIHelper::mSleep(200);
        auto spent = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() >= ms) {
            break;
        }
    }
    return !isBusy();
}

void ThreadSafeRPCClient::reset()
{
    // Waits up to 5 s for the busy flag to clear, then drops the handle either way.
    if (!waitClientBusy(5000)) {
        std::fprintf(stderr, "Error!!! KeepAlive thread is busy. Reseting anyway...\n");
    }
    RPCClient::reset();
}

bool ExtendedRPCClient::connectionError()
{
    return true;
}

}  // namespace Beaglebone
