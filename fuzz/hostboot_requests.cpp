// The request classification and the fragment server fed arbitrary (offset, length, buffer) triples,
// against a recording fake of the plug-in's register calls: an acknowledgement always carries the
// request's offset and length as read, nothing is copied from beyond the buffer (only whole dwords
// inside it), and a fragment is either refused before any register is written or served whole
// (0x0F08, the acknowledgement for image and ITI data, the window, then the doorbell).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "hostboot/hostboot.h"
#include "kv/status.h"
#include "request_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const uint32_t Interesting[] = {0, 1, 3, 4, 0x3FF, 0x400, 0xFFF, 0x1000, 0x1001, 0x7FFFF, 0x80000,
                                           0x100000, 0x17FFFF, 0x180000, 0x80000000, 0x8007FFFF, 0xFFFFFFFF};
    FuzzInput in(data, size, Interesting, sizeof Interesting / sizeof Interesting[0]);
    const uint32_t pendingOffset = in.number();
    const uint32_t pendingLength = in.number();
    requestFakeInstall(pendingOffset, pendingLength);
    const std::vector<RecordedWrite>& writes = requestFake().writes;
    const int expected = in.byte() % 4;
    const std::string bufferText = in.text(255);
    std::vector<uint8_t> buffer(bufferText.begin(), bufferText.end());

    DeviceHandle handle = {};
    handle.family = Pci;
    const uint8_t* bytes = buffer.empty() && in.byte() % 2 == 0 ? nullptr : buffer.data();
    const int status = hostbootServeExpected(&handle, bytes, static_cast<uint32_t>(buffer.size()),
                                             static_cast<HostbootRequestType>(expected), 0);
    const HostbootRequestType type = hostbootClassifyRequest(pendingOffset, pendingLength);
    fuzzCheck(status == StatusOk || status == StatusDataError || status == StatusFwNotStarted);
    if (status != StatusOk) {
        fuzzCheck(writes.empty());
        return 0;
    }
    fuzzCheck(type == expected && type != HostbootRequestUnknown);
    // 0x0F08, [acknowledgement], window dwords, doorbell.
    fuzzCheck(writes.size() >= 2 && writes.front().address == 0x0F08 && writes.back().address == 0x0E00);
    size_t at = 1;
    if (type == HostbootRequestImage || type == HostbootRequestIti) {
        fuzzCheck(writes.size() >= 4 && writes[1].address == 0x12A4C && writes[1].value == pendingOffset &&
              writes[2].address == 0x12A50 && writes[2].value == pendingLength);
        at = 3;
    }
    const uint64_t position = uint64_t{pendingOffset & 0x7FFFFu} * 4;
    const uint64_t dwords = writes.size() - 1 - at;
    fuzzCheck(dwords <= pendingLength && position + dwords * 4 <= buffer.size());
    fuzzCheck(dwords == pendingLength || position + dwords * 4 + 4 > buffer.size());
    for (uint64_t i = 0; i < dwords; ++i) {
        uint32_t expectedWord;
        std::memcpy(&expectedWord, buffer.data() + position + 4 * i, 4);
        fuzzCheck(writes[at + i].address == 0x10000 + 4 * i && writes[at + i].value == expectedWord);
    }
    return 0;
}
