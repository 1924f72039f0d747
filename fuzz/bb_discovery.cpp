// The discovery reply handling and the device-name split on arbitrary text: the first byte splits
// the input into the queried name and the replies (one per line, the sender after a tab).
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "board_finder.h"
#include "exceptions.h"
#include "hwi_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = data[0] < text.size() ? data[0] : text.size();
    std::string name = text.substr(0, cut);
    std::list<Beaglebone::AddressResponse> replies;
    size_t at = cut;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t tab = line.find('\t');
        replies.emplace_back(line.substr(0, tab), tab == std::string::npos ? "10.0.0.1" : line.substr(tab + 1));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::list<Beaglebone::AddressResponse*> found;
    Beaglebone::BoardFinder::handleReceivedData(name, replies, found);
    if (found.size() > Beaglebone::DiscoveryFoundMax) {
        __builtin_trap();
    }
    for (Beaglebone::AddressResponse* r : found) {
        if (r->name.empty() || !Beaglebone::BoardFinder::replyTextUsable(r->name)) {
            __builtin_trap();
        }
        delete r;
    }
    std::string board;
    int port = 0;
    try {
        Beaglebone::HWIHelper::splitBoardSNPort(name, board, port);
    } catch (const Beaglebone::Exceptions::InvalidName&) {
    }
    return 0;
}
