// The multicast side of discovery: one query datagram per local interface, and a listener thread
// that collects the boards' answers.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board_finder.h"
#include "exceptions.h"
#include "plugin_thread.h"

namespace Beaglebone {

namespace {

// Writes the text and a newline to stderr. The socket setup steps report failures this way instead
// of throwing.
void say(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

// Appends one (interface name, dotted address) pair for each IPv4 address and returns only the
// number appended by this call, not the list's size. Entries with no address, a non-IPv4 family or
// a failed conversion are skipped. If getifaddrs fails, a message goes to stdout and 0 is returned
// with the list untouched.
size_t InterfaceLister::ipList(std::list<AddressResponse>& list)
{
    struct ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0) {
        std::printf("Cannot receive information about local addresses\n");
        return 0;
    }
    size_t appended = 0;
    for (struct ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
            continue;
        }
        // A null interface name becomes an empty string. An interface with several IPv4 addresses
        // appears once per address.
        list.emplace_back(entry->ifa_name ? entry->ifa_name : "", text);
        ++appended;
    }
    freeifaddrs(addresses);
    return appended;
}

// Throws only when no IPv4 address is found. Socket setup failures are printed, not thrown, and a
// socket that could not be created stays -1, which listen and the destructor check for.
MulticastBoardResolver::MulticastBoardResolver(const std::string& group, unsigned port)
    : group_(group), port_(static_cast<unsigned short>(port))
{
    if (InterfaceLister::ipList(interfaces_) == 0) {
        throw Exceptions::Standard("Couldn't get list of local interfaces.");
    }
    for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
        if (it->address == "127.0.0.1") {
            interfaces_.erase(it);
            break;
        }
    }
    CreateListenSocket();
    CreateSendSocket();
}

MulticastBoardResolver::~MulticastBoardResolver()
{
    // The listener is joined before the sockets are closed, so the thread never selects on a
    // closed descriptor.
    stopListener();
    if (listenSocket_ != -1) {
        close(listenSocket_);
    }
    if (sendSocket_ != -1) {
        close(sendSocket_);
    }
}

// Returns 0 on success and 1 on failure. A failure after socket() leaves the descriptor open and
// set in listenSocket_.
int MulticastBoardResolver::CreateListenSocket()
{
    listenSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0) {
        listenSocket_ = -1;
        say("MulticastResolver: listen socket create error");
        return 1;
    }
    int yes = 1;
    // Lets other sockets bind the same discovery port at the same time.
    if (setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) < 0) {
        say("MulticastResolver: Reusing ADDR failed");
        return 1;
    }
    sockaddr_in listenAddress{};
    listenAddress.sin_family = AF_INET;
    // Binds every local address on the discovery port, and the group membership below is joined
    // with the kernel choosing the interface.
    listenAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    listenAddress.sin_port = htons(port_);
    if (bind(listenSocket_, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress) < 0) {
        say("MulticastResolver: bind");
        return 1;
    }
    ip_mreq membership{};
    inet_pton(AF_INET, group_.c_str(), &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(listenSocket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) < 0) {
        say("MulticastResolver: setsockopt");
        return 1;
    }
    return 0;
}

