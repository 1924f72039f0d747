// PHY access routing: for each route, the exact back-end calls and trace rows, at the edges of the
// routing lists; the delegation and clause-22 tables; adapter numbers outside the tables.
#include <functional>

#include "plugin_layer_support.h"

namespace {

// HW_Read and HW_Write act on adapter 1, PHY 5; the KV_API_MDIO_ entries on default adapter 2 with
// selector 5 (bit 31 clear, so the back end's default-adapter forms).
constexpr uint32_t A = 1;
constexpr uint32_t P = 5;
constexpr uint32_t D = 2;
constexpr uint32_t S = 5;

// ---- Expected access sequences of the routes ----

std::vector<Access> pifRead(uint32_t a, uint32_t p, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // Expected mailbox read: clear status register C47F, put the register in C47C, then write the
    // MMD plus 0x100 to C47E as the read command. One status read follows, the fake's default
    // answer of 1 ending the wait, and then the value comes from data register C47D.
    return {{'W', a, p, 0x1E, 0xC47F, 0},        {'W', a, p, 0x1E, 0xC47C, reg}, {'W', a, p, 0x1E, 0xC47E, mmd | 0x100},
            {'R', a, p, 0x1E, 0xC47F, 1},        {'R', a, p, 0x1E, 0xC47D, value}};
}

std::vector<Access> pifWrite(uint32_t a, uint32_t p, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // The write sends the value to C47D before the command, the command carries 0x200 instead of
    // 0x100, and no data read follows the status read.
    return {{'W', a, p, 0x1E, 0xC47F, 0},         {'W', a, p, 0x1E, 0xC47C, reg},
            {'W', a, p, 0x1E, 0xC47D, value},     {'W', a, p, 0x1E, 0xC47E, mmd | 0x200},
            {'R', a, p, 0x1E, 0xC47F, 1}};
}

std::vector<Access> smiGet(uint32_t a, uint32_t p, uint32_t smi, uint32_t value)
{
    // SMI read: the SMI register number plus 0xC000 goes to 1D.C203, then the value is read from
    // 1D.C204.
    return {{'W', a, p, 0x1D, 0xC203, smi | 0xC000}, {'R', a, p, 0x1D, 0xC204, value}};
}

std::vector<Access> smiSet(uint32_t a, uint32_t p, uint32_t smi, uint32_t value)
{
    // SMI write: the value goes to 1D.C204 first, then the number plus 0x8000 goes to 1D.C203, so
    // the command register is written last.
    return {{'W', a, p, 0x1D, 0xC204, value}, {'W', a, p, 0x1D, 0xC203, smi | 0x8000}};
}

std::vector<Access> serdesRead(uint32_t a, uint32_t p, uint32_t address, uint32_t value, uint32_t status)
{
    // Bridge read: 0 to A10B, 1 to A110, the address to A108, then the value from A109 and the
    // status from A111, which is read after the value.
    return {{'W', a, p, 0x1E, 0xA10B, 0}, {'W', a, p, 0x1E, 0xA110, 1}, {'W', a, p, 0x1E, 0xA108, address},
            {'R', a, p, 0x1E, 0xA109, value}, {'R', a, p, 0x1E, 0xA111, status}};
}

std::vector<Access> serdesWrite(uint32_t a, uint32_t p, uint32_t address, uint32_t value, uint32_t status)
{
    // Bridge write: 1 to A110, the address to A104, the value to A105, then the status from A111.
    return {{'W', a, p, 0x1E, 0xA110, 1}, {'W', a, p, 0x1E, 0xA104, address}, {'W', a, p, 0x1E, 0xA105, value},
            {'R', a, p, 0x1E, 0xA111, status}};
}

// The PHY memory window's load of the word that holds 16-bit word n, `busy` reads showing bit 8.
std::vector<Access> memoryLoad(uint32_t n, int busy)
{
    // Word n lies 2n bytes above 0x3FFE0480. For n = 5 that is 0x3FFE048A, inside the 32-bit word
    // the fake stores at 0x3FFE0488.
    const uint32_t address = 0x3FFE0480 + 2 * n;
    // High half of the address to 0x0202, low half to 0x0203, then 0x8000 to 0x0200 starts the
    // load.
    std::vector<Access> accesses{{'w', D, S, 0x1E, 0x0202, address >> 16},
                                 {'w', D, S, 0x1E, 0x0203, address & 0xFFFF},
                                 {'w', D, S, 0x1E, 0x0200, 0x8000}};
    for (int i = 0; i < busy; ++i) {
        accesses.push_back({'r', D, S, 0x1E, 0x0200, 0x8100});
    }
    // 41 busy reads is the most the route will make. Below 41, one idle read (0x8000) ends the
    // wait. At 41 the route gives up and no idle read follows.
    if (busy < 41) {
        accesses.push_back({'r', D, S, 0x1E, 0x0200, 0x8000});
    }
    // Callers append the data read. An odd n reads 0x0204, the stored word's high half (0xAAAA of
    // 0xAAAA5555), and an even n reads 0x0205 (0x5555). A write re-sends the address, puts its
    // half in that same register and starts the store with 0xC000.
    return accesses;
}

// ---- The route table ----

struct RouteCase {
    const char* name;
    std::function<void()> setup;
    std::function<uint32_t()> call;  // writes give 0
    uint32_t result;
    // Every back-end access in order; the test derives from this one list both the expected calls
    // and the expected trace rows.
    std::vector<Access> accesses;
    const char* errors = "";   // standard error
    const char* failure = "";  // HW_Error afterwards, "" for none
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

FakePhy& hwPhy()
{
    // The fake PHY the HW_ routes reach, adapter A and PHY P. For an undelegated TGE register the
    // top four bits pick a block. Block 0 is SMI register reg & 0x1F, so 0x0FFF reads SMI 0x1F.
    // Blocks 1-3 are banks 0-2, reached by setting SMI 20 to 0x8000 | bank << 7 | reg & 0x7F and
    // reading SMI 21 (0x2005 gives 0x8085). A write puts the value in SMI 23 and uses 0x4000 in
    // place of 0x8000. Blocks 4-15 fail.
    return fakeInterface().phyAt(A, P);
}

FakePhy& kvPhy()
{
    // The fake PHY behind the KV routes: default adapter D, with selector S as the PHY. A paged
    // register 0x0PRR sets page P in the low three bits of 4.C180 (0x1238 with page 1 becomes
    // 0x1239) and then reaches 4.C200 + RR. Page 6 makes no access and no failure. With bit 15
    // set, the table form clears the page bits, writes an index to 4.C20B and joins 4.C2EF's low
    // byte with 4.C2FF's: 0xBC and 0x0A give 0xABC.
    return fakeInterface().phyAt(D, S);
}

void onlyDelegate(uint32_t adapter, std::initializer_list<uint32_t> types)
{
    // Clears every type flag on every adapter and then sets only the listed types on one adapter,
    // so no route can delegate by a leftover flag.
    for (auto& row : delegationStatus) {
        for (uint32_t& flag : row) {
            flag = 0;
        }
    }
    for (uint32_t type : types) {
        delegationStatus[adapter][type] = 1;
    }
}

void kvAdapter(std::initializer_list<uint32_t> types)
{
    // Also makes D the default adapter, since the KV entries' selectors have bit 31 clear.
    onlyDelegate(D, types);
    fakeInterface().setDefaultAdapter(D);
}

// Delegation types as the rows use them: 0 sends MMD 0x1F NEC and DEC registers through the PIF
// mailbox, 1 paged (0x1C) writes, 2 paged reads, 3 TGE (0x0B) accesses and 4 SERDES (0x1B)
// accesses. HW_Read and HW_Write look only at types 3 and 4, ignore clause 22, and make no access
// for MMDs 0x0A and 0x1C. Over clause 22 the KV routes write the MMD's low five bits to register
// 13, the register to 14 and 0x4000 plus the MMD to 13, then read or write 14. An MMD of 0x3E goes
// out as 0x1E.
const RouteCase routeCases[] = {
    // ---- HW_Read and HW_Write by MMD ----
    {"HwReadPhyMemoryMmdIsNotReachable", [] { onlyDelegate(A, {}); }, [] { return HW_Read(A, P, 0x0A, 5); }, 0, {}},
    {"HwReadPagedMmdIsNotReachable", [] { onlyDelegate(A, {0, 1, 2, 3, 4}); }, [] { return HW_Read(A, P, 0x1C, 5); },
     0, {}},
    {"HwWritePhyMemoryMmdDoesNothing", [] {}, [] { HW_Write(A, P, 0x0A, 5, 1); return 0u; }, 0, {}},
    {"HwWritePagedMmdDoesNothing", [] {}, [] { HW_Write(A, P, 0x1C, 5, 1); return 0u; }, 0, {}},
    {"HwReadNeighbourMmdsArePlain", [] { hwPhy().c45[{0x09, 5}] = 0x99; },
     [] { return HW_Read(A, P, 0x09, 5); }, 0x99, {{'R', A, P, 0x09, 5, 0x99}}},
    {"HwReadPlain", [] { hwPhy().c45[{1, 8}] = 0x1234; }, [] { return HW_Read(A, P, 1, 8); }, 0x1234,
     {{'R', A, P, 1, 8, 0x1234}}},
    {"HwWritePlain", [] {}, [] { HW_Write(A, P, 0x1D, 0xC47C, 0xBEEF); return 0u; }, 0,
     {{'W', A, P, 0x1D, 0xC47C, 0xBEEF}}},
    {"HwReadTgeDelegatedTakesThePifMailbox",
     [] { onlyDelegate(A, {3}); hwPhy().firmware[{0x0B, 0x1234}] = 0x4321; },
     [] { return HW_Read(A, P, 0x0B, 0x1234); }, 0x4321, pifRead(A, P, 0x0B, 0x1234, 0x4321)},
    {"HwReadPifPollsWhilePending",
     [] { onlyDelegate(A, {3}); hwPhy().pifStatus = {0, 0}; hwPhy().firmware[{0x0B, 7}] = 1; },
     [] { return HW_Read(A, P, 0x0B, 7); }, 1,
     join({{{'W', A, P, 0x1E, 0xC47F, 0}, {'W', A, P, 0x1E, 0xC47C, 7}, {'W', A, P, 0x1E, 0xC47E, 0x010B},
            {'R', A, P, 0x1E, 0xC47F, 0}, {'R', A, P, 0x1E, 0xC47F, 0}, {'R', A, P, 0x1E, 0xC47F, 1},
            {'R', A, P, 0x1E, 0xC47D, 1}}})},
    {"HwWriteTgeDelegatedTakesThePifMailbox", [] { onlyDelegate(A, {3}); },
     [] { HW_Write(A, P, 0x0B, 0x22, 0x3344); return 0u; }, 0, pifWrite(A, P, 0x0B, 0x22, 0x3344)},
    {"HwReadTgeBlock0IsAnSmiRegister", [] { onlyDelegate(A, {4}); hwPhy().smi[5] = 0x5A5A; },
     [] { return HW_Read(A, P, 0x0B, 0x0005); }, 0x5A5A, smiGet(A, P, 5, 0x5A5A)},
    {"HwReadTgeBlock0KeepsFiveBits", [] { onlyDelegate(A, {}); hwPhy().smi[0x1F] = 0x1F1F; },
     [] { return HW_Read(A, P, 0x0B, 0x0FFF); }, 0x1F1F, smiGet(A, P, 0x1F, 0x1F1F)},
    {"HwReadTgeBlock1IsBank0", [] { onlyDelegate(A, {}); hwPhy().gfeBank[0][5] = 0x0B05; },
     [] { return HW_Read(A, P, 0x0B, 0x1005); }, 0x0B05,
     join({smiSet(A, P, 20, 0x8005), smiGet(A, P, 21, 0x0B05)})},
    {"HwReadTgeBlock2IsBank1", [] { onlyDelegate(A, {}); hwPhy().gfeBank[1][5] = 0x1B05; },
     [] { return HW_Read(A, P, 0x0B, 0x2005); }, 0x1B05,
     join({smiSet(A, P, 20, 0x8085), smiGet(A, P, 21, 0x1B05)})},
    {"HwReadTgeBlock3IsBank2", [] { onlyDelegate(A, {}); hwPhy().gfeBank[2][0x7F] = 0x2B7F; },
     [] { return HW_Read(A, P, 0x0B, 0x3FFF); }, 0x2B7F,
     join({smiSet(A, P, 20, 0x817F), smiGet(A, P, 21, 0x2B7F)})},
    {"HwReadTgeBlock4IsUnsupported", [] { onlyDelegate(A, {}); }, [] { return HW_Read(A, P, 0x0B, 0x4005); }, 0, {},
     "Error: unsupported TGE register block ID: 4\n", "unsupported TGE register block ID: 4"},
    {"HwReadTgeBlock15IsUnsupported", [] { onlyDelegate(A, {}); }, [] { return HW_Read(A, P, 0x0B, 0xF000); }, 0, {},
     "Error: unsupported TGE register block ID: 15\n", "unsupported TGE register block ID: 15"},
    {"HwWriteTgeBlock0", [] { onlyDelegate(A, {}); }, [] { HW_Write(A, P, 0x0B, 0x0003, 0xAA); return 0u; }, 0,
     smiSet(A, P, 3, 0xAA)},
    {"HwWriteTgeBlock2", [] { onlyDelegate(A, {}); }, [] { HW_Write(A, P, 0x0B, 0x2005, 0xAA); return 0u; }, 0,
     join({smiSet(A, P, 23, 0xAA), smiSet(A, P, 20, 0x4085)})},
    {"HwWriteTgeBlock4DoesNothing", [] { onlyDelegate(A, {}); }, [] { HW_Write(A, P, 0x0B, 0x4005, 1); return 0u; },
     0, {}, "Error: unsupported TGE register block ID: 4\n", "unsupported TGE register block ID: 4"},
    {"HwReadSerdesDelegatedTakesThePifMailbox",
     [] { onlyDelegate(A, {4}); hwPhy().firmware[{0x1B, 0x42}] = 0x77; },
     [] { return HW_Read(A, P, 0x1B, 0x42); }, 0x77, pifRead(A, P, 0x1B, 0x42, 0x77)},
    {"HwReadSerdesBridge", [] { onlyDelegate(A, {3}); hwPhy().serdes[0x42] = 0x6666; },
     [] { return HW_Read(A, P, 0x1B, 0x42); }, 0x6666, serdesRead(A, P, 0x42, 0x6666, 0)},
    {"HwReadSerdesBridgeCodeWithoutBit12IsNoError",
     [] { onlyDelegate(A, {}); hwPhy().serdes[0x42] = 0x6666; hwPhy().serdesStatus = 0x0003; },
     [] { return HW_Read(A, P, 0x1B, 0x42); }, 0x6666, serdesRead(A, P, 0x42, 0x6666, 0x0003)},
    {"HwReadSerdesBridgeBit12WithoutCodeIsNoError",
     [] { onlyDelegate(A, {}); hwPhy().serdes[0x42] = 0x6666; hwPhy().serdesStatus = 0x1000; },
     [] { return HW_Read(A, P, 0x1B, 0x42); }, 0x6666, serdesRead(A, P, 0x42, 0x6666, 0x1000)},
    {"HwReadSerdesBridgeError",
     [] { onlyDelegate(A, {}); hwPhy().serdes[0x42] = 0x6666; hwPhy().serdesStatus = 0x1003; },
     [] { return HW_Read(A, P, 0x1B, 0x42); }, 0, serdesRead(A, P, 0x42, 0x6666, 0x1003),
     "Error: SERDES control register bridge error (code 0x3) reading address 0x42\n",
     "SERDES control register bridge error (code 0x3) reading address 0x42"},
    {"HwWriteSerdesBridge", [] { onlyDelegate(A, {}); },
     [] { HW_Write(A, P, 0x1B, 0x42, 0x1234); return 0u; }, 0, serdesWrite(A, P, 0x42, 0x1234, 0)},
    {"HwWriteSerdesBridgeError", [] { onlyDelegate(A, {}); hwPhy().serdesStatus = 0x100F; },
     [] { HW_Write(A, P, 0x1B, 0x42, 0x1234); return 0u; }, 0, serdesWrite(A, P, 0x42, 0x1234, 0x100F),
     "Error: SERDES control register bridge error (code 0xF) writing address 0x42\n",
     "SERDES control register bridge error (code 0xF) writing address 0x42"},
    {"HwReadIgnoresNecDecDelegationAndClause22",
     [] { onlyDelegate(A, {0, 1, 2}); clause22Enable[A] = 1; hwPhy().c45[{0x1F, 0x9037}] = 0x37; },
     [] { return HW_Read(A, P, 0x1F, 0x9037); }, 0x37, {{'R', A, P, 0x1F, 0x9037, 0x37}}},

    // ---- KV_API_MDIO_Read and KV_API_MDIO_Write ----
    {"KvReadPlain", [] { kvAdapter({}); kvPhy().c45[{1, 8}] = 0x1234; },
     [] { return KV_API_MDIO_Read(S, 1, 8); }, 0x1234, {{'r', D, S, 1, 8, 0x1234}}},
    {"KvWritePlain", [] { kvAdapter({}); }, [] { KV_API_MDIO_Write(S, 7, 0x3C, 0x55); return 0u; }, 0,
     {{'w', D, S, 7, 0x3C, 0x55}}},
    {"KvReadClause45OverClause22",
     [] { kvAdapter({0, 1, 2, 3, 4}); clause22Enable[D] = 1; kvPhy().c45[{3, 1}] = 0xC22C; },
     [] { return KV_API_MDIO_Read(S, 3, 1); }, 0xC22C,
     {{'c', D, S, 0, 13, 0x0003}, {'c', D, S, 0, 14, 0x0001}, {'c', D, S, 0, 13, 0x4003}, {'C', D, S, 0, 14, 0}}},
    {"KvReadClause22TreatsNoMmdSpecially", [] { kvAdapter({}); clause22Enable[D] = 1; },
     [] { return KV_API_MDIO_Read(S, 0x3E, 0x1C); }, 0,
     {{'c', D, S, 0, 13, 0x001E}, {'c', D, S, 0, 14, 0x001C}, {'c', D, S, 0, 13, 0x401E}, {'C', D, S, 0, 14, 0}}},
    {"KvWriteClause45OverClause22", [] { kvAdapter({}); clause22Enable[D] = 1; },
     [] { KV_API_MDIO_Write(S, 0x1C, 0x600, 0xABCD); return 0u; }, 0,
     {{'c', D, S, 0, 13, 0x001C}, {'c', D, S, 0, 14, 0x0600}, {'c', D, S, 0, 13, 0x401C}, {'c', D, S, 0, 14, 0xABCD}}},
    {"KvReadNecRegisterDelegated", [] { kvAdapter({0}); kvPhy().firmware[{0x1F, 0x9037}] = 0xEC; },
     [] { return KV_API_MDIO_Read(S, 0x1F, 0x9037); }, 0xEC, pifRead(D, S, 0x1F, 0x9037, 0xEC)},
    {"KvReadNecLastOfRange", [] { kvAdapter({0}); kvPhy().firmware[{0x1F, 0x8839}] = 0x39; },
     [] { return KV_API_MDIO_Read(S, 0x1F, 0x8839); }, 0x39, pifRead(D, S, 0x1F, 0x8839, 0x39)},
    {"KvReadJustPastNecRange", [] { kvAdapter({0}); kvPhy().c45[{0x1F, 0x883A}] = 0x3A; },
     [] { return KV_API_MDIO_Read(S, 0x1F, 0x883A); }, 0x3A, {{'r', D, S, 0x1F, 0x883A, 0x3A}}},
    {"KvReadDecRegisterDelegated", [] { kvAdapter({0}); kvPhy().firmware[{0x1F, 0xB978}] = 0xDE; },
     [] { return KV_API_MDIO_Read(S, 0x1F, 0xB978); }, 0xDE, pifRead(D, S, 0x1F, 0xB978, 0xDE)},
    {"KvReadNecRegisterWithoutDelegationIsPlain", [] { kvAdapter({1, 2, 3, 4}); },
     [] { return KV_API_MDIO_Read(S, 0x1F, 0x9037); }, 0, {{'r', D, S, 0x1F, 0x9037, 0}}},
    {"KvReadPagedDelegated", [] { kvAdapter({2}); kvPhy().firmware[{0x1C, 0x123}] = 0x1C1C; },
     [] { return KV_API_MDIO_Read(S, 0x1C, 0x123); }, 0x1C1C, pifRead(D, S, 0x1C, 0x123, 0x1C1C)},
    {"KvWritePagedDelegated", [] { kvAdapter({1}); },
     [] { KV_API_MDIO_Write(S, 0x1C, 0x123, 0x99); return 0u; }, 0, pifWrite(D, S, 0x1C, 0x123, 0x99)},
    {"KvReadTgeDelegated", [] { kvAdapter({3}); kvPhy().firmware[{0x0B, 0x10}] = 0xB0; },
     [] { return KV_API_MDIO_Read(S, 0x0B, 0x10); }, 0xB0, pifRead(D, S, 0x0B, 0x10, 0xB0)},
    {"KvReadTge", [] { kvAdapter({}); kvPhy().smi[5] = 0x55; }, [] { return KV_API_MDIO_Read(S, 0x0B, 5); }, 0x55,
     smiGet(D, S, 5, 0x55)},
    {"KvWriteSerdesDelegated", [] { kvAdapter({4}); },
     [] { KV_API_MDIO_Write(S, 0x1B, 0x42, 0x1); return 0u; }, 0, pifWrite(D, S, 0x1B, 0x42, 0x1)},
    {"KvReadSerdes", [] { kvAdapter({}); kvPhy().serdes[0x42] = 0x4242; },
     [] { return KV_API_MDIO_Read(S, 0x1B, 0x42); }, 0x4242, serdesRead(D, S, 0x42, 0x4242, 0)},
    {"KvReadPhyMemoryOddWord", [] { kvAdapter({}); kvPhy().memory[0x3FFE0488] = 0xAAAA5555; },
     [] { return KV_API_MDIO_Read(S, 0x0A, 5); }, 0xAAAA,
     join({memoryLoad(5, 0), {{'r', D, S, 0x1E, 0x0204, 0xAAAA}}})},
    {"KvReadPhyMemoryEvenWord", [] { kvAdapter({}); kvPhy().memory[0x3FFE0488] = 0xAAAA5555; },
     [] { return KV_API_MDIO_Read(S, 0x0A, 4); }, 0x5555,
     join({memoryLoad(4, 0), {{'r', D, S, 0x1E, 0x0205, 0x5555}}})},
    {"KvReadPhyMemoryBusyForty", [] { kvAdapter({}); kvPhy().memoryBusyReads = 40; kvPhy().memory[0x3FFE0480] = 7; },
     [] { return KV_API_MDIO_Read(S, 0x0A, 0); }, 7, join({memoryLoad(0, 40), {{'r', D, S, 0x1E, 0x0205, 7}}})},
    {"KvReadPhyMemoryBusyFortyOneFails",
     [] { kvAdapter({}); kvPhy().memoryBusyReads = 41; kvPhy().memory[0x3FFE0480] = 7; },
     [] { return KV_API_MDIO_Read(S, 0x0A, 0); }, 0, memoryLoad(0, 41),
     "", "PHY memory window stayed busy at address 0x3FFE0480"},
    {"KvWritePhyMemory", [] { kvAdapter({}); kvPhy().memory[0x3FFE0488] = 0xAAAA5555; },
     [] { KV_API_MDIO_Write(S, 0x0A, 5, 0x1234); return kvPhy().memory[0x3FFE0488]; }, 0x12345555,
     join({memoryLoad(5, 0),
           {{'w', D, S, 0x1E, 0x0202, 0x3FFE}, {'w', D, S, 0x1E, 0x0203, 0x048A}, {'w', D, S, 0x1E, 0x0204, 0x1234},
            {'w', D, S, 0x1E, 0x0200, 0xC000}}})},
    {"KvWritePhyMemoryBusyWritesNothing", [] { kvAdapter({}); kvPhy().memoryBusyReads = 50; },
     [] { KV_API_MDIO_Write(S, 0x0A, 4, 0x1234); return kvPhy().memory[0x3FFE0488]; }, 0, memoryLoad(4, 41),
     "", "PHY memory window stayed busy at address 0x3FFE0488"},
    {"KvReadPaged", [] { kvAdapter({}); kvPhy().c45[{4, 0xC180}] = 0x1238; kvPhy().pages[1][0x23] = 0x0123; },
     [] { return KV_API_MDIO_Read(S, 0x1C, 0x0123); }, 0x0123,
     {{'r', D, S, 4, 0xC180, 0x1238}, {'w', D, S, 4, 0xC180, 0x1239}, {'r', D, S, 4, 0xC223, 0x0123}}},
    {"KvReadPagedLastRegister", [] { kvAdapter({}); kvPhy().pages[5][0xFF] = 0x05FF; },
     [] { return KV_API_MDIO_Read(S, 0x1C, 0x05FF); }, 0x05FF,
     {{'r', D, S, 4, 0xC180, 0}, {'w', D, S, 4, 0xC180, 5}, {'r', D, S, 4, 0xC2FF, 0x05FF}}},
    {"KvReadPagedPastTheFile", [] { kvAdapter({}); }, [] { return KV_API_MDIO_Read(S, 0x1C, 0x0600); }, 0, {}},
    {"KvWritePaged", [] { kvAdapter({}); kvPhy().c45[{4, 0xC180}] = 0x00F0; },
     [] { KV_API_MDIO_Write(S, 0x1C, 0x0302, 0xAB); return kvPhy().pages[3][2]; }, 0xAB,
     {{'r', D, S, 4, 0xC180, 0x00F0}, {'w', D, S, 4, 0xC180, 0x00F3}, {'w', D, S, 4, 0xC202, 0xAB}}},
    {"KvWritePagedPastTheFile", [] { kvAdapter({}); }, [] { KV_API_MDIO_Write(S, 0x1C, 0x0600, 1); return 0u; }, 0,
     {}},
    {"KvReadPagedTable", [] { kvAdapter({}); kvPhy().c45[{4, 0xC180}] = 0x1233; kvPhy().pageTable[0xC2] = 0xABC; },
     [] { return KV_API_MDIO_Read(S, 0x1C, 0x8203); }, 0xABC,
     {{'r', D, S, 4, 0xC180, 0x1233}, {'w', D, S, 4, 0xC180, 0x1230}, {'w', D, S, 4, 0xC20B, 0x00C2},
      {'r', D, S, 4, 0xC2EF, 0xBC}, {'r', D, S, 4, 0xC2FF, 0x0A}}},
    {"KvReadPagedTableLastEntry", [] { kvAdapter({}); kvPhy().pageTable[0x99] = 0x123; },
     [] { return KV_API_MDIO_Read(S, 0x1C, 0x8419); }, 0x123,
     {{'r', D, S, 4, 0xC180, 0}, {'w', D, S, 4, 0xC180, 0}, {'w', D, S, 4, 0xC20B, 0x0099},
      {'r', D, S, 4, 0xC2EF, 0x23}, {'r', D, S, 4, 0xC2FF, 0x01}}},
    {"KvReadPagedTablePageFive", [] { kvAdapter({}); }, [] { return KV_API_MDIO_Read(S, 0x1C, 0x8503); }, 0, {}},
    {"KvReadPagedTableIndex26", [] { kvAdapter({}); }, [] { return KV_API_MDIO_Read(S, 0x1C, 0x801A); }, 0, {}},
};

class LayerRoute : public LayerTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(LayerRoute, MakesExactlyItsAccesses)
{
    const RouteCase& c = GetParam();
    // Setup runs before the calls are cleared and before tracing starts, so its own back-end
    // calls, such as setDefaultAdapter, appear in neither list.
    c.setup();
    fake().calls.clear();
    traceOn();
    uint32_t result = 0;
    const std::string errors = stderrOf([&] { result = c.call(); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(fake().calls, callsOf(c.accesses));
    EXPECT_EQ(rows(), rowsOf(c.accesses));
    EXPECT_EQ(errors, c.errors);
    // An empty failure text means the route must leave no failure recorded; otherwise both the
    // flag and its text are checked.
    if (*c.failure == '\0') {
        EXPECT_EQ(HW_Fail(), 0) << error();
    } else {
        EXPECT_EQ(HW_Fail(), 1);
        EXPECT_EQ(error(), c.failure);
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, LayerRoute, testing::ValuesIn(routeCases),
                         [](const testing::TestParamInfo<RouteCase>& item) { return item.param.name; });

// ---- The PIF mailbox's status outcomes ----

struct PifCase {
    const char* name;
    // Status answers given in order; once the script runs out, every read answers final.
    std::deque<uint16_t> script;
    uint16_t final;
    // Expected reads of status register C47F.
    size_t statusReads;
    // Whether the command counts as completed; when false, the failure text must be recorded.
    bool done;
    // What the outcome itself prints; the test adds the polling-limit warning and the give-up line
    // where they apply.
    const char* errors;
    const char* failure;
};

void PrintTo(const PifCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const PollWarning = "Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n";
const char* const GiveUp = "Error: PIF Mailbox retry limit exceeded, so giving up.\n";

std::deque<uint16_t> zeros(size_t count, uint16_t last)
{
    // count pending answers, followed by last.
    std::deque<uint16_t> script(count, 0);
    script.push_back(last);
    return script;
}

// Polling stops after the first read plus 5000 re-reads. 4999 zeros then 1 end on read 5000, 5000
// zeros then 1 end on read 5001, and with 5001 zeros the 1 is never read. Statuses 2 and 3 end at
// the first read.
const PifCase pifCases[] = {
    {"Done", {}, 1, 1, true, "", ""},
    {"DoneAfterPolling", {0, 0, 0}, 1, 4, true, "", ""},
    {"ErrorStatus", {}, 2, 1, false, "Warning: PIF Mailbox reported an error, retrying.\n"
                                     "Error: PIF Mailbox retry limit exceeded, so giving up.\n",
     "PIF Mailbox reported an error."},
    {"UnknownStatus", {}, 3, 1, false, GiveUp, "PIF Mailbox reported an unknown status 0x3."},
    {"StuckPending", {}, 0, 5001, false, "", "PIF Mailbox commandStatus polling limit exceeded."},
    {"DoneBeforeTheLimit", zeros(4999, 1), 1, 5000, true, "", ""},
    // The 5000th re-read ends the polling with the warning, but what it read still counts.
    {"DoneOnTheLastPoll", zeros(5000, 1), 1, 5001, true, "", ""},
    {"DoneJustTooLate", zeros(5001, 1), 1, 5001, false, "", "PIF Mailbox commandStatus polling limit exceeded."},
};

class LayerPifMailbox : public LayerTest, public testing::WithParamInterface<PifCase> {};

TEST_P(LayerPifMailbox, ReadGivesTheDataRegisterAndRecordsAFirmwareThatIsNotDone)
{
    const PifCase& c = GetParam();
    FakePhy& phy = fake().phyAt(A, P);
    phy.pifStatus = c.script;
    phy.pifFinalStatus = c.final;
    phy.firmware[{0x1F, 0x9037}] = 0x1F37;
    uint32_t value = 0;
    // The mailbox read is called directly, without HW_Read's routing.
    const std::string errors = stderrOf([&] { value = readRegisterViaPifMailbox(A, P, 0x1F, 0x9037); });

    size_t statusReads = 0;
    size_t dataReads = 0;
    for (const std::string& call : fake().calls) {
        // Counts status and data reads by their exact logged calls on adapter 1, PHY 5.
        statusReads += call == "readAdapter(1,5,1E,C47F)" ? 1 : 0;
        dataReads += call == "readAdapter(1,5,1E,C47D)" ? 1 : 0;
    }
    EXPECT_EQ(statusReads, c.statusReads);
    // Only a run of 5001 status reads prints the polling warning first. A run that is not done and
    // prints nothing of its own still ends with the give-up line.
    std::string expected = c.statusReads == 5001 ? PollWarning : "";
    expected += c.errors;
    if (!c.done && std::string(c.errors).empty()) {
        expected += GiveUp;
    }
    EXPECT_EQ(errors, expected);
    // The data register is read once, last, and its value returned even when the status never
    // reached done.
    EXPECT_EQ(value, 0x1F37u);
    EXPECT_EQ(dataReads, 1u) << "in every case, after the status";
    EXPECT_EQ(fake().calls.back(), "readAdapter(1,5,1E,C47D)");
    EXPECT_EQ(HW_Fail(), c.done ? 0 : 1);
    if (!c.done) {
        EXPECT_EQ(error(), c.failure);
    }
}

TEST_P(LayerPifMailbox, WriteRecordsAFirmwareThatIsNotDone)
{
    const PifCase& c = GetParam();
    FakePhy& phy = fake().phyAt(A, P);
    phy.pifStatus = c.script;
    phy.pifFinalStatus = c.final;
    stderrOf([] { writeRegisterViaPifMailbox(A, P, 0x1C, 0x10, 0xF00D); });
    // The fake stores the value whatever the status script says, so only the failure flag tells
    // the outcomes apart.
    EXPECT_EQ(phy.firmware[(std::pair<uint32_t, uint32_t>{0x1C, 0x10})], 0xF00D);
    EXPECT_EQ(HW_Fail(), c.done ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Status, LayerPifMailbox, testing::ValuesIn(pifCases),
                         [](const testing::TestParamInfo<PifCase>& item) { return item.param.name; });

TEST_F(LayerTest, PifMailboxOverABoardThatStopsAnsweringReportsEveryRead)
{
    // Makes the fake's readAdapter calls fail with a device fault whose text is "gone".
    fake().failOn("readAdapter", 1, FakeFault::Device, "gone", 100000);
    const std::string errors = stderrOf([] { EXPECT_EQ(readRegisterViaPifMailbox(A, P, 0x0B, 1), 0u); });
    const std::string line = "Error: Device Communication problem: gone\n";
    size_t reports = 0;
    for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) {
        ++reports;
    }
    // 5001 status reads plus the one data read each print a report. The run still ends at the
    // polling limit, not at the first device error.
    EXPECT_EQ(reports, 5002u) << "every status read and the data read";
    EXPECT_NE(errors.find(GiveUp), std::string::npos);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "PIF Mailbox commandStatus polling limit exceeded.");
}

// ---- Delegation and clause-22 tables ----

struct DelegationCase {
    uint32_t type;
    uint32_t adapter;
    uint32_t state;
    // 100 for a refused call and 0 for an accepted one.
    int result;
    // What the call prints to standard output.
    const char* printed;
};

// Adapters up to 2999 and states 0 and 1 are accepted, and 0xFFFFFFFF prints as -1. Types 5 and 7
// are refused with 100 but print nothing.
const DelegationCase setCases[] = {
    {0, 3000, 1, 100, "Invalid adapter number 3000\n"},
    {0, 0xFFFFFFFF, 1, 100, "Invalid adapter number -1\n"},
    {0, 5, 2, 100, "Invalid state 2\n"},
    {7, 5, 1, 100, ""},
    {5, 5, 1, 100, ""},
    {4, 2999, 0, 0, ""},
    {0, 0, 0, 0, ""},
};

TEST_F(LayerTest, SetDelegationTypeChecksItsArguments)
{
    for (const DelegationCase& c : setCases) {
        SCOPED_TRACE(format("type %u adapter %u state %u", c.type, c.adapter, c.state));
        int result = -1;
        EXPECT_EQ(stdoutOf([&] { result = HW_SetDelegationType(c.type, c.adapter, c.state); }), c.printed);
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            // An accepted setting reads back through HW_GetDelegationType.
            EXPECT_EQ(HW_GetDelegationType(c.type, c.adapter), static_cast<int>(c.state));
        }
    }
    // Reading works like setting: a bad adapter prints and gives 100, while type 5 gives 100
    // silently.
    EXPECT_EQ(stdoutOf([] { EXPECT_EQ(HW_GetDelegationType(0, 3000), 100); }), "Invalid adapter number 3000\n");
    EXPECT_EQ(stdoutOf([] { EXPECT_EQ(HW_GetDelegationType(5, 0), 100); }), "");
    // These refusals are answers, not failures of the device.
    EXPECT_EQ(HW_Fail(), 0);
}

TEST_F(LayerTest, InitializeDelegatesEverythingAndClearsClause22)
{
    // Clearing adapter 0's delegation and setting the clause-22 flags on the first and last
    // adapters leaves state that HW_Initialize must overwrite.
    delegate(0, {});
    clause22Enable[0] = 1;
    clause22Enable[2999] = 1;
    HW_Initialize();
    // Checks the first, a middle and the last adapter; each of types 0-4 must read back 1 and
    // clause 22 must read 0.
    for (uint32_t adapter : {0u, 1234u, 2999u}) {
        for (uint32_t type = 0; type < 5; ++type) {
            EXPECT_EQ(HW_GetDelegationType(type, adapter), 1);
        }
        EXPECT_EQ(HW_GetClause45OverClause22State(adapter), 0u);
    }
}

TEST_F(LayerTest, ShouldDelegateFollowsTheFlags)
{
    // Type 0 on adapter 3 covers NEC and DEC registers of MMD 0x1F only on that adapter. Type 2
    // covers paged reads but not writes, and type 1 paged writes but not NEC registers.
    delegate(3, {0});
    EXPECT_EQ(shouldDelegateRead(3, 0x1F, 0x8037), 1);
    EXPECT_EQ(shouldDelegateRead(3, 0x1F, 0xA035), 1);
    EXPECT_EQ(shouldDelegateRead(3, 0x1C, 0x10), 0);
    EXPECT_EQ(shouldDelegateRead(4, 0x1F, 0x8037), 0);
    delegate(3, {2});
    EXPECT_EQ(shouldDelegateRead(3, 0x1F, 0x8037), 0);
    EXPECT_EQ(shouldDelegateRead(3, 0x1C, 0x10), 1);
    EXPECT_EQ(shouldDelegateWrite(3, 0x1C, 0x10), 0);
    delegate(3, {1});
    EXPECT_EQ(shouldDelegateWrite(3, 0x1C, 0x10), 1);
    EXPECT_EQ(shouldDelegateWrite(3, 0x1F, 0x8037), 0);
}

TEST_F(LayerTest, NecAndDecListsHaveTheirRegisters)
{
    size_t nec = 0;
    size_t dec = 0;
    // Scans every 16-bit register of MMD 0x1F.
    for (uint32_t reg = 0; reg <= 0xFFFF; ++reg) {
        const int onNec = isNECRegister(0x1F, reg);
        const int onDec = isDECRegister(0x1F, reg);
        ASSERT_FALSE(onNec && onDec) << reg;
        if (onNec || onDec) {
            ASSERT_GE(reg, 0x8000u);
            // The same offsets in each of the four ranges.
            const uint32_t offset = reg & 0xFFF;
            ASSERT_EQ(isNECRegister(0x1F, 0x8000 | offset), onNec);
            ASSERT_EQ(isDECRegister(0x1F, 0xB000 | offset), onDec);
        }
        nec += onNec;
        dec += onDec;
    }
    // Four ranges of 106 and 114 offsets give 424 NEC and 456 DEC registers.
    EXPECT_EQ(nec, 424u);
    EXPECT_EQ(dec, 456u);

    EXPECT_EQ(isNECRegister(0x1F, 0x9037), 1);
    EXPECT_EQ(isDECRegister(0x1F, 0xB978), 1);
    EXPECT_EQ(isNECRegister(0x1E, 0x8037), 0);
    EXPECT_EQ(isDECRegister(0x1F, 0x7035), 0);
    EXPECT_EQ(isNECRegister(0x1F, 0xC037), 0);
    // 0x19037 holds 0x9037 in its low sixteen bits yet is rejected, so the whole value is checked.
    EXPECT_EQ(isNECRegister(0x1F, 0x19037), 0);
    // Edges of the repeated groups: the last NEC group of five and the last DEC group.
    EXPECT_EQ(isNECRegister(0x1F, 0x82DC), 1);
    EXPECT_EQ(isNECRegister(0x1F, 0x82DD), 0);
    EXPECT_EQ(isNECRegister(0x1F, 0x82E0), 0);
    EXPECT_EQ(isDECRegister(0x1F, 0x827C), 1);
    EXPECT_EQ(isDECRegister(0x1F, 0x827D), 0);
    EXPECT_EQ(isNECRegister(0x1F, 0x89D8), 1);
    EXPECT_EQ(isNECRegister(0x1F, 0x89E0), 0);
    EXPECT_EQ(isDECRegister(0x1F, 0x8978), 1);
    EXPECT_EQ(isDECRegister(0x1F, 0x8980), 0);
}

TEST_F(LayerTest, Clause22FlagsPerAdapter)
{
    // 2999 is the last adapter the table holds.
    HW_EnableClause45OverClause22(2999);
    HW_EnableClause45OverClause22(4);
    EXPECT_EQ(HW_GetClause45OverClause22State(2999), 1u);
    EXPECT_EQ(HW_GetClause45OverClause22State(4), 1u);
    EXPECT_EQ(HW_GetClause45OverClause22State(5), 0u);
    HW_DisableClause45OverClause22(4);
    EXPECT_EQ(HW_GetClause45OverClause22State(4), 0u);
    EXPECT_EQ(HW_Fail(), 0);
}

// ---- Adapter numbers outside the tables ----

struct OutOfRangeCase {
    const char* name;
    uint32_t adapter;
    std::function<uint32_t(uint32_t adapter)> call;  // gets the adapter; returns the result (0 for writes)
};

void PrintTo(const OutOfRangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adapters 3000, 4000, 32767 (0x7FFF) and 0xFFFFFFFF all lie past the tables. The default-adapter
// entries install the adapter first, and that is the only back-end call allowed.
const OutOfRangeCase outOfRangeCases[] = {
    {"HwReadTge", 3000, [](uint32_t a) { return HW_Read(a, 0, 0x0B, 1); }},
    {"HwReadSerdes", 32767, [](uint32_t a) { return HW_Read(a, 0, 0x1B, 1); }},
    {"HwWriteTge", 0xFFFFFFFF, [](uint32_t a) { HW_Write(a, 0, 0x0B, 1, 2); return 0u; }},
    {"HwWriteSerdes", 3000, [](uint32_t a) { HW_Write(a, 0, 0x1B, 1, 2); return 0u; }},
    {"HwBlockWriteAdapterTge", 3000, [](uint32_t a) { HW_BlockWriteAdapter(a, 0, 0x0B, 1, 2); return 0u; }},
    {"HwBlockWriteSerdesOnDefault", 4000,
     [](uint32_t a) { fakeInterface().setDefaultAdapter(a); HW_BlockWrite(0, 0x1B, 1, 2); return 0u; }},
    {"KvReadOnDefault", 3000, [](uint32_t a) { fakeInterface().setDefaultAdapter(a); return KV_API_MDIO_Read(0, 1, 2); }},
    {"KvWriteOnDefault", 32767,
     [](uint32_t a) { fakeInterface().setDefaultAdapter(a); KV_API_MDIO_Write(0, 1, 2, 3); return 0u; }},
    {"KvExecuteOnDefault", 3000, [](uint32_t a) {
         fakeInterface().setDefaultAdapter(a);
         // A refused execute returns nullptr, which maps to the expected 0.
         return KV_API_MDIO_BlockOperationExecute(0) == nullptr ? 0u : 1u;
     }},
    {"EnableClause22", 3000, [](uint32_t a) { HW_EnableClause45OverClause22(a); return 0u; }},
    {"DisableClause22", 0x7FFF, [](uint32_t a) { HW_DisableClause45OverClause22(a); return 0u; }},
    {"Clause22State", 3000, [](uint32_t a) { return HW_GetClause45OverClause22State(a); }},
    {"ShouldDelegateRead", 3000, [](uint32_t a) { return static_cast<uint32_t>(shouldDelegateRead(a, 0x1C, 1)); }},
    {"ShouldDelegateWrite", 3000, [](uint32_t a) { return static_cast<uint32_t>(shouldDelegateWrite(a, 0x1C, 1)); }},
};

class LayerOutOfRange : public LayerTest, public testing::WithParamInterface<OutOfRangeCase> {};

TEST_P(LayerOutOfRange, IsARecordedFailureWithoutAccess)
{
    const OutOfRangeCase& c = GetParam();
    // HW_Initialize sets every delegation flag to 1 and every clause-22 flag to 0, the baseline
    // the loops below compare against.
    HW_Initialize();
    fake().calls.clear();
    traceOn();
    uint32_t result = 1;
    const std::string errors = stderrOf([&] { result = c.call(c.adapter); });
    EXPECT_EQ(result, 0u);
    // Here 0xFFFFFFFF appears as 4294967295, unlike the -1 that HW_SetDelegationType prints.
    const std::string text = format("Invalid adapter number %u", c.adapter);
    EXPECT_EQ(errors, "Error: " + text + "\n");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), text);
    for (const std::string& call : fake().calls) {
        // rfind at position 0 tests for a prefix, so only setDefaultAdapter calls may reach the
        // fake.
        EXPECT_EQ(call.rfind("setDefaultAdapter", 0), 0u) << call;
    }
    EXPECT_EQ(rows(), "");
    // Nothing spilled into the tables: every flag is as HW_Initialize left it.
    for (const auto& row : delegationStatus) {
        for (uint32_t flag : row) {
            ASSERT_EQ(flag, 1u);
        }
    }
    for (uint32_t flag : clause22Enable) {
        ASSERT_EQ(flag, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, LayerOutOfRange, testing::ValuesIn(outOfRangeCases),
                         [](const testing::TestParamInfo<OutOfRangeCase>& item) { return item.param.name; });

TEST_F(LayerTest, SelectorAdapterBeyondTheTablesReachesOnlyTheBackEnd)
{
    // Adapter 32767 of a selector goes to the back end, which refuses it; no table is consulted.
    uint32_t value = 1;
    // 0xFFFF0005 decodes to adapter 32767 and PHY 5.
    stderrOf([&] { value = KV_API_MDIO_Read(0xFFFF0005, 1, 2); });
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(fake().calls, std::vector<std::string>{"readAdapter(32767,5,01,0002)"});
    EXPECT_EQ(error(), "Device not found/in use: <index 32767>");
}

// ---- The default PHY and the multi-adapter write ----

TEST_F(LayerTest, DefaultPhyIdEntriesAddressTheDefaultPhy)
{
    // Adapter 0, the default here, delegates nothing, so all four entries stay plain
    // default-adapter calls to PHY 5.
    delegate(0, {});
    HW_SetDefault_PHY_ID(5);
    fake().phyAt(0, 5).c45[{1, 2}] = 0x12;
    EXPECT_EQ(KV_API_MDIO_Read_Default_PHY_ID(1, 2), 0x12u);
    EXPECT_EQ(HW_Read_Default_PHY_ID(1, 2), 0x12u);
    KV_API_MDIO_Write_Default_PHY_ID(1, 3, 4);
    HW_Write_Default_PHY_ID(1, 4, 5);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"read(5,01,0002)", "read(5,01,0002)", "write(5,01,0003,0004)",
                                                      "write(5,01,0004,0005)"}));
}

TEST_F(LayerTest, WriteMultiSkipsAdaptersTwoAndThree)
{
    delegate(0, {});
    const uint32_t selectors[] = {1, 2, 3};
    // Each selector is written as a PHY on its own adapter, taken in the order 0, 1, 4 with 2 and
    // 3 passed over. The default adapter is switched before each write and left at the last one.
    KV_API_MDIO_Write_Multi(selectors, 3, 1, 0x10, 0xAB);
    EXPECT_EQ(fake().calls,
              (std::vector<std::string>{"setDefaultAdapter(0)", "write(1,01,0010,00AB)", "setDefaultAdapter(1)",
                                        "write(2,01,0010,00AB)", "setDefaultAdapter(4)", "write(3,01,0010,00AB)"}));
    EXPECT_EQ(HW_GetDefaultAdapter(), 4u);
    EXPECT_EQ((fake().phyAt(4, 3).c45[{1, 0x10}]), 0xAB);
}

}  // namespace
