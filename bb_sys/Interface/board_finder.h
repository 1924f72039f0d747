// Finding Beaglebone boards on the local IPv4 networks: a multicast query answered by any number of
// boards, a TCP query to a known address, and a host-name lookup.
//
// Discovery replies are not authenticated (the protocol has none): boards are trusted peers on the
// lab network. Every reply is still checked before use: its length, its characters and its sender.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "address_response.h"

namespace Beaglebone {

constexpr const char* DiscoveryGroup = "239.255.255.38";
constexpr unsigned DiscoveryPort = 12345;
constexpr const char* DiscoveryQuery = "KVDISCOVER?";
constexpr size_t DiscoveryReplyMax = 255;
// The most boards one search keeps, and the most replies waiting to be read: a flood of distinct
// replies cannot grow either without bound.
constexpr size_t DiscoveryFoundMax = 256;
constexpr size_t DiscoveryPendingMax = 1024;

class MulticastBoardResolver {
public:
    MulticastBoardResolver(const std::string& group, unsigned port);
    ~MulticastBoardResolver();
    MulticastBoardResolver(const MulticastBoardResolver&) = delete;
    MulticastBoardResolver& operator=(const MulticastBoardResolver&) = delete;

    void startListener();
    void stopListener();
    int send(const std::string& text);
    void GetReplies(std::list<AddressResponse>& replies);
    int CreateListenSocket();
    int CreateSendSocket();
    int sendToInterface(const AddressResponse& interface, const std::string& text);
    void listen(std::atomic<bool>& running);
    void PushReply(const std::string& text, const std::string& sender);

private:
    std::string group_;
    unsigned short port_;
    std::list<AddressResponse> interfaces_;
    int listenSocket_ = -1;
    int sendSocket_ = -1;
    std::atomic<bool> running_{false};
    std::thread listener_;
    std::list<AddressResponse> replies_;
    std::mutex repliesMutex_;
};

class TcpBoardResolver {
public:
    TcpBoardResolver(const std::string& address, int port, const std::string& boardName);
    ~TcpBoardResolver();
    TcpBoardResolver(const TcpBoardResolver&) = delete;
    TcpBoardResolver& operator=(const TcpBoardResolver&) = delete;

    void resolveBoardPorts();
    bool enableBlocking(bool blocking);
    bool waitSocketConnect(int ms);
    const std::string& reply() const { return reply_; }

private:
    void Search();

    std::string boardName_;
    std::string address_;
    int port_;
    std::string query_;
    std::string reply_;
    int socket_ = -1;
};

namespace BoardFinder {

int find(const std::string& name, std::list<AddressResponse*>& found, unsigned timeoutMs, unsigned countLimit);
bool findByHostName(const std::string& name, AddressResponse& out);
void find_ports(const std::string& name, AddressResponse& record);
AddressResponse& parseResponce(const std::string& name, AddressResponse& reply);
void handleReceivedData(const std::string& name, std::list<AddressResponse>& replies,
                        std::list<AddressResponse*>& found);
// Whether a received text may be used at all: at most 255 bytes of printable ASCII.
bool replyTextUsable(const std::string& text);

}  // namespace BoardFinder

namespace InterfaceLister {
size_t ipList(std::list<AddressResponse>& list);
}

int create_tcp_socket();
int connect_socket(int socket, const std::string& address, int port);
void close_socket(int socket);
std::string get_last_error();

}  // namespace Beaglebone
