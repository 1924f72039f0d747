// The raw BAR access of the product: plain loads and stores into the BAR's mapping. Registers need
// not be aligned, so the accesses go through packed records (one instruction on x86 all the same);
// volatile keeps each one a single access that is neither merged, split nor left out.
#include "diag_internal.h"

namespace {

struct __attribute__((packed)) Word16 {
    uint16_t value;
};
struct __attribute__((packed)) Word32 {
    uint32_t value;
};
struct __attribute__((packed)) Word64 {
    uint64_t value;
};

volatile char* at(const BarMapping* bar, uint32_t address)
{
    return static_cast<volatile char*>(bar->mapped) + address;
}

}  // namespace

uint8_t barLoad8(const BarMapping* bar, uint32_t address)
{
    return static_cast<uint8_t>(*at(bar, address));
}

uint16_t barLoad16(const BarMapping* bar, uint32_t address)
{
    return reinterpret_cast<volatile Word16*>(at(bar, address))->value;
}

uint32_t barLoad32(const BarMapping* bar, uint32_t address)
{
    return reinterpret_cast<volatile Word32*>(at(bar, address))->value;
}

uint64_t barLoad64(const BarMapping* bar, uint32_t address)
{
    return reinterpret_cast<volatile Word64*>(at(bar, address))->value;
}

void barStore8(const BarMapping* bar, uint32_t address, uint8_t value)
{
    *at(bar, address) = static_cast<char>(value);
}

void barStore16(const BarMapping* bar, uint32_t address, uint16_t value)
{
    reinterpret_cast<volatile Word16*>(at(bar, address))->value = value;
}

void barStore32(const BarMapping* bar, uint32_t address, uint32_t value)
{
    reinterpret_cast<volatile Word32*>(at(bar, address))->value = value;
}

void barStore64(const BarMapping* bar, uint32_t address, uint64_t value)
{
    reinterpret_cast<volatile Word64*>(at(bar, address))->value = value;
}
