// Decoding of the Tessel board's replies.
#include "tessel.h"

namespace FTDI::Tessel {

std::vector<uint32_t> decodeReplies(const uint8_t* bytes, uint64_t length)
{
    std::vector<uint32_t> values;
    for (uint64_t i = 0; i + 3 <= length; i += 3) {
        values.push_back(uint32_t{bytes[i + 1]} | uint32_t{bytes[i + 2]} << 8);
    }
    return values;
}

}  // namespace FTDI::Tessel
