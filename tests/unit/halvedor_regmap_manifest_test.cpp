// Every accessor of halvedor's own register rows, driven from its manifest record against the
// recording fake of the primitives, and the set's shape checked from the rules: the sizes counted
// from the rows by hand, fallback names throughout, and the emission order of a set whose rows say
// which accessors they have (a setter may stand alone, a register may be only read or only written).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "fake_primitives.h"
#include "regmap_checks.h"
#include "regmap_manifest.h"

namespace halvedorMap {
RegmapManifest regmapManifest();
}

namespace {

struct BlockSize {
    const char* name;
    uint32_t registers;   // an array counts once
    uint32_t accessors;
};

// Counted from the rows: per register (or array) its access letters, times the registers a row stands for.
constexpr BlockSize Blocks[] = {
    {"glb", 123, 741}, {"pci", 91, 159}, {"mac", 163, 1092}, {"rx", 35, 128}, {"tx", 23, 93}, {"msmB", 1, 2},
};
constexpr uint32_t TotalAccessors = 2215;

TEST(HalvedorRegmap, BlocksAndSizes)
{
    const RegmapManifest manifest = halvedorMap::regmapManifest();
    ASSERT_EQ(manifest.count, std::size(Blocks));
    uint32_t total = 0;
    for (uint32_t i = 0; i < manifest.count; ++i) {
        const RegmapBlock& b = *manifest.blocks[i];
        EXPECT_STREQ(b.name, Blocks[i].name);
        EXPECT_EQ(b.registers, Blocks[i].registers) << b.name;
        EXPECT_EQ(b.count, Blocks[i].accessors) << b.name;
        EXPECT_EQ(b.style, 'W') << b.name;
        total += b.count;
    }
    EXPECT_EQ(total, TotalAccessors);
    EXPECT_EQ(manifest.total, TotalAccessors);
}

TEST(HalvedorRegmap, EveryAccessorMakesItsOnePrimitiveCall)
{
    const RegmapManifest manifest = halvedorMap::regmapManifest();
    for (uint32_t i = 0; i < manifest.count; ++i) {
        const RegmapBlock& b = *manifest.blocks[i];
        for (uint32_t k = 0; k < b.count && !HasFailure(); ++k) {
            checkBehaviour(b.accessors[k]);
        }
    }
}

TEST(HalvedorRegmap, FallbackNamesAndPrimitiveFamilies)
{
    const RegmapManifest manifest = halvedorMap::regmapManifest();
    std::set<std::string> names;
    for (uint32_t i = 0; i < manifest.count; ++i) {
        const RegmapBlock& b = *manifest.blocks[i];
        for (uint32_t k = 0; k < b.count; ++k) {
            const RegmapAccessor& a = b.accessors[k];
            const std::string name = a.name;
            EXPECT_TRUE(names.insert(name).second) << name;
            EXPECT_EQ(name.rfind(std::string(b.name) + "Reg", 0), 0u) << name;
            // Every field is known by position; whole registers are read and written.
            EXPECT_EQ(checkFallbackName(a), !a.registerList) << name;
            EXPECT_EQ(a.family, std::strcmp(b.name, "msmB") == 0 ? RegmapFamily::Msm : RegmapFamily::Mac) << name;
            EXPECT_FALSE(a.indexFirst) << name;
            EXPECT_EQ(a.entryCount, 0u) << name;
            if (isGetter(a.shape) || isSetter(a.shape)) {
                EXPECT_TRUE(contiguous(a.mask)) << name;
                EXPECT_NE(a.mask, 0xFFFFFFFFu) << name;
            }
        }
    }
}

// Field list: registers ascending, the fields of one register from the top bit down, a setter
// directly before the getter of its field where the field has both. Register list after it,
// registers ascending, a write before the read of the same register.
TEST(HalvedorRegmap, EmissionOrder)
{
    const RegmapManifest manifest = halvedorMap::regmapManifest();
    for (uint32_t i = 0; i < manifest.count; ++i) {
        const RegmapBlock& b = *manifest.blocks[i];
        uint32_t k = 0;
        const RegmapAccessor* previous = nullptr;
        for (; k < b.count && !b.accessors[k].registerList; ++k) {
            const RegmapAccessor& a = b.accessors[k];
            if (previous != nullptr) {
                EXPECT_GE(a.address, previous->address) << a.name << " after " << previous->name;
                if (a.address == previous->address) {
                    const bool sameField = a.mask == previous->mask;
                    EXPECT_TRUE(sameField ? isSetter(previous->shape) && isGetter(a.shape) : a.shift < previous->shift)
                        << a.name << " after " << previous->name;
                }
            }
            previous = &a;
        }
        EXPECT_EQ(k, b.fieldList) << b.name;
        previous = nullptr;
        for (; k < b.count; ++k) {
            const RegmapAccessor& a = b.accessors[k];
            EXPECT_TRUE(a.registerList && (isWholeRead(a.shape) || isWholeWrite(a.shape))) << a.name;
            if (previous != nullptr) {
                const bool pair = a.address == previous->address && isWholeWrite(previous->shape) && isWholeRead(a.shape);
                EXPECT_TRUE(pair || a.address > previous->address) << a.name << " after " << previous->name;
            }
            previous = &a;
        }
    }
}

}  // namespace
