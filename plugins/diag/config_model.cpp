// The raw configuration-space transfer of the model build: the four bytes come from and go to the
// controller model's configuration space, the one the PCI family's stand-in serves too, so that both
// families show the same device. The device's "device/config" file is still opened and checked as
// the product does; only the transfer differs. Bytes past the end of the space are not moved, as a
// read or write at the end of the file moves fewer bytes.
#include <kvsim/model.h>

#include <algorithm>
#include <cerrno>

#include "diag_internal.h"

namespace {

// The bytes of [offset, offset + 4) that lie inside the space.
ssize_t inside(uint32_t offset)
{
    return offset >= kvsim::ConfigSpaceSize ? 0 : static_cast<ssize_t>(std::min<size_t>(4, kvsim::ConfigSpaceSize - offset));
}

}  // namespace

// One model access per dword touched: an aligned transfer is one "cfg.rd" or "cfg.wr" of the trace.
ssize_t configTransferRead(DEVICE_INFO* record, uint8_t bytes[4], uint32_t offset)
{
    (void)record;
    const ssize_t count = inside(offset);
    try {
        uint32_t dword = 0;
        for (ssize_t i = 0; i < count; ++i) {
            const uint32_t at = offset + static_cast<uint32_t>(i);
            if (i == 0 || (at & 3u) == 0) {
                dword = kvsim::model().configRead(at & ~3u);
            }
            bytes[i] = static_cast<uint8_t>(dword >> (8 * (at & 3u)));
        }
    } catch (...) {
        errno = EIO;
        return -1;
    }
    return count;
}

ssize_t configTransferWrite(DEVICE_INFO* record, const uint8_t bytes[4], uint32_t offset)
{
    (void)record;
    const ssize_t count = inside(offset);
    try {
        uint32_t mask = 0;
        uint32_t value = 0;
        for (ssize_t i = 0; i < count; ++i) {
            const uint32_t at = offset + static_cast<uint32_t>(i);
            const uint32_t shift = 8 * (at & 3u);
            mask |= 0xFFu << shift;
            value |= static_cast<uint32_t>(bytes[i]) << shift;
            if ((at & 3u) == 3u || i == count - 1) {
                kvsim::model().configWrite(at & ~3u, mask, value);
                mask = 0;
                value = 0;
            }
        }
    } catch (...) {
        errno = EIO;
        return -1;
    }
    return count;
}
