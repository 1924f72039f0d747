// The checks that the manifest tests of every register-map set share.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "fake_primitives.h"
#include "regmap_manifest.h"

void PrintTo(const PrimitiveCall& call, std::ostream* out);

// Calls the accessor in its own shape, with reads that return a few values and indexes at and far
// past a family's base (bit arrays up to and past the wrap at 32), and expects exactly the one
// primitive call its record names, and the field value back from a getter.
void checkBehaviour(const RegmapAccessor& a);

// A fallback name, <prefix>Reg<HEX>[Bits<hi>_<lo>]<Get|Set|Read|Write>, must spell the register
// address of index 0 and, for a field, its bits. True when the name is a field's fallback name.
bool checkFallbackName(const RegmapAccessor& a);

bool isGetter(RegmapShape s);
bool isSetter(RegmapShape s);
bool isWholeRead(RegmapShape s);
bool isWholeWrite(RegmapShape s);
bool isIndexed(RegmapShape s);
bool isWriting(RegmapShape s);
bool endsWith(const std::string& s, const char* suffix);
// A mask of one run of set bits.
bool contiguous(uint32_t mask);
// The name without its Get, Set, Read or Write.
std::string stem(const std::string& name);
