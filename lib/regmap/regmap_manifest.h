// The manifest of the generated register map: one record per accessor, with the primitive it must
// call and the constants it must pass, so that a test can drive every accessor from one table.
// Only tests link the manifest; the library itself never takes an accessor by address.
#pragma once

#include <cstdint>

#include "kv/device.h"

enum class RegmapShape : uint8_t {
    FieldGet,           // (handle) -> xBitRead(R, M, S)
    FieldSet,           // (handle, value) -> xBitWrite(R, M, S, value)
    RegRead,            // (handle) -> xRegRead(R); also a field of all 32 bits
    RegWrite,           // (handle, value) -> xRegWrite(R, value)
    IndexedFieldGet,    // (handle, index) -> xBitRead(B + D*index, M, S)
    IndexedFieldSet,    // (handle, value, index), or (handle, lane, value) when indexFirst
    IndexedRegRead,     // (handle, index) -> xRegRead(B + D*index)
    IndexedRegWrite,    // (handle, value, index), or (handle, lane, value) when indexFirst
    BitArrayGet,        // (handle, index) -> xBitRead(R, (1 << b) & M, b), b = (S + index) mod 32
    FieldArrayGet,      // (handle, index) -> xBitRead of entry index; 0 and no access past the end
    FieldArraySet,      // (handle, value, index) -> xBitWrite of entry index; nothing past the end
};

enum class RegmapFamily : uint8_t { Mac, Msm, NcsiMsm };

struct RegmapArrayEntry {
    uint32_t address;
    uint32_t mask;
    uint32_t shift;
};

// Accessors are stored under one pointer type and cast back to their shape's own type before a call.
using RegmapFunction = void (*)();

struct RegmapAccessor {
    const char* name;
    RegmapShape shape;
    RegmapFamily family;
    bool indexFirst;                    // the index (a SerDes lane) comes before the value
    bool registerList;                  // member of a style R block's register list
    uint32_t address;                   // the register, or index 0 of a family or field array
    uint32_t stride;                    // families only
    uint32_t mask;                      // field shapes; the whole field of a bit array
    uint32_t shift;                     // lowest bit of the field
    const RegmapArrayEntry* entries;    // field arrays only
    uint32_t entryCount;
    RegmapFunction function;
};

struct RegmapBlock {
    const char* name;
    char style;                         // 'R': field list, then register list; 'F': field list only;
                                        // 'W': field list, then the register list of the rows that ask
    uint32_t registers;                 // an indexed family counts once
    uint32_t fieldList;                 // accessors of the field list
    uint32_t registerList;              // accessors of the register list
    const RegmapAccessor* accessors;    // field list first, in emission order
    uint32_t count;
};

struct RegmapManifest {
    const RegmapBlock* const* blocks;
    uint32_t count;
    uint32_t total;                     // accessors of the whole set
};

// The manifest of the set emitted without a namespace (a set emitted into namespace ns defines
// ns::regmapManifest instead).
RegmapManifest regmapManifest();
