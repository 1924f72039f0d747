// quorlin2's server of the update agent's data requests fed arbitrary (offset, length, image)
// triples, against a recording fake of the plug-in's register calls: a request is either refused with
// 69 before any register is written (it reaches past the image, or beyond the 64 KiB window), or
// served whole: 0x0F08, the acknowledgement of the request as read, exactly the requested bytes of
// the image from four times its offset into the window, then the doorbell. Nothing is read from
// outside the image (the sanitizers watch the copy).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent.h"
#include "fuzz_input.h"
#include "kv/plugin.h"
#include "kv/status.h"

namespace {

struct Write {
    uint32_t address;
    uint32_t value;
};
std::vector<Write> writes;
uint32_t pendingOffset = 0;
uint32_t pendingLength = 0;

uint32_t hwRead32(uint32_t, uint32_t, uint32_t address)
{
    switch (address) {
    case 0x0F00:
        return 1;
    case 0x0328:
        return pendingOffset;
    case 0x032C:
        return pendingLength;
    default:
        return 0;
    }
}

void hwWrite32(uint32_t, uint32_t, uint32_t address, uint32_t value) { writes.push_back({address, value}); }

void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const uint32_t Interesting[] = {0,          1,          2,          3,          4,          0x3FFF,
                                           0x4000,     0x4001,     0x3FFFFFFF, 0x40000000, 0x40000001, 0x7FFFFFFF,
                                           0x80000000, 0xBFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    FuzzInput in(data, size, Interesting, sizeof Interesting / sizeof Interesting[0]);
    pluginApi.HW_Read32 = hwRead32;
    pluginApi.HW_Write32 = hwWrite32;
    pendingOffset = in.number();
    pendingLength = in.number();
    // An image of the input's choosing, or a long one of known bytes so that large requests fit.
    std::vector<uint8_t> image;
    if (in.byte() % 2 == 0) {
        const std::string text = in.text(255);
        image.assign(text.begin(), text.end());
    } else {
        image.resize(0x10000 + 4 * (in.byte() % 8));
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i * 131 + 7);
        }
    }
    writes.clear();

    DeviceHandle handle = {};
    handle.family = Pci;
    const int status = agentServeRequest(&handle, image.empty() ? nullptr : image.data(),
                                         static_cast<uint32_t>(image.size()));
    const uint64_t position = uint64_t{pendingOffset} * 4;
    const uint64_t bytes = uint64_t{pendingLength} * 4;
    const bool fits = position + bytes <= image.size() && bytes <= 0x10000;
    check(status == (fits ? StatusOk : StatusDataError));
    if (status != StatusOk) {
        check(writes.empty());
        return 0;
    }
    // 0x0F08, the acknowledgement, the window dwords, the doorbell.
    check(writes.size() == 4 + bytes / 4);
    check(writes[0].address == 0x0F08 && writes[0].value == 1);
    check(writes[1].address == 0x12A4C && writes[1].value == pendingOffset);
    check(writes[2].address == 0x12A50 && writes[2].value == pendingLength);
    for (uint64_t i = 0; i < bytes / 4; ++i) {
        uint32_t expected;
        std::memcpy(&expected, image.data() + position + 4 * i, 4);
        check(writes[3 + i].address == 0x10000 + 4 * i && writes[3 + i].value == expected);
    }
    check(writes.back().address == 0x0E00 && writes.back().value == 1);
    return 0;
}
