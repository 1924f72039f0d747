// Every generated register-map accessor, driven from its manifest record against the recording fake
// of the primitives: the primitive it calls, the address (for families at index 0, 1 and a large
// index), the mask, the shift and where the value and the index go. The checks of the map's shape
// (counts, names, order) are made here from the rules, not taken from the generator.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fake_primitives.h"
#include "regmap_checks.h"
#include "regmap_manifest.h"

namespace {

struct BlockCounts {
    const char* name;
    uint32_t registers;
    uint32_t fieldList;
    uint32_t registerList;
};

// The register map's stated sizes, per block, in emission order.
constexpr BlockCounts Blocks[] = {
    {"glb", 287, 1322, 574}, {"efuse", 138, 720, 276}, {"macif", 213, 1988, 426},
    {"msmA", 139, 246, 0},   {"msmB", 83, 211, 0},     {"ncsiMsm", 83, 211, 0},
    {"ncsi", 48, 187, 96},   {"pci", 193, 1454, 0},    {"pcie", 63, 242, 0},
    {"rx", 253, 1018, 506},  {"tx", 257, 819, 514},
};
constexpr uint32_t TotalAccessors = 10810;

void PrintTo(const BlockCounts& counts, std::ostream* out) { *out << counts.name; }

const RegmapBlock& block(const char* name)
{
    const RegmapManifest manifest = regmapManifest();
    for (uint32_t i = 0; i < manifest.count; ++i) {
        if (std::strcmp(manifest.blocks[i]->name, name) == 0) {
            return *manifest.blocks[i];
        }
    }
    ADD_FAILURE() << "no block " << name;
    static const RegmapBlock none{"", 'R', 0, 0, 0, nullptr, 0};
    return none;
}

// What a field record says about itself: mask in one run, shift at its lowest bit, and a field of
// all 32 bits never through the field primitives.
void checkRecord(const RegmapBlock& b, const RegmapAccessor& a)
{
    const std::string name = a.name;
    EXPECT_EQ(a.address % 4, 0u) << name;
    if (isGetter(a.shape) || isSetter(a.shape)) {
        if (a.shape == RegmapShape::FieldArrayGet || a.shape == RegmapShape::FieldArraySet) {
            ASSERT_GT(a.entryCount, 0u) << name;
            const uint32_t width = static_cast<uint32_t>(std::popcount(a.entries[0].mask));
            for (uint32_t i = 0; i < a.entryCount; ++i) {
                const RegmapArrayEntry& e = a.entries[i];
                EXPECT_TRUE(contiguous(e.mask)) << name << " entry " << i;
                EXPECT_EQ(e.shift, static_cast<uint32_t>(std::countr_zero(e.mask))) << name << " entry " << i;
                EXPECT_EQ(static_cast<uint32_t>(std::popcount(e.mask)), width) << name << " entry " << i;
                // Entries count register by register from the lowest field of the first register.
                if (i > 0) {
                    const RegmapArrayEntry& p = a.entries[i - 1];
                    EXPECT_TRUE(e.address == p.address + 4 || (e.address == p.address && e.shift > p.shift))
                        << name << " entry " << i;
                }
            }
            EXPECT_EQ(a.entries[0].address, a.address) << name;
        } else {
            EXPECT_TRUE(contiguous(a.mask)) << name;
            EXPECT_EQ(a.shift, static_cast<uint32_t>(std::countr_zero(a.mask))) << name;
            if (a.shape != RegmapShape::BitArrayGet) {
                EXPECT_NE(a.mask, 0xFFFFFFFFu) << name << ": a 32-bit field goes through the register primitives";
            }
        }
        EXPECT_TRUE(endsWith(name, isGetter(a.shape) ? "Get" : "Set")) << name;
        EXPECT_FALSE(a.registerList) << name;
    } else {
        EXPECT_EQ(a.mask, 0u) << name;
        // Whole-register members: Read/Write, except the field list of a style R block, where a field
        // of all 32 bits keeps Get and Set.
        const bool fieldNamed = b.style == 'R' && !a.registerList;
        EXPECT_TRUE(endsWith(name, isWholeRead(a.shape) ? (fieldNamed ? "Get" : "Read") : (fieldNamed ? "Set" : "Write")))
            << name;
    }
    EXPECT_EQ(a.stride != 0, isIndexed(a.shape)) << name;
    // Only the SerDes lane setters take the lane before the value, and only they have the 0x400 stride.
    const bool lane = std::strncmp(a.name, "pcieSerdes", 10) == 0;
    EXPECT_EQ(a.indexFirst, lane && (isSetter(a.shape) || isWholeWrite(a.shape))) << name;
    if (lane) {
        EXPECT_EQ(a.stride, 0x400u) << name;
    }
    if (a.family != RegmapFamily::Mac) {
        EXPECT_EQ(name.rfind(b.name, 0), 0u) << name << ": MSM accessors carry their map's prefix";
    }
}

uint32_t fallbackNames = 0;   // fallback-named field accessors checked so far

class RegmapBlockTest : public testing::TestWithParam<BlockCounts> {};

TEST_P(RegmapBlockTest, CountsAreTheStatedOnes)
{
    const RegmapBlock& b = block(GetParam().name);
    uint32_t fieldList = 0;
    uint32_t registerList = 0;
    for (uint32_t i = 0; i < b.count; ++i) {
        ++(b.accessors[i].registerList ? registerList : fieldList);
    }
    EXPECT_EQ(fieldList, GetParam().fieldList);
    EXPECT_EQ(registerList, GetParam().registerList);
    EXPECT_EQ(b.registers, GetParam().registers);
    if (b.style == 'R') {
        EXPECT_EQ(registerList, 2 * b.registers) << "a write and a read for every register";
    }
}

TEST_P(RegmapBlockTest, EveryAccessorMakesItsOnePrimitiveCall)
{
    const RegmapBlock& b = block(GetParam().name);
    ASSERT_GT(b.count, 0u);
    // Stop at the first accessor that fails: one wrong emission rule would report thousands.
    for (uint32_t i = 0; i < b.count && !HasFailure(); ++i) {
        checkBehaviour(b.accessors[i]);
    }
}

TEST_P(RegmapBlockTest, RecordsAndNamesFollowTheRules)
{
    const RegmapBlock& b = block(GetParam().name);
    fallbackNames = 0;
    for (uint32_t i = 0; i < b.count; ++i) {
        checkRecord(b, b.accessors[i]);
        if (checkFallbackName(b.accessors[i])) {
            ++fallbackNames;
        }
    }
    // Most fields of every block are known by position only.
    EXPECT_GT(fallbackNames, b.count / 4);
}

// Field list: registers ascending (a family at index 0, a field array at its first register), the
// fields of one register from the top bit down (the PCIe block from the bottom up), each setter
// directly before the getter of the same field. Register list, after it: a write, then a read, for
// each register ascending.
TEST_P(RegmapBlockTest, EmissionOrder)
{
    const RegmapBlock& b = block(GetParam().name);
    const bool lowestFirst = std::strcmp(b.name, "pcie") == 0;
    const RegmapAccessor* previous = nullptr;   // the getter of the field before
    uint32_t i = 0;
    for (; i < b.count && !b.accessors[i].registerList; ++i) {
        const RegmapAccessor* field = &b.accessors[i];
        if (isWriting(field->shape)) {
            ASSERT_LT(i + 1, b.count) << field->name << " has no getter";
            const RegmapAccessor& getter = b.accessors[++i];
            EXPECT_FALSE(isWriting(getter.shape) || getter.registerList) << field->name << " is followed by " << getter.name;
            // The getter of a field shares its stem; a bit-array getter over a whole register is
            // named as a field.
            EXPECT_TRUE(stem(getter.name) == stem(field->name) || getter.shape == RegmapShape::BitArrayGet)
                << field->name << " is followed by " << getter.name;
            EXPECT_EQ(getter.address, field->address) << getter.name;
            EXPECT_EQ(getter.stride, field->stride) << getter.name;
            EXPECT_EQ(getter.entryCount, field->entryCount) << getter.name;
            if (field->mask != 0) {
                EXPECT_EQ(getter.mask, field->mask) << getter.name;
            }
            field = &getter;
        }
        if (previous != nullptr) {
            EXPECT_GE(field->address, previous->address) << field->name << " after " << previous->name;
            const bool arrays = field->entryCount != 0 || previous->entryCount != 0;
            if (field->address == previous->address && !arrays && field->mask != 0 && previous->mask != 0) {
                EXPECT_EQ(field->shift > previous->shift, lowestFirst) << field->name << " after " << previous->name;
            }
        }
        previous = field;
    }
    uint32_t lastRegister = 0;
    for (; i < b.count; i += 2) {
        const RegmapAccessor& write = b.accessors[i];
        ASSERT_LT(i + 1, b.count) << write.name;
        const RegmapAccessor& read = b.accessors[i + 1];
        EXPECT_TRUE(write.registerList && read.registerList) << write.name << ": the register list comes last";
        EXPECT_TRUE(isWholeWrite(write.shape) && isWholeRead(read.shape)) << write.name << ", " << read.name;
        EXPECT_EQ(stem(write.name), stem(read.name));
        EXPECT_EQ(write.address, read.address) << read.name;
        EXPECT_EQ(write.stride, read.stride) << read.name;
        if (i > 0 && b.accessors[i - 1].registerList) {
            EXPECT_GT(write.address, lastRegister) << write.name;
        }
        lastRegister = write.address;
    }
}

TEST_P(RegmapBlockTest, RegisterListCoversEveryRegisterWithFields)
{
    const RegmapBlock& b = block(GetParam().name);
    if (b.style != 'R') {
        for (uint32_t i = 0; i < b.count; ++i) {
            EXPECT_FALSE(b.accessors[i].registerList) << b.accessors[i].name << ": style F has no register list";
        }
        return;
    }
    std::set<uint32_t> singles;
    std::vector<const RegmapAccessor*> families;
    for (uint32_t i = 0; i < b.count; ++i) {
        const RegmapAccessor& a = b.accessors[i];
        if (a.registerList) {
            if (a.stride == 0) {
                singles.insert(a.address);
            } else {
                families.push_back(&a);
            }
        }
    }
    const auto listed = [&](uint32_t address) {
        if (singles.count(address)) {
            return true;
        }
        for (const RegmapAccessor* f : families) {
            if (address >= f->address && (address - f->address) % f->stride == 0 && (address - f->address) / f->stride < 64) {
                return true;
            }
        }
        return false;
    };
    for (uint32_t i = 0; i < b.count; ++i) {
        const RegmapAccessor& a = b.accessors[i];
        for (uint32_t k = 0; k < a.entryCount; ++k) {
            EXPECT_TRUE(listed(a.entries[k].address)) << a.name << " entry " << k;
        }
        if (!a.registerList && a.entryCount == 0) {
            EXPECT_TRUE(a.stride == 0 ? singles.count(a.address) != 0 : listed(a.address)) << a.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, RegmapBlockTest, testing::ValuesIn(Blocks),
                         [](const testing::TestParamInfo<BlockCounts>& p) { return std::string(p.param.name); });

TEST(RegmapManifest, BlocksInOrderAndTheWholeCount)
{
    const RegmapManifest manifest = regmapManifest();
    ASSERT_EQ(manifest.count, std::size(Blocks));
    uint32_t total = 0;
    for (uint32_t i = 0; i < manifest.count; ++i) {
        EXPECT_STREQ(manifest.blocks[i]->name, Blocks[i].name);
        total += manifest.blocks[i]->count;
    }
    EXPECT_EQ(total, TotalAccessors);
    EXPECT_EQ(manifest.total, TotalAccessors);
}

TEST(RegmapManifest, NamesAreUnique)
{
    const RegmapManifest manifest = regmapManifest();
    std::set<std::string> names;
    for (uint32_t i = 0; i < manifest.count; ++i) {
        for (uint32_t k = 0; k < manifest.blocks[i]->count; ++k) {
            EXPECT_TRUE(names.insert(manifest.blocks[i]->accessors[k].name).second)
                << manifest.blocks[i]->accessors[k].name;
        }
    }
}

TEST(RegmapManifest, MsmMapsUseTheirWindows)
{
    for (const auto& [name, family] : {std::pair{"msmA", RegmapFamily::Msm}, std::pair{"msmB", RegmapFamily::Msm},
                                       std::pair{"ncsiMsm", RegmapFamily::NcsiMsm}, std::pair{"glb", RegmapFamily::Mac},
                                       std::pair{"ncsi", RegmapFamily::Mac}, std::pair{"pcie", RegmapFamily::Mac}}) {
        const RegmapBlock& b = block(name);
        for (uint32_t i = 0; i < b.count; ++i) {
            EXPECT_EQ(b.accessors[i].family, family) << b.accessors[i].name;
        }
    }
    // Map B exists twice with the same registers and shapes.
    const RegmapBlock& w1 = block("msmB");
    const RegmapBlock& w2 = block("ncsiMsm");
    ASSERT_EQ(w1.count, w2.count);
    for (uint32_t i = 0; i < w1.count; ++i) {
        EXPECT_EQ(w1.accessors[i].shape, w2.accessors[i].shape) << w2.accessors[i].name;
        EXPECT_EQ(w1.accessors[i].address, w2.accessors[i].address) << w2.accessors[i].name;
        EXPECT_EQ(w1.accessors[i].mask, w2.accessors[i].mask) << w2.accessors[i].name;
        EXPECT_EQ(std::string("ncsiMsm") + (w1.accessors[i].name + 4), w2.accessors[i].name);
    }
}

}  // namespace
