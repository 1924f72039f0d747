// brisklinkFTDI's enumeration fed arbitrary device lists: each node's flags, serial number and
// description (filled to the brim, without a terminator when the input says so) go through the
// registry's ordering and the J3 and Tessel boards' description parsing, twice, as a second
// enumeration of the same chips does; the names made must be unique and the second pass adds none.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tessel_control.h"

namespace {

const uint32_t interesting[] = {0, 1, 2, 3, 0xFFFFFFFF};

void fill(char* field, size_t size, const std::string& text, bool terminated)
{
    std::memset(field, 0, size);
    const size_t length = terminated ? std::min(text.size(), size - 1) : std::min(text.size(), size);
    std::memcpy(field, text.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size, interesting, sizeof interesting / sizeof interesting[0]);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(in.byte() % 12);
    for (FT_DEVICE_LIST_INFO_NODE& node : nodes) {
        node = FT_DEVICE_LIST_INFO_NODE{};
        node.Flags = in.number();
        const bool terminated = (in.byte() & 1) == 0;
        fill(node.SerialNumber, sizeof node.SerialNumber, in.text(20), terminated);
        fill(node.Description, sizeof node.Description, in.text(70), terminated);
    }
    std::vector<std::unique_ptr<FTDI::Device>> list;
    FTDI::offerNodes(list, nodes.data(), static_cast<uint32_t>(nodes.size()));
    const size_t first = list.size();
    FTDI::offerNodes(list, nodes.data(), static_cast<uint32_t>(nodes.size()));
    if (list.size() != first) {
        std::abort();
    }
    std::set<std::string> names;
    for (const auto& device : list) {
        if (!names.insert(device->name).second || device->name.empty()) {
            std::abort();
        }
    }
    return 0;
}
