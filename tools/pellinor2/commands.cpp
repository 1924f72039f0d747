// The built-in maintenance commands: MAC address, serial number, override MAC address with its check
// code, and the VDDQ ramps.
#include <array>

#include "kv/efuse.h"
#include "pellinor2.h"

namespace {

constexpr uint32_t VddqPairPauseUs = 100;   // the power needs this long at each level
constexpr uint32_t SerialBytes = 24;

// The column code of each data bit: all 57 seven-bit codes of weight 3, 5 or 7, so that any single
// bit error gives an odd-weight syndrome that names its bit.
constexpr uint8_t EccColumns[57] = {
    0x4F, 0x4A, 0x52, 0x54, 0x57, 0x58, 0x5B, 0x5D, 0x23, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x31, 0x34,
    0x0E, 0x0B, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x62, 0x64, 0x67, 0x68, 0x6B, 0x6D, 0x70, 0x75,
    0x5E, 0x51, 0x4C, 0x49, 0x46, 0x45, 0x43, 0x3E, 0x3D, 0x3B, 0x38, 0x37, 0x32, 0x2F, 0x1F, 0x0D,
    0x07, 0x7F, 0x7C, 0x7A, 0x79, 0x76, 0x73, 0x6E, 0x61};
constexpr uint8_t EccInverted = 0x0C;   // check bits 2 and 3

// Check bit k covers the data bits whose column has bit k set: one 57-bit mask per check bit, built
// from the columns at first use.
const std::array<uint64_t, 7>& eccMasks()
{
    static const std::array<uint64_t, 7> masks = [] {
        std::array<uint64_t, 7> m = {};
        for (int i = 0; i < 57; ++i) {
            for (int k = 0; k < 7; ++k) {
                if ((EccColumns[i] >> k & 1u) != 0) {
                    m[k] |= uint64_t{1} << i;
                }
            }
        }
        return m;
    }();
    return masks;
}

uint32_t bytesLe(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
}

}  // namespace

uint8_t eccOverride7(uint64_t data)
{
    const auto& masks = eccMasks();
    uint8_t check = 0;
    for (int k = 0; k < 7; ++k) {
        if (__builtin_parityll(data & masks[k]) != 0) {
            check |= static_cast<uint8_t>(1u << k);
        }
    }
    return check ^ EccInverted;
}

uint8_t eccOverride7Words(const uint16_t* words, int count)
{
    uint64_t data = 0;
    for (int i = 0; i < count && i < 3; ++i) {
        data |= uint64_t{words[i]} << (16 * i);
    }
    return eccOverride7(data);
}

RblCommand rblMacCommand(const uint8_t mac[6])
{
    return {{5, RblCodeMacAddress, 1, (uint32_t{mac[0]} | uint32_t{mac[1]} << 8) << 16,
             bytesLe(mac[2], mac[3], mac[4], mac[5])}};
}

RblCommand rblSerialCommand(const char serial[24])
{
    RblCommand command = {{10, RblCodeFuseRows, 0, SerialBytes}};
    for (uint32_t i = 0; i < SerialBytes; i += 4) {
        command.words.push_back(bytesLe(static_cast<uint8_t>(serial[i]), static_cast<uint8_t>(serial[i + 1]),
                                        static_cast<uint8_t>(serial[i + 2]), static_cast<uint8_t>(serial[i + 3])));
    }
    return command;
}

RblCommand rblOverrideMacCommand(const uint8_t reversed[6], int which)
{
    // The parse stored the address last byte first; the command carries it in the order written.
    uint8_t m[6];
    for (int i = 0; i < 6; ++i) {
        m[i] = reversed[5 - i];
    }
    const uint16_t words[3] = {static_cast<uint16_t>(m[0] | m[1] << 8), static_cast<uint16_t>(m[2] | m[3] << 8),
                               static_cast<uint16_t>(m[4] | m[5] << 8)};
    const uint8_t check = eccOverride7Words(words, 3);
    return {{6, RblCodeFuseRows, 0, which == 1 ? RblRowOverride1 : RblRowOverride2, bytesLe(m[0], m[1], m[2], m[3]),
             bytesLe(m[4], m[5], check, 0)}};
}

RblCommand rblVddqCommand(uint32_t currentLevel, bool up)
{
    int c = -1;
    for (int i = 0; i < EfuseVddqLevelCount; ++i) {
        if (EfuseVddqLevels[i] == currentLevel) {
            c = i;
            break;
        }
    }
    std::vector<uint32_t> levels;
    if (up) {
        c = c < 0 ? 0 : c;
        levels.push_back(EfuseVddqLevels[c]);   // the current level is held once more before the climb
        for (int i = c; i < EfuseVddqLevelCount; ++i) {
            levels.push_back(EfuseVddqLevels[i]);
        }
    } else {
        c = c < 0 ? EfuseVddqLevelCount - 1 : c;
        for (int i = c; i >= 0; --i) {
            levels.push_back(EfuseVddqLevels[i]);
        }
    }
    RblCommand command = {{0, RblCodeVddq, 0}};
    for (uint32_t level : levels) {
        command.words.push_back(level << RblVddqLevelShift | RblVddqEnable);
        command.words.push_back(VddqPairPauseUs);
    }
    if (!up) {
        command.words.push_back(EfuseVddqLevels[0] << RblVddqLevelShift | RblVddqPowerDown);
        command.words.push_back(VddqPairPauseUs);
    }
    command.words[0] = static_cast<uint32_t>(command.words.size());
    return command;
}
