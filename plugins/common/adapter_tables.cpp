// The per-adapter routing tables: which PHY accesses go to the PHY firmware's mailbox (delegation)
// and which adapters carry clause-45 accesses in clause-22 frames.
#include <cstdio>

#include "adapter_tables.h"
#include "brisklink_layer.h"
#include "layer_failure.h"

// One row per adapter, one flag per delegation type; a nonzero flag routes that kind of access to
// the PHY firmware's mailbox.
uint32_t delegationStatus[BRISKLINK_ADAPTER_ROWS][BRISKLINK_DELEGATION_TYPES];
// A nonzero entry makes the adapter carry clause-45 accesses in clause-22 frames.
uint32_t clause22Enable[BRISKLINK_ADAPTER_ROWS];

namespace {

// Returned by the HW_ setters and getters; HW_GetDelegationType shares its return value with flags
// that are only ever 0 or 1.
constexpr int BadArgument = 100;

// A run of register offsets: [first, last], repeated `repeats` times `stride` apart.
struct OffsetRun {
    uint16_t first;
    uint16_t last;
    uint16_t stride;
    uint16_t repeats;
};

// The MMD 0x1F registers that the PHY firmware serves for the NEC and DEC blocks. Each list is one
// set of offsets, repeated at 0x8000, 0x9000, 0xA000 and 0xB000.
constexpr OffsetRun NecOffsets[] = {
    {0x037, 0x039, 0, 1}, {0x045, 0x04A, 0, 1}, {0x06F, 0x06F, 0, 1}, {0x093, 0x095, 0, 1},
    {0x0F3, 0x0F5, 0, 1}, {0x1C0, 0x1C1, 0, 1}, {0x280, 0x284, 8, 12}, {0x803, 0x803, 0, 1},
    {0x807, 0x807, 0, 1}, {0x812, 0x812, 0, 1}, {0x81C, 0x81C, 0, 1}, {0x82E, 0x839, 0, 1},
    {0x980, 0x980, 8, 12},
};
constexpr OffsetRun DecOffsets[] = {
    {0x035, 0x035, 0, 1}, {0x041, 0x042, 0, 1}, {0x06D, 0x06D, 0, 1}, {0x090, 0x090, 0, 1},
    {0x0F0, 0x0F2, 0, 1}, {0x1A0, 0x1A1, 0, 1}, {0x200, 0x204, 8, 16}, {0x800, 0x800, 0, 1},
    {0x805, 0x805, 0, 1}, {0x811, 0x811, 0, 1}, {0x81A, 0x81A, 0, 1}, {0x82A, 0x82D, 0, 1},
    {0x900, 0x900, 8, 16},
};

// Only MMD 0x1F and registers 0x8000 to 0xBFFF qualify; the low 12 bits are matched against the
// runs. For example, 0x9288 gives offset 0x288, which is the second repeat of the NEC run at
// 0x280.
template <size_t N>
bool onList(const OffsetRun (&runs)[N], uint32_t mmd, uint32_t reg)
{
    if (mmd != 0x1F || reg > 0xFFFF) {
        return false;
    }
    const uint32_t base = reg & 0xF000;
    if (base < 0x8000 || base > 0xB000) {
        return false;
    }
    const uint32_t offset = reg & 0x0FFF;
    for (const OffsetRun& run : runs) {
        for (uint32_t k = 0; k < run.repeats; ++k) {
            const uint32_t first = run.first + run.stride * k;
            if (offset >= first && offset <= first + (run.last - run.first)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Unlike delegationSet and clause22Set, an out-of-range adapter is recorded here as a failure.
bool adapterRowValid(uint32_t adapter)
{
    if (adapter < BRISKLINK_ADAPTER_ROWS) {
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Invalid adapter number %u", adapter);
    layerRecordFailure(text, true);
    return false;
}

// Out-of-range adapters or types simply read as not set, and no failure is recorded.
bool delegationSet(uint32_t adapter, uint32_t type)
{
    return adapter < BRISKLINK_ADAPTER_ROWS && type < BRISKLINK_DELEGATION_TYPES &&
           delegationStatus[adapter][type] != 0;
}

bool clause22Set(uint32_t adapter)
{
    return adapter < BRISKLINK_ADAPTER_ROWS && clause22Enable[adapter] != 0;
}

// Every delegation type starts enabled for every adapter.
void HW_InitializeDelegations(void)
{
    for (auto& row : delegationStatus) {
        for (uint32_t& flag : row) {
            flag = 1;
        }
    }
}

// Checks run in order: adapter (printed), state (printed), then type (silent). On any error the
// table is left unchanged.
int HW_SetDelegationType(uint32_t type, uint32_t adapter, uint32_t state)
{
    if (adapter >= BRISKLINK_ADAPTER_ROWS) {
        std::printf("Invalid adapter number %d\n", static_cast<int>(adapter));
        return BadArgument;
    }
    if (state > 1) {
        std::printf("Invalid state %d\n", static_cast<int>(state));
        return BadArgument;
    }
    if (type >= BRISKLINK_DELEGATION_TYPES) {
        return BadArgument;
    }
    delegationStatus[adapter][type] = state;
    return 0;
}

int HW_GetDelegationType(uint32_t type, uint32_t adapter)
{
    if (adapter >= BRISKLINK_ADAPTER_ROWS) {
        std::printf("Invalid adapter number %d\n", static_cast<int>(adapter));
        return BadArgument;
    }
    if (type >= BRISKLINK_DELEGATION_TYPES) {
        return BadArgument;
    }
    return static_cast<int>(delegationStatus[adapter][type]);
}

int isNECRegister(uint32_t mmd, uint32_t reg)
{
    return onList(NecOffsets, mmd, reg) ? 1 : 0;
}

int isDECRegister(uint32_t mmd, uint32_t reg)
{
    return onList(DecOffsets, mmd, reg) ? 1 : 0;
}

// Delegates NEC and DEC registers when type 0 is on, and any MMD 0x1C register when type 2 is on.
// An invalid adapter gives 0 after the failure is recorded.
int shouldDelegateRead(uint32_t adapter, uint32_t mmd, uint32_t reg)
{
    if (!adapterRowValid(adapter)) {
        return 0;
    }
    const bool necDec = delegationSet(adapter, DelegateNecDecReads) &&
                        (isNECRegister(mmd, reg) != 0 || isDECRegister(mmd, reg) != 0);
    const bool paged = delegationSet(adapter, DelegatePagedReads) && mmd == 0x1C;
    return (necDec || paged) ? 1 : 0;
}

// Only MMD 0x1C writes are delegated, so the register number plays no part.
int shouldDelegateWrite(uint32_t adapter, uint32_t mmd, uint32_t reg)
{
    (void)reg;
    if (!adapterRowValid(adapter)) {
        return 0;
    }
    return (delegationSet(adapter, DelegatePagedWrites) && mmd == 0x1C) ? 1 : 0;
}

// Clause-45-over-clause-22 starts off for every adapter.
void HW_InitializeClause22(void)
{
    for (uint32_t& flag : clause22Enable) {
        flag = 0;
    }
}

// An invalid adapter reads as 0 and is recorded as a failure.
uint32_t HW_GetClause45OverClause22State(uint32_t adapter)
{
    return adapterRowValid(adapter) ? clause22Enable[adapter] : 0;
}
