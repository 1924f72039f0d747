// The checks the manifest tests of every register-map set share: each accessor driven from its
// record against the recording fake of the primitives, and the rules of fallback names.
#include "regmap_checks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <ostream>

// Defined outside the anonymous namespace to match the header's declaration. googletest prints a
// PrimitiveCall with it, the shift in decimal and the address, mask and value in hex.
void PrintTo(const PrimitiveCall& call, std::ostream* out)
{
    *out << call.primitive << std::hex << "(0x" << call.address << ", mask 0x" << call.mask << ", shift "
         << std::dec << call.shift << ", value 0x" << std::hex << call.value << ")";
}

namespace {

// A value that no address, index, mask or shift of the map equals.
constexpr uint32_t Value = 0x5A3C96E1u;
// Each accessor runs once with each read value. All ones sets every field bit, while the mixed
// pattern gives fields a mix of ones and zeros.
constexpr uint32_t ReadValues[] = {0xFFFFFFFFu, 0xC3A5F00Fu};
// Indexes of families: index 0, the next element, and one far past any family's end.
constexpr uint32_t FamilyIndexes[] = {0u, 1u, 0x10001u};

using Get0 = uint32_t (*)(DeviceHandle*);
using Set1 = void (*)(DeviceHandle*, uint32_t);
using Get1 = uint32_t (*)(DeviceHandle*, uint32_t);
using Set2 = void (*)(DeviceHandle*, uint32_t, uint32_t);

// The expected primitive name is the family's prefix followed by the operation; for example, Msm
// with "BitRead" gives "msmBitRead". A family outside the switch gives "?".
std::string primitive(const RegmapAccessor& a, const char* operation)
{
    switch (a.family) {
    case RegmapFamily::Mac: return std::string("mac") + operation;
    case RegmapFamily::Msm: return std::string("msm") + operation;
    case RegmapFamily::NcsiMsm: return std::string("ncsiMsm") + operation;
    }
    return "?";
}

// The expected address of element index is address + stride * index, computed in 64 bits and cut
// to 32. For example, address 0x100 with stride 4 and index 1 gives 0x104, and for index 0x10001
// the result is the 32-bit wrap of the sum.
uint32_t familyAddress(const RegmapAccessor& a, uint32_t index)
{
    return static_cast<uint32_t>(uint64_t{a.address} + uint64_t{a.stride} * index);
}

// Calls the accessor in its own shape and returns what the getter returned (0 for setters).
uint32_t call(const RegmapAccessor& a, uint32_t index)
{
    DeviceHandle handle{};
    switch (a.shape) {
    case RegmapShape::FieldGet:
    case RegmapShape::RegRead:
        // a.function is cast to the signature its shape implies: non-indexed getters take only the
        // handle, indexed getters also take the index.
        return reinterpret_cast<Get0>(a.function)(&handle);
    case RegmapShape::FieldSet:
    case RegmapShape::RegWrite:
        reinterpret_cast<Set1>(a.function)(&handle, Value);
        return 0;
    case RegmapShape::IndexedFieldGet:
    case RegmapShape::IndexedRegRead:
    case RegmapShape::BitArrayGet:
    case RegmapShape::FieldArrayGet:
        return reinterpret_cast<Get1>(a.function)(&handle, index);
    case RegmapShape::IndexedFieldSet:
    case RegmapShape::IndexedRegWrite:
    case RegmapShape::FieldArraySet:
        // indexFirst accessors take (index, value) and the rest take (value, index). Value equals
        // no index used, so a call made in the other order would not match the expected call.
        if (a.indexFirst) {
            reinterpret_cast<Set2>(a.function)(&handle, index, Value);
        } else {
            reinterpret_cast<Set2>(a.function)(&handle, Value, index);
        }
        return 0;
    }
    return 0;
}

// Runs one call and compares the primitive calls and the result with the expected ones.
void expectCall(const RegmapAccessor& a, uint32_t index, uint32_t readValue, const std::vector<PrimitiveCall>& want,
                uint32_t wantResult)
{
    // The recorded calls are cleared and the fake's read value set before the call, so each
    // comparison covers this one call only.
    clearPrimitiveCalls();
    setFakeReadValue(readValue);
    const uint32_t got = call(a, index);
    EXPECT_EQ(primitiveCalls(), want) << a.name << " index " << index;
    EXPECT_EQ(got, wantResult) << a.name << " index " << index << " read value " << std::hex << readValue;
}

}  // namespace

