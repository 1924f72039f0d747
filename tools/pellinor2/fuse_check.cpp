// The check before a built-in command is handed over: the boot ROM can only set fuse bits, so a field
// that already holds other bits would end up holding the union of both, a value nobody asked for.
#include "kv/efuse.h"
#include "kv/status.h"
#include "pellinor2.h"

namespace {

constexpr uint32_t MacAddressFuseByte = 128;   // the MAC address command burns fuse bytes 128-133
constexpr uint32_t MacAddressCommandByte = 14;
constexpr uint32_t MacAddressBytes = 6;
constexpr uint32_t FuseRowCommandByte = 16;
constexpr uint32_t OverrideRowDwords = 6;

uint8_t commandByte(const RblCommand& command, size_t n)
{
    return static_cast<uint8_t>(command.words[n / 4] >> (8 * (n % 4)));
}

}  // namespace

RblFuseBytes rblCommandFuseBytes(const RblCommand& command)
{
    RblFuseBytes out = {0, {}};
    const size_t size = command.words.size() * 4;
    if (command.words.size() < 4) {
        return out;
    }
    size_t from = size;
    size_t to = size;
    if (command.words[1] == RblCodeMacAddress) {
        out.firstByte = MacAddressFuseByte;
        from = MacAddressCommandByte;
        to = from + MacAddressBytes;
    } else if (command.words[1] == RblCodeFuseRows) {
        const uint32_t row = command.words[3];
        out.firstByte = (uint64_t{RblFuseRowBase} + row) * 4;
        from = FuseRowCommandByte;
        // The last byte of an override row is not part of its field: always 0, never looked at.
        const bool overrideRow = command.words.size() == OverrideRowDwords && (row == RblRowOverride1 || row == RblRowOverride2);
        to = overrideRow ? size - 1 : size;
    }
    for (size_t n = from; n < to && n < size; ++n) {
        out.bytes.push_back(commandByte(command, n));
    }
    return out;
}

int rblCommandBurnable(const RblCommand& command, const uint32_t fuses[EfuseDwords])
{
    const RblFuseBytes burn = rblCommandFuseBytes(command);
    size_t i = 0;
    while (i < burn.bytes.size()) {
        const uint64_t dword = (burn.firstByte + i) / 4;
        if (dword >= EfuseDwords) {
            break;
        }
        // The field's bytes in this dword, judged together.
        uint32_t value = 0;
        uint32_t mask = 0;
        for (; i < burn.bytes.size() && (burn.firstByte + i) / 4 == dword; ++i) {
            const uint32_t shift = 8 * static_cast<uint32_t>((burn.firstByte + i) % 4);
            value |= uint32_t{burn.bytes[i]} << shift;
            mask |= 0xFFu << shift;
        }
        const auto index = static_cast<uint32_t>(dword);
        if (int status = efuseBurnableCheck(index, fuses[index], value, mask); status != StatusOk) {
            return status;
        }
    }
    return StatusOk;
}
