// The TCP side of discovery: one query to a known address, its answer read within 80 ms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "board_finder.h"

namespace Beaglebone {

namespace {

// The connect must finish within this many milliseconds, as measured by the select in
// waitSocketConnect.
constexpr int ConnectWaitMs = 10;
// The whole budget for the answer, counted from just after the send; each poll waits only for what
// is left of it.
constexpr int ReplyWindowMs = 80;

}  // namespace

// Gives the descriptor or -1; SOCK_CLOEXEC keeps it out of any program started through exec.
int create_tcp_socket()
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? -1 : s;
}

// The address must be dotted IPv4 text; text that inet_pton refuses gives -1 with errno set to
// EINVAL, so get_last_error reports it like any socket failure. The port is cut to 16 bits: 70000
// would become 4464.
int connect_socket(int socket, const std::string& address, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    return connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// -1 is the class's value for no socket, so closing a socket that was never opened or was already
// reset does nothing.
void close_socket(int socket)
{
    if (socket != -1) {
        close(socket);
    }
}

// Reads errno as it stands, so it must be called right after the failing call, before anything
// else can change errno.
std::string get_last_error()
{
    return std::strerror(errno);
}

// The query is the discovery prefix followed by the board name, built once and sent unchanged by
// each search.
TcpBoardResolver::TcpBoardResolver(const std::string& address, int port, const std::string& boardName)
    : boardName_(boardName), address_(address), port_(port), query_(std::string(DiscoveryQuery) + boardName)
{
}

TcpBoardResolver::~TcpBoardResolver()
{
    // Closes a socket that Search left open when it returned early.
    close_socket(socket_);
}

void TcpBoardResolver::resolveBoardPorts()
{
    Search();
}

// Changes only O_NONBLOCK and keeps the other flags; false when either fcntl fails.
bool TcpBoardResolver::enableBlocking(bool blocking)
{
    int flags = fcntl(socket_, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket_, F_SETFL, flags) == 0;
}

bool TcpBoardResolver::waitSocketConnect(int ms)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_, &writable);
    FD_SET(socket_, &failed);
    // The milliseconds are split into seconds and microseconds: 10 gives {0, 10000}, and 1500
    // gives {1, 500000}.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    // A time-out, a select error, or a socket that shows up only in the failed set all count as
    // not connected.
    if (select(socket_ + 1, nullptr, &writable, &failed, &wait) <= 0 || !FD_ISSET(socket_, &writable)) {
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Writability also comes with a failed connect; SO_ERROR holds the outcome, and 0 means
    // connected.
    return getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The answer is read with a time-out on every read and assembled in order, up to 255 bytes, until the
// board closes the connection or the 80 ms window ends: a board that keeps the connection open or
// sends its answer in pieces neither blocks the search nor loses a piece.
void TcpBoardResolver::Search()
{
    socket_ = create_tcp_socket();
    if (socket_ == -1) {
        std::fprintf(stderr, "socket failed with error: %s\n", get_last_error().c_str());
        return;
    }
    // Non-blocking, so connect returns at once instead of waiting; its result is not checked here,
    // and the select below decides.
    enableBlocking(false);
    connect_socket(socket_, address_, port_);
    enableBlocking(true);
    if (!waitSocketConnect(ConnectWaitMs)) {
        return;
    }
    // MSG_NOSIGNAL turns a closed peer into an error here rather than a SIGPIPE that ends the
    // process.
    if (::send(socket_, query_.data(), query_.size(), MSG_NOSIGNAL) < 0) {
        std::fprintf(stderr, "send failed with error: %s\n", get_last_error().c_str());
        return;
    }
    char buffer[DiscoveryReplyMax + 1] = {};
    size_t held = 0;
    const auto start = std::chrono::steady_clock::now();
    while (held < DiscoveryReplyMax) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // If 30 ms have already been spent, the next poll waits at most 50.
        int left = ReplyWindowMs - static_cast<int>(spent.count());
        if (left <= 0) {
            break;
        }
        pollfd wait{socket_, POLLIN, 0};
        int ready = poll(&wait, 1, left);
        if (ready == 0) {
            break;
        }
        if (ready < 0) {
            // A signal interrupted the wait; the loop works out the remaining time again and waits
            // once more.
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        ssize_t got = recv(socket_, buffer + held, DiscoveryReplyMax - held, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "recv failed with error: %s\n", get_last_error().c_str());
            break;
        }
        // The board closed the connection, so the answer is complete.
        if (got == 0) {
            break;
        }
        held += static_cast<size_t>(got);
    }
    // reply_ holds exactly the bytes received, and is empty when none came.
    reply_.assign(buffer, held);
    close_socket(socket_);
    // Reset so that the destructor does not close the descriptor a second time.
    socket_ = -1;
}

}  // namespace Beaglebone