int MulticastBoardResolver::CreateSendSocket()
{
    sendSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sendSocket_ < 0) {
        sendSocket_ = -1;
        say("MulticastBoardResolver: sending socket error");
        return 1;
    }
    // With loopback off, this host's own query is not delivered back to local listeners on the
    // port, including this resolver's listener.
    int loop = 0;
    if (setsockopt(sendSocket_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0) {
        say("MulticastResolver: IP_MULTICAST_LOOP failed");
        return 1;
    }
    // The query crosses at most 31 router hops.
    unsigned char ttl = 31;
    if (setsockopt(sendSocket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0) {
        say("MulticastResolver: IP_MULTICAST_TTL failed");
        return 1;
    }
    return 0;
}

// Chooses the outgoing interface by its address before each send, so one send socket carries one
// copy of the query per interface. Returns 1 on any failure.
int MulticastBoardResolver::sendToInterface(const AddressResponse& interface, const std::string& text)
{
    in_addr local{};
    if (inet_pton(AF_INET, interface.address.c_str(), &local) != 1 ||
        setsockopt(sendSocket_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) < 0) {
        say("MulticastBoardResolver: IP_MULTICAST_IF error");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    inet_pton(AF_INET, group_.c_str(), &to.sin_addr);
    if (sendto(sendSocket_, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        std::fprintf(stderr, "MulticastBoardResolver: failed sending request to interface: %s\n",
                     interface.address.c_str());
        return 1;
    }
    return 0;
}

// Returns how many interfaces failed. An exception from one interface is printed but not counted,
// and the loop goes on to the next.
int MulticastBoardResolver::send(const std::string& text)
{
    int failures = 0;
    for (const AddressResponse& interface : interfaces_) {
        try {
            failures += sendToInterface(interface, text);
        } catch (const std::exception&) {
            std::fprintf(stderr, "exception sending to %s\n", interface.address.c_str());
        }
    }
    return failures;
}

void MulticastBoardResolver::startListener()
{
    // exchange sets running_ and returns its previous value, so a second start is refused without
    // creating a second thread.
    if (running_.exchange(true)) {
        say("MulticastBoardResolver: Listen thread is active");
        return;
    }
    PluginThreadStart start;
    // The thread captures this, so the resolver must outlive it; the destructor guarantees that by
    // joining.
    listener_ = std::thread([this] { listen(running_); });
}

void MulticastBoardResolver::stopListener()
{
    // Clearing the flag ends the loop within one select timeout.
    running_ = false;
    if (listener_.joinable()) {
        listener_.join();
    }
}

void MulticastBoardResolver::listen(std::atomic<bool>& running)
{
    while (running) {
        if (listenSocket_ < 0) {
            return;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listenSocket_, &readable);
        // The timeout is 100 microseconds, so the loop wakes that often to recheck running.
        timeval wait{0, 100};
        int ready = select(listenSocket_ + 1, &readable, nullptr, nullptr, &wait);
        if (ready < 0) {
            say("MulticastBoardResolver: thread listening returned error");
            return;
        }
        if (ready == 0) {
            continue;
        }
        // The buffer is one byte longer than the read limit and zero-filled, so it always ends in
        // a zero. The reply string is built from exactly got bytes.
        char buffer[DiscoveryReplyMax + 1] = {};
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        ssize_t got = recvfrom(listenSocket_, buffer, DiscoveryReplyMax, 0, reinterpret_cast<sockaddr*>(&sender),
                               &senderSize);
        // A receive error ends the thread without clearing running_.
        if (got < 0) {
            say("MulticastBoardResolver: recvfrom error");
            return;
        }
        char address[INET_ADDRSTRLEN] = {};
        if (senderSize != sizeof sender || sender.sin_family != AF_INET ||
            inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address) == nullptr) {
            continue;   // not an IPv4 sender: nothing to reach it by
        }
        PushReply(std::string(buffer, static_cast<size_t>(got)), address);
    }
}

void MulticastBoardResolver::PushReply(const std::string& text, const std::string& sender)
{
    std::lock_guard<std::mutex> lock(repliesMutex_);
    // At most DiscoveryPendingMax replies are kept; later replies are dropped silently until
    // GetReplies drains the list.
    if (replies_.size() < DiscoveryPendingMax) {
        replies_.emplace_back(text, sender);
    }
}

void MulticastBoardResolver::GetReplies(std::list<AddressResponse>& replies)
{
    std::lock_guard<std::mutex> lock(repliesMutex_);
    // splice moves every pending reply to the end of the caller's list without copying and leaves
    // the internal list empty.
    replies.splice(replies.end(), replies_);
}

}  // namespace Beaglebone
