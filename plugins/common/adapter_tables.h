// Bounded access to the per-adapter rows of the delegation and clause-22 tables.
//
// Adapter numbers reach the routes from HW_GetDefaultAdapter (which the back end sets without a
// check) and from callers, so every row is looked up through these functions: a number outside the
// tables is recorded as a failure and the caller gives up on the access.
#pragma once

#include <cstdint>

// The adapter has a row; otherwise records "Invalid adapter number N" (printed) and returns false.
bool adapterRowValid(uint32_t adapter);
// Delegation flag of a type (0 to 4) for a valid adapter row.
bool delegationSet(uint32_t adapter, uint32_t type);
// Clause-45-over-clause-22 flag of a valid adapter row.
bool clause22Set(uint32_t adapter);

// The delegation types.
constexpr uint32_t DelegateNecDecReads = 0;
constexpr uint32_t DelegatePagedWrites = 1;
constexpr uint32_t DelegatePagedReads = 2;
constexpr uint32_t DelegateTge = 3;
constexpr uint32_t DelegateSerdes = 4;
