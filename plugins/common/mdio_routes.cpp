// The routes of a clause-45 access by PhySelector once the adapter is known to speak clause 45:
// delegation to the PHY firmware, then the route of the MMD (PHY memory window, TGE/GFE indirect
// registers, SERDES bridge, paged register file, or a plain access with its trace row).
#include <cstdio>

#include "adapter_tables.h"
#include "brisklink_layer.h"
#include "layer_failure.h"
#include "mdio_routes.h"

namespace {

constexpr uint32_t MmdPhyMemory = 0x0A;
constexpr uint32_t MmdTge = 0x0B;
constexpr uint32_t MmdSerdes = 0x1B;
constexpr uint32_t MmdPaged = 0x1C;
constexpr uint32_t MmdVendor = 0x1E;
constexpr uint32_t MmdPage = 0x04;

// PHY memory window (MMD 0x1E): command and status, byte address, data halves of the 32-bit word.
constexpr uint32_t MemCommand = 0x0200;
constexpr uint32_t MemAddressHigh = 0x0202;
constexpr uint32_t MemAddressLow = 0x0203;
constexpr uint32_t MemDataHigh = 0x0204;
constexpr uint32_t MemDataLow = 0x0205;
constexpr uint32_t MemRead = 0x8000;
constexpr uint32_t MemWrite = 0xC000;
constexpr uint32_t MemBusy = 0x0100;
constexpr int MemBusyReads = 41;
// PHY memory byte address of 16-bit word 0 of MMD 0x0A.
constexpr uint32_t MemWordBase = 0x3FFE0480;

// Paged register file of MMD 0x1C, seen through MMD 4.
constexpr uint32_t PageSelect = 0xC180;
constexpr uint32_t PageWindow = 0xC200;
constexpr uint32_t PageTableSelector = 0xC20B;
constexpr uint32_t PageTableLow = 0xC2EF;
constexpr uint32_t PageTableHigh = 0xC2FF;
constexpr uint32_t PagedRegisterLimit = 0x600;

// One access of the PHY memory and paged paths: a back-end access followed by its trace row.
uint32_t tracedRead(uint32_t adapter, uint32_t selector, uint32_t mmd, uint32_t reg)
{
    const uint32_t value = KV_API_MDIO_Read_Abstracted(selector, mmd, reg);
    HW_Logging_MDIORead(adapter, selector, mmd, reg, value);
    return value;
}

void tracedWrite(uint32_t adapter, uint32_t selector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    KV_API_MDIO_Write_Abstracted(selector, mmd, reg, value);
    HW_Logging_MDIOWrite(adapter, selector, mmd, reg, value);
}

void memoryAddress(uint32_t adapter, uint32_t selector, uint32_t address)
{
    tracedWrite(adapter, selector, MmdVendor, MemAddressHigh, address >> 16);
    tracedWrite(adapter, selector, MmdVendor, MemAddressLow, address & 0xFFFF);
}

// Loads the 32-bit word that holds 16-bit word n into the window's data registers. A window that
// stays busy is a failure, recorded without a text of its own: nothing read from it may pass for the
// word.
bool memoryLoad(uint32_t adapter, uint32_t selector, uint32_t address)
{
    memoryAddress(adapter, selector, address);
    tracedWrite(adapter, selector, MmdVendor, MemCommand, MemRead);
    for (int reads = 1;; ++reads) {
        if ((tracedRead(adapter, selector, MmdVendor, MemCommand) & MemBusy) == 0) {
            return true;
        }
        if (reads == MemBusyReads) {
            break;
        }
    }
    char text[80];
    std::snprintf(text, sizeof text, "PHY memory window stayed busy at address 0x%08X", address);
    layerRecordFailure(text, false);
    return false;
}

uint32_t memoryRead(uint32_t adapter, uint32_t selector, uint32_t n)
{
    if (!memoryLoad(adapter, selector, MemWordBase + 2 * n)) {
        return 0;
    }
    return tracedRead(adapter, selector, MmdVendor, (n & 1) != 0 ? MemDataHigh : MemDataLow);
}

// A read-modify-write of one 16-bit half of the word.
void memoryWrite(uint32_t adapter, uint32_t selector, uint32_t n, uint32_t value)
{
    const uint32_t address = MemWordBase + 2 * n;
    if (!memoryLoad(adapter, selector, address)) {
        return;
    }
    memoryAddress(adapter, selector, address);
    tracedWrite(adapter, selector, MmdVendor, (n & 1) != 0 ? MemDataHigh : MemDataLow, value);
    tracedWrite(adapter, selector, MmdVendor, MemCommand, MemWrite);
}

void selectPage(uint32_t adapter, uint32_t selector, uint32_t reg)
{
    const uint32_t page = (tracedRead(adapter, selector, MmdPage, PageSelect) & 0xFFF8) | (reg >> 8);
    tracedWrite(adapter, selector, MmdPage, PageSelect, page);
}

uint32_t reverse8(uint32_t value)
{
    uint32_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        reversed |= ((value >> bit) & 1) << (7 - bit);
    }
    return reversed;
}

