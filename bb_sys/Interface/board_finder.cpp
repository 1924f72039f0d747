// The three ways of finding a board, and what counts of an answer.
#include "board_finder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "hwi_helper.h"

namespace Beaglebone::BoardFinder {

namespace {

constexpr unsigned FirstPauseMs = 10;
constexpr unsigned PauseCapMs = 250;

bool dottedIPv4(const std::string& text)
{
    in_addr parsed{};
    // inet_pton returns 1 only for a well-formed dotted-quad IPv4 text, so host names fail.
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

bool replyTextUsable(const std::string& text)
{
    // An empty text passes here and is rejected later by the prefix test.
    if (text.size() > DiscoveryReplyMax) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

AddressResponse& parseResponce(const std::string& name, AddressResponse& reply)
{
    // Both sides are lowercased: name "BB1" and reply "Bb1|Lab-3" leave name "lab-3". A reply
    // failing any check comes back with an empty name.
    std::string prefix = name + "|";
    HWIHelper::str_to_lower(prefix);
    std::string text = reply.name;
    HWIHelper::str_to_lower(text);
    if (replyTextUsable(text) && dottedIPv4(reply.address) && HWIHelper::start_with(text, prefix)) {
        reply.name = text.substr(prefix.size());
    } else {
        reply.name.clear();
    }
    return reply;
}

void handleReceivedData(const std::string& name, std::list<AddressResponse>& replies, std::list<AddressResponse*>& found)
{
    for (AddressResponse& reply : replies) {
        parseResponce(name, reply);
        // Rejected replies are dropped; once DiscoveryFoundMax boards are kept, further ones are
        // ignored.
        if (reply.name.empty() || found.size() >= DiscoveryFoundMax) {
            continue;
        }
        // Equal name and address make a repeat, so a board answering each resent query is kept
        // once. New records are heap-allocated and the caller deletes them.
        bool known = std::any_of(found.begin(), found.end(), [&](const AddressResponse* r) { return *r == reply; });
        if (!known) {
            found.push_back(new AddressResponse(reply));
        }
    }
    replies.clear();
}

int find(const std::string& name, std::list<AddressResponse*>& found, unsigned timeoutMs, unsigned countLimit)
{
    MulticastBoardResolver resolver(DiscoveryGroup, DiscoveryPort);
    resolver.startListener();
    const std::string query = std::string(DiscoveryQuery) + name;
    resolver.send(query);
    // The pause doubles from 10 ms to its 250 ms cap: 10, 20, 40, 80, 160, then 250 on every pass.
    unsigned pause = FirstPauseMs;
    unsigned elapsed = 0;
    bool last = false;
    while (!last) {
        HWIHelper::mSleep(static_cast<int>(pause));
        // elapsed counts earlier pauses only: with timeoutMs 4000 it first exceeds it at 4060, and
        // that pass still reads replies once more.
        if (timeoutMs < elapsed) {
            resolver.stopListener();
            last = true;
        }
        std::list<AddressResponse> replies;
        resolver.GetReplies(replies);
        handleReceivedData(name, replies, found);
        // More than countLimit boards kept ends the search; 0 means the first answer.
        if (countLimit < found.size()) {
            resolver.stopListener();
            break;
        }
        // Once the pause is capped, the query is resent every pass.
        if (pause == PauseCapMs) {
            resolver.send(query);
        }
        elapsed += pause;
        pause = std::min(2 * pause, PauseCapMs);
    }
    return 0;
}

bool findByHostName(const std::string& name, AddressResponse& out)
{
    // Anything from the first ':' on is dropped before the lookup, and a name that is already an
    // address is left to the other searches.
    std::string host = name.substr(0, name.find(':'));
    if (dottedIPv4(host)) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(answer, freeaddrinfo);
    size_t count = 0;
    // Any non-IPv4 answer fails the lookup; out keeps the last address, and true needs exactly
    // one.
    for (addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) {
            return false;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
            return false;
        }
        out.assign(name, text);
        ++count;
    }
    return count == 1;
}

void find_ports(const std::string& name, AddressResponse& record)
{
    // Asks the known address over TCP on the discovery port; the reply passes the same checks as a
    // multicast one.
    TcpBoardResolver resolver(record.address, static_cast<int>(DiscoveryPort), name);
    resolver.resolveBoardPorts();
    AddressResponse reply(resolver.reply(), record.address);
    parseResponce(name, reply);
    record = reply;
}

}  // namespace Beaglebone::BoardFinder
