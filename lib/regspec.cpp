// Parsing of MAC and PHY register specs. Every number is checked to fit 32 bits and every part to
// fit its place (bits below the register width, PHY MMDs and registers within their clause-45
// ranges): a spec that does not fit is refused, never truncated into another register.
#include <cstdint>
#include <string_view>

#include "kv/regspec.h"
#include "kv/util.h"
#include "kv/status.h"

namespace {

// The widest register regSpecParse accepts, so widths from 1 to 64 are valid.
constexpr uint32_t MaxRegisterWidth = 64;


// Decimal, 0x hexadecimal or 0 octal, nothing else: no sign, no blanks, nothing after the digits.
bool parseNumber(std::string_view text, uint32_t* value)
{
    // Only a leading 0 followed by more text changes the base. So "0" alone is decimal zero, "0x"
    // alone is refused as empty, and "08" fails on its octal digit.
    uint32_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        // A negative value from hexDigitValue is refused, and so is any digit at or above the
        // base, such as 'a' in decimal.
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= static_cast<int>(base)) {
            return false;
        }
        result = result * base + static_cast<uint64_t>(digit);
        // Checked in 64 bits after every digit, so "0xFFFFFFFF" passes and "0x100000000" fails at
        // its ninth digit before anything can wrap.
        if (result > UINT32_MAX) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// "B1:B2" in either order, or a single bit; every bit below limit.
bool parseBits(std::string_view text, uint32_t limit, uint32_t* lsb, uint32_t* width)
{
    // A colon anywhere makes a range, and an empty side fails in parseNumber.
    const size_t colon = text.find(':');
    uint32_t a = 0;
    uint32_t b = 0;
    if (colon == std::string_view::npos) {
        if (!parseNumber(text, &a) || a >= limit) {
            return false;
        }
        *lsb = a;
        *width = 1;
        return true;
    }
    if (!parseNumber(text.substr(0, colon), &a) || !parseNumber(text.substr(colon + 1), &b) || a >= limit ||
        b >= limit) {
        return false;
    }
    // The order of the ends does not matter: "7:3" and "3:7" both give lsb 3 and width 5. Since
    // both ends are below limit, lsb + width never exceeds limit.
    const uint32_t low = a < b ? a : b;
    const uint32_t high = a < b ? b : a;
    *lsb = low;
    *width = high - low + 1;
    return true;
}

bool phyPartsFit(uint32_t mmd, uint32_t reg)
{
    // Values above the header's maxima are refused rather than masked into range.
    return mmd <= PhyMmdMax && reg <= PhyRegisterMax;
}

}  // namespace

int regSpecParse(const char* text, RegisterSpec* first, RegisterSpec* last, uint32_t registerWidth)
{
    // Widths of 0 and above 64 are refused before any text is examined.
    if (text == nullptr || registerWidth == 0 || registerWidth > MaxRegisterWidth) {
        return StatusBadArgument;
    }
    const std::string_view spec(text);
    const size_t dot = spec.find('.');
    // A dot selects one field of one register, ADDR.BITS. With width 32, "0x40.7:4" gives first
    // and last both {0x40, 4, 4}.
    if (dot != std::string_view::npos) {
        uint32_t address = 0;
        uint32_t lsb = 0;
        uint32_t width = 0;
        if (!parseNumber(spec.substr(0, dot), &address) ||
            !parseBits(spec.substr(dot + 1), registerWidth, &lsb, &width)) {
            return StatusBadArgument;
        }
        *first = {address, lsb, width};
        *last = *first;
        return StatusOk;
    }
    const size_t colon = spec.find(':');
    uint32_t a = 0;
    uint32_t b = 0;
    // Without a dot the spec names whole registers, A or A:B. First and last are kept as written,
    // with no check of their order.
    if (colon == std::string_view::npos) {
        if (!parseNumber(spec, &a)) {
            return StatusBadArgument;
        }
        b = a;
    } else if (!parseNumber(spec.substr(0, colon), &a) || !parseNumber(spec.substr(colon + 1), &b)) {
        return StatusBadArgument;
    }
    *first = {a, 0, registerWidth};
    *last = {b, 0, registerWidth};
    return StatusOk;
}

int regSpecParse32(const char* text, RegisterSpec* first, RegisterSpec* last)
{
    return regSpecParse(text, first, last, 32);
}

int regSpecParse64(const char* text, RegisterSpec* first, RegisterSpec* last)
{
    return regSpecParse(text, first, last, 64);
}

int phyRegSpecParse(const char* text, PhyRegisterSpec* first, PhyRegisterSpec* last)
{
    if (text == nullptr) {
        return StatusBadArgument;
    }
    const std::string_view spec(text);
    const size_t dot = spec.find('.');
    // Every PHY spec contains at least MMD.REG, so text without a dot is refused.
    if (dot == std::string_view::npos) {
        return StatusBadArgument;
    }
    uint32_t mmd = 0;
    uint32_t reg = 0;
    if (!parseNumber(spec.substr(0, dot), &mmd)) {
        return StatusBadArgument;
    }
    const std::string_view rest = spec.substr(dot + 1);
    const size_t second = rest.find('.');
    if (second == std::string_view::npos) {
        // MMD.REG
        if (!parseNumber(rest, &reg) || !phyPartsFit(mmd, reg)) {
            return StatusBadArgument;
        }
        *first = {mmd, reg, 0, PhyRegisterWidth};
        *last = *first;
        return StatusOk;
    }
    const size_t colon = rest.find(':');
    // A colon before the second dot marks a range. In "1.2:3.4" the rest "2:3.4" has its colon at
    // 1 and its dot at 3, while in "1.2.7:3" the colon comes after the dot and is a bit range.
    if (colon != std::string_view::npos && colon < second) {
        // MMD1.REG1:MMD2.REG2
        uint32_t mmd2 = 0;
        uint32_t reg2 = 0;
        // The second MMD is the text between the colon and the second dot. Every part is checked
        // to fit before either output is written.
        if (!parseNumber(rest.substr(0, colon), &reg) ||
            !parseNumber(rest.substr(colon + 1, second - colon - 1), &mmd2) ||
            !parseNumber(rest.substr(second + 1), &reg2) || !phyPartsFit(mmd, reg) || !phyPartsFit(mmd2, reg2)) {
            return StatusBadArgument;
        }
        *first = {mmd, reg, 0, PhyRegisterWidth};
        *last = {mmd2, reg2, 0, PhyRegisterWidth};
        return StatusOk;
    }
    // MMD.REG.BIT or MMD.REG.BIT2:BIT1
    uint32_t lsb = 0;
    uint32_t width = 0;
    // Bits are checked against PhyRegisterWidth, so a field never reaches past its PHY register.
    if (!parseNumber(rest.substr(0, second), &reg) || !phyPartsFit(mmd, reg) ||
        !parseBits(rest.substr(second + 1), PhyRegisterWidth, &lsb, &width)) {
        return StatusBadArgument;
    }
    *first = {mmd, reg, lsb, width};
    *last = *first;
    return StatusOk;
}
