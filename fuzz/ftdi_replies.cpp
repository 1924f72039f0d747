// brisklinkFTDI's reply decoders for any reply bytes and any size lists: the MDIO replies, the I2C
// replies and the MDIO-over-SMBus values taken from them, and the Tessel replies. Each decodes only
// complete replies and never reads past the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "mpsse_sequences.h"
#include "tessel.h"

namespace {

const uint32_t interesting[] = {3, 6, 0, 1, 2, 102, 202, 4, 65535, 0xFFFFFFFF, 0x80000000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size, interesting, sizeof interesting / sizeof interesting[0]);
    FTDI::J3::Sizes sizes(in.byte() % 16);
    for (uint32_t& s : sizes) {
        s = in.number();
    }
    std::vector<uint8_t> bytes;
    while (!in.done()) {
        bytes.push_back(in.byte());
    }
    const uint8_t* b = bytes.data();
    const uint64_t n = bytes.size();
    const auto mdio = FTDI::J3::decodeMdioReplies(b, n, sizes);
    if (mdio.size() > sizes.size()) {
        std::abort();
    }
    const auto i2c = FTDI::J3::decodeI2cReplies(b, n, sizes);
    if (i2c.size() > n) {
        std::abort();
    }
    const auto values = FTDI::J3::decodeSmbusValues(i2c, sizes);
    if (values.size() > sizes.size()) {
        std::abort();
    }
    FTDI::J3::mdioReplyBytes(sizes);
    FTDI::J3::i2cReplyBytes(sizes);
    if (FTDI::Tessel::decodeReplies(b, n).size() != n / 3) {
        std::abort();
    }
    return 0;
}
