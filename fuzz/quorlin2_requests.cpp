// quorlin2's server of the update agent's data requests fed arbitrary (offset, length, image)
// triples, against a recording fake of the plug-in's register calls: a request is either refused with
// 69 before any register is written (it reaches past the image, or beyond the 64 KiB window), or
// served whole: 0x0F08, exactly the requested bytes of the image from four times its offset into the
// window, the acknowledgement of the request as read, then the doorbell. Nothing is read from
// outside the image (the sanitizers watch the copy).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent.h"
#include "fuzz_input.h"
#include "kv/status.h"
#include "request_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const uint32_t Interesting[] = {0,          1,          2,          3,          4,          0x3FFF,
                                           0x4000,     0x4001,     0x3FFFFFFF, 0x40000000, 0x40000001, 0x7FFFFFFF,
                                           0x80000000, 0xBFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    FuzzInput in(data, size, Interesting, sizeof Interesting / sizeof Interesting[0]);
    const uint32_t pendingOffset = in.number();
    const uint32_t pendingLength = in.number();
    requestFakeInstall(pendingOffset, pendingLength);
    const std::vector<RecordedWrite>& writes = requestFake().writes;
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

    DeviceHandle handle = {};
    handle.family = Pci;
    const int status = agentServeRequest(&handle, image.empty() ? nullptr : image.data(),
                                         static_cast<uint32_t>(image.size()));
    const uint64_t position = uint64_t{pendingOffset} * 4;
    const uint64_t bytes = uint64_t{pendingLength} * 4;
    const bool fits = position + bytes <= image.size() && bytes <= 0x10000;
    fuzzCheck(status == (fits ? StatusOk : StatusDataError));
    if (status != StatusOk) {
        fuzzCheck(writes.empty());
        return 0;
    }
    // 0x0F08, the window dwords, the acknowledgement, the doorbell.
    fuzzCheck(writes.size() == 4 + bytes / 4);
    fuzzCheck(writes[0].address == 0x0F08 && writes[0].value == 1);
    for (uint64_t i = 0; i < bytes / 4; ++i) {
        uint32_t expected;
        std::memcpy(&expected, image.data() + position + 4 * i, 4);
        fuzzCheck(writes[1 + i].address == 0x10000 + 4 * i && writes[1 + i].value == expected);
    }
    const size_t ack = writes.size() - 3;
    fuzzCheck(writes[ack].address == 0x12A4C && writes[ack].value == pendingOffset);
    fuzzCheck(writes[ack + 1].address == 0x12A50 && writes[ack + 1].value == pendingLength);
    fuzzCheck(writes.back().address == 0x0E00 && writes.back().value == 1);
    return 0;
}
