// One ONC RPC client of a board's server: program, version, transport, name and board address, and
// the libtirpc handle created on demand.
//
// A call holds the handle (HandleUse) from before the stub until it returns; a reset waits until no
// call holds it, so a repair on one thread never destroys a handle that another thread is using.
//
// A UDP call also has the socket to itself and starts on a socket cleared of what earlier traffic
// left there: a reply that came after its call timed out, or an ICMP error queued for an earlier
// datagram (libtirpc sets IP_RECVERR). A client re-created after a repair binds the same reserved
// port as the one it replaces, so errors for datagrams the old socket sent to the board's former
// address arrive on the new one. Left there, a pending error fails the next send, and a stale reply
// or error ends the call that finds it before its own reply comes; that reply is then stale for the
// call after, and so on, so a client never recovered.
#pragma once

#include <rpc/rpc.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace Beaglebone {

class RPCClient {
public:
    RPCClient(unsigned long program, unsigned long version, const std::string& protocol, const std::string& name,
              const std::string& host);
    virtual ~RPCClient();
    RPCClient(const RPCClient&) = delete;
    RPCClient& operator=(const RPCClient&) = delete;

    virtual void reset();
    virtual void setBusy(bool busy);
    virtual bool isBusy();
    virtual bool connectionError();

    void connect();
    void update();
    void update(const std::string& host);
    void setTimeout(long seconds, long microseconds);
    void resetTimeout();
    bool hasHandle();
    const std::string& name() const { return name_; }
    std::string host();
    timeval timeout();

    // Holds the handle for one call; handle() is null when the client has none.
    class HandleUse {
    public:
        explicit HandleUse(RPCClient& client);
        ~HandleUse();
        HandleUse(const HandleUse&) = delete;
        HandleUse& operator=(const HandleUse&) = delete;
        CLIENT* handle() const { return handle_; }

    private:
        RPCClient& client_;
        CLIENT* handle_;
        std::unique_lock<std::mutex> call_;
    };

protected:
    void dropHandle();

private:
    CLIENT* handle_ = nullptr;
    std::string protocol_;
    unsigned long version_;
    unsigned long program_;
    std::mutex handleMutex_;
    std::condition_variable handleFree_;
    unsigned users_ = 0;
    std::mutex callMutex_;   // one UDP call at a time, so clearing the socket never takes another call's reply
    std::string name_;
    timeval timeout_{2, 0};
    std::string host_;
};

class NormalRPCClient : public RPCClient {
public:
    NormalRPCClient(unsigned long program, unsigned long version, const std::string& protocol, const std::string& name,
                    const std::string& host);
};

// The keep-alive server's client: calls mark it busy, and a reset waits for the running ping.
class ThreadSafeRPCClient : public NormalRPCClient {
public:
    using NormalRPCClient::NormalRPCClient;
    ~ThreadSafeRPCClient() override;
    void reset() override;
    void setBusy(bool busy) override;
    bool isBusy() override;
    bool waitClientBusy(unsigned ms);

private:
    bool busy_ = false;
    std::mutex busyMutex_;
};

// The adc and thermal servers' client: connects on first use and is silent when it cannot.
class ExtendedRPCClient : public RPCClient {
public:
    using RPCClient::RPCClient;
    bool connectionError() override;
};

}  // namespace Beaglebone
