// The interface object's name handling on arbitrary boards' answers (those discovery lets through):
// one answer per line, the board address after a tab; every device that joins the list has a name that parses as board, colon and
// port, and the port and PHY id checks hold for every parsed port. Adapter numbers of listed devices
// never move.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "board_finder.h"
#include "exceptions.h"
#include "hwi_helper.h"
#include "interface_object.h"
#include "simple_session_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::list<Beaglebone::AddressResponse> answers;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t tab = line.find('\t');
        // discovery hands on only usable texts
        if (Beaglebone::BoardFinder::replyTextUsable(line.substr(0, tab))) {
            answers.emplace_back(line.substr(0, tab), tab == std::string::npos ? "10.0.0.1" : line.substr(tab + 1));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::list<Beaglebone::AddressResponse*> pointers;
    for (auto& a : answers) {
        pointers.push_back(&a);
    }
    Beaglebone::HWInterface hw;
    hw.updateSimpleDeviceList(pointers);
    char* first = hw.device(0u);
    hw.updateSimpleDeviceList(pointers);
    for (uint32_t i = 0;; ++i) {
        char* name = hw.device(i);
        if (name == nullptr) {
            break;
        }
        if (i == 0 && std::string(name) != first) {
            __builtin_trap();
        }
        std::string board;
        int port = 0;
        Beaglebone::HWIHelper::splitBoardSNPort(name, board, port);   // must not throw
        if (hw.deviceIndex(name) != i) {
            __builtin_trap();
        }
        for (int phy : {-1, 0, 31, 32, 0x79}) {
            try {
                Beaglebone::checkDeviceAddress(port, phy);
                if (port < 0 || port > Beaglebone::LastSmbPort || (port <= 9 && (phy < 0 || phy > 31))) {
                    __builtin_trap();
                }
            } catch (const Beaglebone::Exceptions::Standard&) {
            }
        }
        std::free(name);
    }
    std::free(first);
    return 0;
}
