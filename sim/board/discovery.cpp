// The board's discovery responder: a query "KVDISCOVER?" + name that is empty, this board's name or
// one of its device names (the board's name, a colon and a port; any letter case) is answered with the
// name, "|" and the device text, by datagram to port 12345 of the querying host, and on TCP port 12345.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "board_server.h"

namespace boardsim {

namespace {

constexpr unsigned short Port = 12345;
const std::string Query = "KVDISCOVER?";

// The answer to a query, or empty when the query is not for this board.
std::string answerTo(const std::string& query)
{
    if (query.compare(0, Query.size(), Query) != 0) {
        return {};
    }
    std::string name = query.substr(Query.size());
    // A client looking up one device asks with the device name: the board's name, a colon and a port.
    const std::string board = name.substr(0, name.find(':'));
    if (!name.empty() && strcasecmp(board.c_str(), settings().name.c_str()) != 0) {
        return {};
    }
    return name + "|" + settings().devices;
}

// A socket of the type bound to port 12345 of every local address, or -1.
int boundSocket(int type)
{
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(Port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void udpResponder()
{
    int s = boundSocket(SOCK_DGRAM);
    ip_mreq group{};
    inet_pton(AF_INET, "239.255.255.38", &group.imr_multiaddr);
    if (s < 0 || setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        std::perror("board: discovery socket");
        return;
    }
    while (true) {
        char buffer[512];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        ssize_t got = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0) {
            continue;
        }
        std::string answer = answerTo(std::string(buffer, static_cast<size_t>(got)));
        if (answer.empty()) {
            continue;
        }
        from.sin_port = htons(Port);
        sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
}

void tcpResponder()
{
    int s = boundSocket(SOCK_STREAM);
    if (s < 0 || ::listen(s, 8) != 0) {
        std::perror("board: discovery TCP socket");
        return;
    }
    while (true) {
        int peer = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            continue;
        }
        pollfd wait{peer, POLLIN, 0};
        char buffer[512];
        ssize_t got = poll(&wait, 1, 1000) == 1 ? recv(peer, buffer, sizeof buffer, 0) : -1;
        std::string answer = got > 0 ? answerTo(std::string(buffer, static_cast<size_t>(got))) : std::string();
        if (!answer.empty() && settings().slowTcp) {
            // In two pieces, and the connection stays open: the client must join the pieces and
            // stop reading at the end of its window.
            size_t half = answer.size() / 2;
            send(peer, answer.data(), half, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            send(peer, answer.data() + half, answer.size() - half, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (!answer.empty()) {
            send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(peer);
    }
}

}  // namespace

void startDiscovery()
{
    if (settings().silent) {
        return;
    }
    std::thread(udpResponder).detach();
    std::thread(tcpResponder).detach();
}

}  // namespace boardsim
