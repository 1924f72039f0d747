// PhySelector: with bit 31 set, the adapter is in bits 30-16 and the PHY in bits 15-0; with bit 31
// clear, the whole value is a PHY on the default adapter.
#pragma once

#include <cstdint>

constexpr bool selectorNamesAdapter(uint32_t selector)
{
    return (selector & 0x80000000u) != 0;
}

constexpr uint32_t selectorAdapter(uint32_t selector)
{
    return (selector >> 16) & 0x7FFFu;
}

constexpr uint32_t selectorPhy(uint32_t selector)
{
    return selector & 0xFFFFu;
}