uint32_t pagedRead(uint32_t adapter, uint32_t selector, uint32_t reg)
{
    if ((reg & 0x8000) != 0) {
        // Table form: page in bits 11:8, index in bits 7:0, read through the selector register.
        const uint32_t page = (reg >> 8) & 0xF;
        const uint32_t index = reg & 0xFF;
        if (page > 4 || index > 25) {
            return 0;
        }
        tracedWrite(adapter, selector, MmdPage, PageSelect, tracedRead(adapter, selector, MmdPage, PageSelect) & 0xFFF8);
        tracedWrite(adapter, selector, MmdPage, PageTableSelector, reverse8(((page << 5) | index) & 0xFF));
        const uint32_t low = tracedRead(adapter, selector, MmdPage, PageTableLow);
        const uint32_t high = tracedRead(adapter, selector, MmdPage, PageTableHigh);
        return low | ((high & 0xF) << 8);
    }
    if (reg >= PagedRegisterLimit) {
        return 0;
    }
    selectPage(adapter, selector, reg);
    return tracedRead(adapter, selector, MmdPage, PageWindow | (reg & 0xFF));
}

void pagedWrite(uint32_t adapter, uint32_t selector, uint32_t reg, uint32_t value)
{
    if (reg >= PagedRegisterLimit) {
        return;
    }
    selectPage(adapter, selector, reg);
    tracedWrite(adapter, selector, MmdPage, PageWindow | (reg & 0xFF), value);
}

}  // namespace

uint32_t indirectMmdRead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    if (delegationSet(adapter, mmd == MmdTge ? DelegateTge : DelegateSerdes)) {
        return readRegisterViaPifMailbox(adapter, phy, mmd, reg);
    }
    return mmd == MmdTge ? tgeIndirectRegisterRead(adapter, phy, reg) : synSdControlRegRead(adapter, phy, reg);
}

void indirectMmdWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (delegationSet(adapter, mmd == MmdTge ? DelegateTge : DelegateSerdes)) {
        writeRegisterViaPifMailbox(adapter, phy, mmd, reg, value);
    } else if (mmd == MmdTge) {
        tgeIndirectRegisterWrite(adapter, phy, reg, value);
    } else {
        synSdControlRegWrite(adapter, phy, reg, value);
    }
}

uint32_t routedMdioRead(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg)
{
    if (shouldDelegateRead(adapter, mmd, reg) != 0) {
        return readRegisterViaPifMailbox(adapter, phySelector, mmd, reg);
    }
    switch (mmd) {
    case MmdPhyMemory:
        return memoryRead(adapter, phySelector, reg);
    case MmdTge:
    case MmdSerdes:
        return indirectMmdRead(adapter, phySelector, mmd, reg);
    case MmdPaged:
        return pagedRead(adapter, phySelector, reg);
    default:
        return tracedRead(adapter, phySelector, mmd, reg);
    }
}

void routedMdioWrite(uint32_t adapter, uint32_t phySelector, uint32_t mmd, uint32_t reg, uint32_t value)
{
    if (shouldDelegateWrite(adapter, mmd, reg) != 0) {
        writeRegisterViaPifMailbox(adapter, phySelector, mmd, reg, value);
        return;
    }
    switch (mmd) {
    case MmdPhyMemory:
        memoryWrite(adapter, phySelector, reg, value);
        break;
    case MmdTge:
    case MmdSerdes:
        indirectMmdWrite(adapter, phySelector, mmd, reg, value);
        break;
    case MmdPaged:
        pagedWrite(adapter, phySelector, reg, value);
        break;
    default:
        tracedWrite(adapter, phySelector, mmd, reg, value);
        break;
    }
}