// For each read value, the expected field is (rv & mask) >> shift; for example, 0xC3A5F00F with
// mask 0xF000 and shift 12 gives 0xF. Getters must make one field read carrying value 0 and return
// that field. Setters must make one field write carrying Value, mask and shift. Whole-register
// forms pass mask and shift as 0.
void checkBehaviour(const RegmapAccessor& a)
{
    for (uint32_t rv : ReadValues) {
        const uint32_t field = (rv & a.mask) >> a.shift;
        switch (a.shape) {
        case RegmapShape::FieldGet:
            expectCall(a, 0, rv, {{primitive(a, "BitRead"), a.address, a.mask, a.shift, 0}}, field);
            break;
        case RegmapShape::FieldSet:
            expectCall(a, 0, rv, {{primitive(a, "BitWrite"), a.address, a.mask, a.shift, Value}}, 0);
            break;
        case RegmapShape::RegRead:
            expectCall(a, 0, rv, {{primitive(a, "RegRead"), a.address, 0, 0, 0}}, rv);
            break;
        case RegmapShape::RegWrite:
            expectCall(a, 0, rv, {{primitive(a, "RegWrite"), a.address, 0, 0, Value}}, 0);
            break;
        case RegmapShape::IndexedFieldGet:
            for (uint32_t i : FamilyIndexes) {
                expectCall(a, i, rv, {{primitive(a, "BitRead"), familyAddress(a, i), a.mask, a.shift, 0}}, field);
            }
            break;
        case RegmapShape::IndexedFieldSet:
            for (uint32_t i : FamilyIndexes) {
                expectCall(a, i, rv, {{primitive(a, "BitWrite"), familyAddress(a, i), a.mask, a.shift, Value}}, 0);
            }
            break;
        case RegmapShape::IndexedRegRead:
            for (uint32_t i : FamilyIndexes) {
                expectCall(a, i, rv, {{primitive(a, "RegRead"), familyAddress(a, i), 0, 0, 0}}, rv);
            }
            break;
        case RegmapShape::IndexedRegWrite:
            for (uint32_t i : FamilyIndexes) {
                expectCall(a, i, rv, {{primitive(a, "RegWrite"), familyAddress(a, i), 0, 0, Value}}, 0);
            }
            break;
        case RegmapShape::BitArrayGet: {
            // Index 0, the last bit of the field, the first past it, and the wrap at 32 and beyond.
            const uint32_t width = static_cast<uint32_t>(std::popcount(a.mask));
            // Bits are counted from the field's shift and wrap modulo 32, computed in 64 bits so
            // shift + 0xFFFFFFFF cannot overflow. The expected mask is that one bit ANDed with the
            // accessor's mask. With mask 0xF0 and shift 4, index 4 reaches bit 8 and gives mask 0
            // and result 0, index 32 wraps back to bit 4 and gives mask 0x10, and index 0xFFFFFFFF
            // lands on bit 3, outside the field.
            for (uint32_t i : {0u, 1u, width - 1, width, 31u, 32u, 33u, 32u + width, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                const auto bit = static_cast<uint32_t>((uint64_t{a.shift} + i) % 32);
                const uint32_t mask = (1u << bit) & a.mask;
                expectCall(a, i, rv, {{primitive(a, "BitRead"), a.address, mask, bit, 0}}, (rv & mask) >> bit);
            }
            break;
        }
        case RegmapShape::FieldArrayGet:
        case RegmapShape::FieldArraySet: {
            const bool get = a.shape == RegmapShape::FieldArrayGet;
            // Element i of a field array must read or write entries[i], with that entry's own
            // address, mask and shift.
            for (uint32_t i = 0; i < a.entryCount; ++i) {
                const RegmapArrayEntry& e = a.entries[i];
                if (get) {
                    expectCall(a, i, rv, {{primitive(a, "BitRead"), e.address, e.mask, e.shift, 0}},
                               (rv & e.mask) >> e.shift);
                } else {
                    expectCall(a, i, rv, {{primitive(a, "BitWrite"), e.address, e.mask, e.shift, Value}}, 0);
                }
            }
            // Past the end no field is selected: no register access at all, and a getter yields 0.
            for (uint32_t i : {a.entryCount, a.entryCount + 1, 0x80000000u, 0xFFFFFFFFu}) {
                expectCall(a, i, rv, {}, 0);
            }
            break;
        }
        }
    }
}

// RegRead and RegWrite count as neither getters nor setters; they fall under isWholeRead and
// isWholeWrite.
bool isGetter(RegmapShape s)
{
    return s == RegmapShape::FieldGet || s == RegmapShape::IndexedFieldGet || s == RegmapShape::BitArrayGet ||
           s == RegmapShape::FieldArrayGet;
}
bool isSetter(RegmapShape s)
{
    return s == RegmapShape::FieldSet || s == RegmapShape::IndexedFieldSet || s == RegmapShape::FieldArraySet;
}
bool isWholeRead(RegmapShape s) { return s == RegmapShape::RegRead || s == RegmapShape::IndexedRegRead; }
bool isWholeWrite(RegmapShape s) { return s == RegmapShape::RegWrite || s == RegmapShape::IndexedRegWrite; }
bool isIndexed(RegmapShape s)
{
    return s == RegmapShape::IndexedFieldGet || s == RegmapShape::IndexedFieldSet ||
           s == RegmapShape::IndexedRegRead || s == RegmapShape::IndexedRegWrite;
}

// The size check comes first, so compare is never handed a start position that would wrap below
// zero in size_t.
bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A single run of ones shifted down to bit 0 becomes 2^k - 1, so adding 1 gives a power of two:
// 0x0FF0 becomes 0xFF and then 0x100, while 0x0F0F gives 0x0F10. The sum is 64-bit, so 0xFFFFFFFF
// gives 2^32 rather than 0. Mask 0 is refused before countr_zero, which would return 32 for it.
bool contiguous(uint32_t mask) { return mask != 0 && std::has_single_bit((mask >> std::countr_zero(mask)) + 1ull); }

namespace {

// Only uppercase hex digits extend the address run, so a lowercase letter ends it.
bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// A fallback name, <prefix>Reg<HEX>[Bits<hi>_<lo>]<Get|Set|Read|Write>, spells the register
// address of index 0 and, for a field, its bits.
bool checkFallbackName(const RegmapAccessor& a)
{
    const std::string name = a.name;
    // Every "Reg" in the name is tried in turn, not just the first.
    for (size_t at = name.find("Reg"); at != std::string::npos; at = name.find("Reg", at + 1)) {
        size_t longest = at + 3;
        while (longest < name.size() && isUpperHex(name[longest])) {
            ++longest;
        }
        // The B of "Bits" is a hex digit too: try the longest run of digits first.
        for (size_t end = longest; end >= at + 7; --end) {
            std::string rest = name.substr(end);
            int hi = -1;
            int lo = -1;
            int used = 0;
            if (rest.rfind("Bits", 0) == 0) {
                // sscanf must fill both hi and lo. %n, which the return value does not count,
                // tells how far the match reached, so the suffix check sees only what follows the
                // bits.
                if (std::sscanf(rest.c_str(), "Bits%d_%d%n", &hi, &lo, &used) != 2) {
                    continue;
                }
                rest = rest.substr(static_cast<size_t>(used));
            }
            if (rest != "Get" && rest != "Set" && rest != "Read" && rest != "Write") {
                continue;
            }
            // The digits between Reg and end must spell, in hex, the address of index 0.
            EXPECT_EQ(std::stoul(name.substr(at + 3, end - at - 3), nullptr, 16), a.address) << name;
            // A name without bits must belong to a whole-register accessor, and it is not counted
            // as a field's fallback name.
            if (hi < 0) {
                EXPECT_TRUE(isWholeRead(a.shape) || isWholeWrite(a.shape)) << name;
                return false;
            }
            const uint32_t mask = a.entryCount != 0 ? a.entries[0].mask : a.mask;
            // hi is the top set bit and lo the lowest, so mask 0x00F0 must be spelled Bits7_4.
            // Field arrays are checked against their first entry's mask.
            EXPECT_EQ(static_cast<uint32_t>(hi), 31u - static_cast<uint32_t>(std::countl_zero(mask))) << name;
            EXPECT_EQ(static_cast<uint32_t>(lo), static_cast<uint32_t>(std::countr_zero(mask))) << name;
            return true;
        }
    }
    // No Reg, hex and suffix pattern was found anywhere, so the name is not a fallback name and
    // nothing was checked.
    return false;
}

bool isWriting(RegmapShape s) { return isSetter(s) || isWholeWrite(s); }

std::string stem(const std::string& name)
{
    // The first matching suffix is removed; a name with none comes back whole.
    for (const char* suffix : {"Get", "Set", "Read", "Write"}) {
        if (endsWith(name, suffix)) {
            return name.substr(0, name.size() - std::strlen(suffix));
        }
    }
    return name;
}

