// The register access primitives against a recording fake of the plug-in's register calls: the
// exact calls each primitive makes, the MSM windows with their busy polling, and the register
// cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/regaccess.h"

namespace {

// The adapter and bus that SetUp puts in the handle and that the r32/w32/r64/w64 helpers put in
// every expected call, so a primitive that passes anything else to the plug-in fails the
// comparison.
constexpr uint32_t Adapter = 5;
constexpr uint32_t Bus = 0x79;

// ---- the fake plug-in ----

struct Call {
    char kind;          // 'r' / 'w' 32-bit read / write, 'R' / 'W' 64-bit
    uint32_t adapter;
    uint32_t bus;
    uint32_t address;
    uint64_t value;     // written, or returned
    // All five fields are compared, so EXPECT_EQ on two vectors of calls checks the kind, address
    // and value of each call, and also their order and their count.
    bool operator==(const Call& other) const
    {
        return kind == other.kind && adapter == other.adapter && bus == other.bus &&
               address == other.address && value == other.value;
    }
};

// googletest finds this overload by argument-dependent lookup and prints a Call with it in failure
// messages, with the bus as two hex digits and the address as eight.
void PrintTo(const Call& c, std::ostream* out)
{
    char text[80];
    std::snprintf(text, sizeof text, "%c %u 0x%02X 0x%08X 0x%llX", c.kind, c.adapter, c.bus, c.address,
                  static_cast<unsigned long long>(c.value));
    *out << text;
}

// Builders for expected calls; adapter and bus are fixed, so a test spells only the address and
// the value.
Call r32(uint32_t address, uint32_t value) { return {'r', Adapter, Bus, address, value}; }
Call w32(uint32_t address, uint32_t value) { return {'w', Adapter, Bus, address, value}; }
Call r64(uint32_t address, uint64_t value) { return {'R', Adapter, Bus, address, value}; }
Call w64(uint32_t address, uint64_t value) { return {'W', Adapter, Bus, address, value}; }

// The registers behind the fake, the calls it saw (with the time of each) and the window busy bits.
std::map<uint32_t, uint32_t> registers;
// 64-bit registers have their own map, so a 64-bit write never shows in a 32-bit read of the same
// address, or the reverse.
std::map<uint32_t, uint64_t> registers64;
std::vector<Call> calls;
std::vector<std::chrono::steady_clock::time_point> callTimes;
// A negative busyReads means busy never clears, because fakeRead32 counts down only positive
// values.
constexpr int Forever = -1;
int busyReads = 0;   // reads of a window control register that still show busy; Forever never clears

// The bit the fake ORs into reads of a window control register while busy; over the stored command
// 0x203, a busy poll reads 0x1203 in the tests below.
constexpr uint32_t BusyBit = 0x1000;

// The call and its time go in at the same index, so callTimes[i] is the moment of calls[i].
void record(const Call& call)
{
    calls.push_back(call);
    callTimes.push_back(std::chrono::steady_clock::now());
}

// std::map::operator[] inserts zero for an address never written, so unset registers read as 0.
// Only the window control registers 0x4400 and 0xB004 report busy: with busyReads 3, three reads
// carry BusyBit and the fourth returns the stored value alone, while Forever adds it to every
// read. The recorded value is the returned one, busy bit included.
uint32_t fakeRead32(uint32_t adapter, uint32_t bus, uint32_t address)
{
    uint32_t value = registers[address];
    if ((address == 0x4400 || address == 0xB004) && busyReads != 0) {
        value |= BusyBit;
        if (busyReads > 0) {
            --busyReads;
        }
    }
    record({'r', adapter, bus, address, value});
    return value;
}

// The written value is also stored, so a later read of that address returns it; this includes a
// busy poll of a control register just given a command.
void fakeWrite32(uint32_t adapter, uint32_t bus, uint32_t address, uint32_t value)
{
    record({'w', adapter, bus, address, value});
    registers[address] = value;
}

uint64_t fakeRead64(uint32_t adapter, uint32_t bus, uint32_t address)
{
    uint64_t value = registers64[address];
    record({'R', adapter, bus, address, value});
    return value;
}

void fakeWrite64(uint32_t adapter, uint32_t bus, uint32_t address, uint64_t value)
{
    record({'W', adapter, bus, address, value});
    registers64[address] = value;
}

// Base fixture. Registers, calls and busyReads are globals shared by every test, so SetUp resets
// them before each one.
class Primitives : public testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing first leaves every plug-in entry other than the four fakes null.
        std::memset(&pluginApi, 0, sizeof pluginApi);
        pluginApi.HW_Read32 = fakeRead32;
        pluginApi.HW_Write32 = fakeWrite32;
        pluginApi.HW_Read64 = fakeRead64;
        pluginApi.HW_Write64 = fakeWrite64;
        registers.clear();
        registers64.clear();
        calls.clear();
        callTimes.clear();
        busyReads = 0;
        handle.adapter = Adapter;
        handle.busAddress = Bus;
    }
    // Deleting a null cache does nothing, so plain-mode tests tear down the same way. The plug-in
    // table is zeroed again so the fakes are installed only while a fixture test runs.
    void TearDown() override
    {
        delete handle.registerCache;   // devClose's job for an opened handle
        std::memset(&pluginApi, 0, sizeof pluginApi);
    }

    // Value-initialised: cacheMode is 0 and registerCache is null until a test or a cache
    // primitive sets them.
    DeviceHandle handle{};
};

// ---- MAC registers, plain mode ----

TEST_F(Primitives, WholeRegistersGoStraightToThePluginWithAdapterAndBus)
{
    registers[0x3A0] = 0x12345678;
    EXPECT_EQ(macRegRead(&handle, 0x3A0), 0x12345678u);
    macRegWrite(&handle, 0x5000, 0xCAFEF00D);
    EXPECT_EQ(calls, (std::vector<Call>{r32(0x3A0, 0x12345678), w32(0x5000, 0xCAFEF00D)}));
    EXPECT_EQ(handle.registerCache, nullptr);   // plain mode never makes a cache
}

// Each expected value is (reg & mask) >> shift. For example, 0x12345678 with mask 0x00FF0000 and
// shift 20 gives 0x00340000 >> 20 = 0x3.
TEST_F(Primitives, FieldReadIsOneReadMaskedAndShifted)
{
    const struct {
        uint32_t reg;
        uint32_t mask;
        uint32_t shift;
        uint32_t expected;
    } cases[] = {
        {0xA5A5F00F, 0xFFFFFFFF, 0, 0xA5A5F00F},   // the whole register: the same as macRegRead
        {0x00001000, 0x00001000, 12, 1},
        {0xFFFFEFFF, 0x00001000, 12, 0},
        {0x12345678, 0x0000FF00, 8, 0x56},
        {0x80000000, 0x80000000, 31, 1},
        {0x12345678, 0x00FF0000, 20, 0x3},          // a shift inside the mask drops the low bits
        {0xFFFFFFFF, 0xFFFFFFFF, 32, 0},            // a shift of the width selects nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " >> " << std::dec << c.shift);
        calls.clear();
        registers[0x40] = c.reg;
        // A field read costs exactly one plug-in read, which records the register's full value.
        EXPECT_EQ(macBitRead(&handle, 0x40, c.mask, c.shift), c.expected);
        EXPECT_EQ(calls, (std::vector<Call>{r32(0x40, c.reg)}));
    }
    // A full mask with no shift must agree with a whole-register read of the same register.
    registers[0x44] = 0x89ABCDEF;
    EXPECT_EQ(macBitRead(&handle, 0x44, 0xFFFFFFFF, 0), macRegRead(&handle, 0x44));
}

// The written value is (old & ~mask) | ((value << shift) & mask). For 0xAAAAAAAA, mask 0xFF00,
// shift 8 and value 0x1234, the field part is 0x123400 & 0xFF00 = 0x3400, and merged into
// 0xAAAA00AA it gives 0xAAAA34AA. With shift 32 no value bit lands in the field, so the old
// 0x0000FFFF is written back unchanged.
TEST_F(Primitives, FieldWriteReadsThenWritesTheMergedValue)
{
    const struct {
        uint32_t old;
        uint32_t mask;
        uint32_t shift;
        uint32_t value;
        uint32_t written;
    } cases[] = {
        {0x12345600, 0x00000040, 6, 3, 0x12345640},    // the value's bit 1 falls outside the field
        {0xFFFFFFFF, 0x00000040, 6, 0, 0xFFFFFFBF},
        {0x00000000, 0xFFFFFFFF, 0, 0xDEADBEEF, 0xDEADBEEF},   // still read first
        {0xAAAAAAAA, 0x0000FF00, 8, 0x1234, 0xAAAA34AA},       // wider than the field: cut
        {0x55555555, 0xFFFFFFFC, 2, 0x3FFFFFFF, 0xFFFFFFFD},
        {0x0000FFFF, 0xFFFF0000, 32, 0xFFFF, 0x0000FFFF},      // nothing fits a shift of the width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.old << " " << c.mask << " " << c.value);
        calls.clear();
        registers[0x5000] = c.old;
        macBitWrite(&handle, 0x5000, c.mask, c.shift, c.value);
        // Every field write is exactly one read and then one write of the same register, even when
        // the mask covers all 32 bits.
        EXPECT_EQ(calls, (std::vector<Call>{r32(0x5000, c.old), w32(0x5000, c.written)}));
    }
}

// The field write clears bits 40 to 55 of 0x0123456789ABCDEF, giving 0x0100006789ABCDEF, and ORs
// in (0x1FFFF << 40) & mask = 0x00FFFF0000000000, so bit 56 of the value is cut. The write to
// 0x7C08 leaves 0x7C00 alone, so all later reads there return the first value.
TEST_F(Primitives, SixtyFourBitFormsUseTheSixtyFourBitCalls)
{
    registers64[0x7C00] = 0x0123456789ABCDEFull;
    EXPECT_EQ(macReg64Read(&handle, 0x7C00), 0x0123456789ABCDEFull);
    macReg64Write(&handle, 0x7C08, 0xFEDCBA9876543210ull);
    EXPECT_EQ(macBit64Read(&handle, 0x7C00, 0x0000FFFF00000000ull, 32), 0x4567u);
    EXPECT_EQ(macBit64Read(&handle, 0x7C00, 0x8000000000000000ull, 63), 0u);
    macBit64Write(&handle, 0x7C00, 0x00FFFF0000000000ull, 40, 0x1FFFF);
    EXPECT_EQ(calls, (std::vector<Call>{r64(0x7C00, 0x0123456789ABCDEFull), w64(0x7C08, 0xFEDCBA9876543210ull),
                                        r64(0x7C00, 0x0123456789ABCDEFull), r64(0x7C00, 0x0123456789ABCDEFull),
                                        r64(0x7C00, 0x0123456789ABCDEFull),
                                        w64(0x7C00, 0x01FFFF6789ABCDEFull)}));
}

// ---- the MSM windows ----

struct Window {
    // One window's three register addresses and five primitives, so a single parameterised suite
    // runs the same expectations against both windows.
    const char* name;
    uint32_t control;
    uint32_t writeData;
    uint32_t readData;
    uint32_t (*regRead)(DeviceHandle*, uint32_t);
    void (*regWrite)(DeviceHandle*, uint32_t, uint32_t);
    uint32_t (*bitRead)(DeviceHandle*, uint32_t, uint32_t, uint32_t);
    void (*bitWrite)(DeviceHandle*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*waitIdle)(DeviceHandle*);
};

void PrintTo(const Window& w, std::ostream* out)
{
    *out << w.name;
}

const Window Windows[] = {
    {"msm", 0x4400, 0x4404, 0x4408, msmRegRead, msmRegWrite, msmBitRead, msmBitWrite, msmWaitIdle},
    {"ncsiMsm", 0xB004, 0xB008, 0xB00C, ncsiMsmRegRead, ncsiMsmRegWrite, ncsiMsmBitRead, ncsiMsmBitWrite,
     ncsiMsmWaitIdle},
};

class MsmWindows : public Primitives, public testing::WithParamInterface<Window> {};

// Address 0x0C is dword 3, so the read command is 0x200 | 3 = 0x203. The fake stores that command,
// so the one busy poll returns 0x203 with busy clear, and only then is the data register read.
TEST_P(MsmWindows, ReadWritesTheReadCommandWaitsAndTakesTheData)
{
    const Window& w = GetParam();
    registers[w.readData] = 0x12345678;
    EXPECT_EQ(w.regRead(&handle, 0x0C), 0x12345678u);
    EXPECT_EQ(calls, (std::vector<Call>{w32(w.control, 0x203), r32(w.control, 0x203),
                                        r32(w.readData, 0x12345678)}));
}

// The data goes in before the command. The write command for dword 3 is 0x100 | 3 = 0x103, and one
// poll follows it.
TEST_P(MsmWindows, WriteStoresTheDataThenWritesTheWriteCommandAndWaits)
{
    const Window& w = GetParam();
    w.regWrite(&handle, 0x0C, 0xCAFEF00D);
    EXPECT_EQ(calls, (std::vector<Call>{w32(w.writeData, 0xCAFEF00D), w32(w.control, 0x103),
                                        r32(w.control, 0x103)}));
}

// The command is 0x200 (read) or 0x100 (write) ORed with address >> 2: 0x350 >> 2 = 0xD4 gives
// 0x2D4, and 0x3FF >> 2 = 0xFF gives 0x2FF. XOR with 0x300 turns a read command 0x2xx into the
// matching write command 0x1xx.
TEST_P(MsmWindows, CommandCarriesTheDwordIndexOfEveryAddressThatFits)
{
    const Window& w = GetParam();
    const struct {
        uint32_t address;
        uint32_t readCommand;
    } cases[] = {{0x000, 0x200}, {0x004, 0x201}, {0x130, 0x24C}, {0x350, 0x2D4}, {0x3FC, 0x2FF},
                 // an unaligned address names the dword that holds it
                 {0x00D, 0x203}, {0x3FE, 0x2FF}, {0x3FF, 0x2FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        calls.clear();
        w.regRead(&handle, c.address);
        // The ASSERTs end the case before front() or calls[1] could index an empty or short
        // vector.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), w32(w.control, c.readCommand));
        calls.clear();
        w.regWrite(&handle, c.address, 1);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1], w32(w.control, c.readCommand ^ 0x300));   // 0x100 in place of 0x200
    }
}

// Above 0x3FF, whose dword index is 0xFF, a read returns 0xFFFFFFFF and a field read returns that
// value masked and shifted: (0xFFFFFFFF & 0xF0) >> 4 = 0xF. Writes are dropped. calls is not
// cleared between addresses, so a call made for any one address fails every later check.
TEST_P(MsmWindows, AddressesBeyondTheIndexFieldAreRefusedWithoutAnyAccess)
{
    const Window& w = GetParam();
    registers[w.readData] = 0x12345678;
    for (uint32_t address : {0x400u, 0xFFFFFFFCu, 0x401u, 0x800u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(w.regRead(&handle, address), 0xFFFFFFFFu);
        w.regWrite(&handle, address, 5);
        EXPECT_EQ(w.bitRead(&handle, address, 0xF0, 4), 0xFu);
        w.bitWrite(&handle, address, 0xF0, 4, 5);
        EXPECT_EQ(calls, std::vector<Call>{});
    }
}

// Address 0x014 is dword 5, so the command is 0x205. Each field read is a full window read of
// three calls, six for the two reads. 0x000ABCDE & 0xFF00 = 0xBC00, which shifted by 8 gives 0xBC.
TEST_P(MsmWindows, FieldReadIsAWindowReadMaskedAndShifted)
{
    const Window& w = GetParam();
    registers[w.readData] = 0x000ABCDE;
    EXPECT_EQ(w.bitRead(&handle, 0x014, 0x000FFFFF, 0), 0xABCDEu);
    EXPECT_EQ(w.bitRead(&handle, 0x014, 0x0000FF00, 8), 0xBCu);
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], w32(w.control, 0x205));
}

// The merge keeps the top twelve bits of 0xFFF005EE and takes the low twenty bits of 0x12345678,
// giving 0xFFF00000 | 0x45678 = 0xFFF45678. That value goes through the data register before write
// command 0x105.
TEST_P(MsmWindows, FieldWriteReadsThroughTheWindowThenWritesTheMergedValue)
{
    const Window& w = GetParam();
    registers[w.readData] = 0xFFF00000 | 0x5EE;
    w.bitWrite(&handle, 0x014, 0x000FFFFF, 0, 0x12345678);
    EXPECT_EQ(calls, (std::vector<Call>{w32(w.control, 0x205), r32(w.control, 0x205),
                                        r32(w.readData, 0xFFF005EE), w32(w.writeData, 0xFFF45678),
                                        w32(w.control, 0x105), r32(w.control, 0x105)}));
}

// The first three polls see 0x1203. The fourth sees the stored 0x203 and ends the wait, and only
// then is the data read.
TEST_P(MsmWindows, BusyIsPolledUntilItClears)
{
    const Window& w = GetParam();
    busyReads = 3;
    registers[w.readData] = 7;
    EXPECT_EQ(w.regRead(&handle, 0x0C), 7u);
    EXPECT_EQ(calls, (std::vector<Call>{w32(w.control, 0x203), r32(w.control, 0x1203), r32(w.control, 0x1203),
                                        r32(w.control, 0x1203), r32(w.control, 0x203), r32(w.readData, 7)}));
}

// With busy stuck, the wait stops after eight polls and the read still goes on to return the data
// register; no error value replaces it.
TEST_P(MsmWindows, BusyThatNeverClearsCostsEightPollsOneMicrosecondApartThenTheReadGoesOn)
{
    const Window& w = GetParam();
    busyReads = Forever;
    registers[w.readData] = 0xABCD;
    EXPECT_EQ(w.regRead(&handle, 0x0C), 0xABCDu);
    std::vector<Call> expected = {w32(w.control, 0x203)};
    expected.insert(expected.end(), 8, r32(w.control, 0x1203));
    expected.push_back(r32(w.readData, 0xABCD));
    ASSERT_EQ(calls, expected);
    // A sleep of at least 1 us after each busy poll, the eighth one before the data read.
    for (size_t i = 2; i < callTimes.size(); ++i) {
        // calls[1] is the first poll, so starting at 2 checks the gap after each of the eight
        // polls. The gap between the command write and the first poll is not checked.
        SCOPED_TRACE(i);
        EXPECT_GE(callTimes[i] - callTimes[i - 1], std::chrono::microseconds(1));
    }

    calls.clear();
    w.regWrite(&handle, 0x0C, 1);
    EXPECT_EQ(calls.size(), 2u + 8u);   // data, command and eight polls, and no error anywhere
}

// Nothing is stored at the control register here, so a clear wait is a single read of 0. With
// busyReads 1 the first poll shows 0x1000 and the second ends the wait.
TEST_P(MsmWindows, WaitIdleAloneReadsTheBusyBitOnlyWhileItIsSet)
{
    const Window& w = GetParam();
    w.waitIdle(&handle);
    EXPECT_EQ(calls, (std::vector<Call>{r32(w.control, 0)}));
    calls.clear();
    busyReads = 1;
    w.waitIdle(&handle);
    EXPECT_EQ(calls, (std::vector<Call>{r32(w.control, 0x1000), r32(w.control, 0)}));
}

// The generator names each instance after its window, so results are reported under msm and
// ncsiMsm.
INSTANTIATE_TEST_SUITE_P(Both, MsmWindows, testing::ValuesIn(Windows),
                         [](const testing::TestParamInfo<Window>& p) { return std::string(p.param.name); });

// ---- the register cache ----

class Cache : public Primitives {
protected:
    // Cache mode is switched on after the base setup, on a handle whose registerCache is still
    // null.
    void SetUp() override
    {
        Primitives::SetUp();
        handle.cacheMode = 1;
    }
    // Fills every slot with a clean register 0x100000 + 4*i.
    void fill()
    {
        // Field reads store clean entries, so a flush never writes these slots back. Their
        // addresses from 0x100000 up stay clear of the low addresses the tests use. calls is
        // cleared so the fill's reads appear in no expectation.
        for (uint32_t i = 0; i < RegCacheSlots; ++i) {
            macBitRead(&handle, 0x100000 + 4 * i, 1, 0);
        }
        ASSERT_EQ(handle.registerCache->count, RegCacheSlots);
        calls.clear();
    }
};

// Slots are taken in first-touch order: 0x20, 0x10, 0x30, 0x40, 0x50. The second write of 0x20
// updates its slot in place, so count is 5 and the flush writes 0x20 before 0x10. The field write
// of uncached 0x30 reads 0xFF00 from the plug-in and stores (0xFF00 & ~0xF0) | (0xA << 4) = 0xFFA0
// as dirty. Only the clean field read of 0x50 is left unwritten.
TEST_F(Cache, WritesReachThePluginOnlyThroughFlushDirtySlotsInSlotOrder)
{
    registers[0x30] = 0xFF00;
    registers[0x40] = 0x44;
    registers[0x50] = 0x55;
    macRegWrite(&handle, 0x20, 2);
    macRegWrite(&handle, 0x10, 1);
    macBitWrite(&handle, 0x30, 0xF0, 4, 0xA);      // old value from the plug-in, no write
    EXPECT_EQ(macRegRead(&handle, 0x40), 0x44u);   // a whole-register read is stored dirty
    EXPECT_EQ(macBitRead(&handle, 0x50, 0xFF, 0), 0x55u);   // a field read of a new register is clean
    macRegWrite(&handle, 0x20, 3);                 // same slot again
    EXPECT_EQ(calls, (std::vector<Call>{r32(0x30, 0xFF00), r32(0x40, 0x44), r32(0x50, 0x55)}));
    EXPECT_EQ(handle.registerCache->count, 5u);

    calls.clear();
    regCacheFlush(&handle);
    EXPECT_EQ(calls, (std::vector<Call>{w32(0x20, 3), w32(0x10, 1), w32(0x30, 0xFFA0), w32(0x40, 0x44)}));
    calls.clear();
    regCacheFlush(&handle);   // the flags are clear now
    EXPECT_EQ(calls, std::vector<Call>{});
}

// Once 0x10 is cached every access is served from its slot with no plug-in call. The field read
// gives (0x1234 & 0xF00) >> 8 = 2, and the field write gives (0x1234 & ~0xF) | 0xF = 0x123F.
TEST_F(Cache, CachedRegistersAreReadFromTheCache)
{
    macRegWrite(&handle, 0x10, 0x1234);
    EXPECT_EQ(macRegRead(&handle, 0x10), 0x1234u);
    EXPECT_EQ(macBitRead(&handle, 0x10, 0xF00, 8), 0x2u);
    macBitWrite(&handle, 0x10, 0xF, 0, 0xF);
    EXPECT_EQ(macRegRead(&handle, 0x10), 0x123Fu);
    EXPECT_EQ(calls, std::vector<Call>{});
    EXPECT_EQ(handle.registerCache->count, 1u);
}

TEST_F(Cache, FieldReadOfACachedRegisterStoresNothing)
{
    registers[0x10] = 0x77;
    macBitRead(&handle, 0x10, 0xFF, 0);   // stored clean
    macBitRead(&handle, 0x10, 0xFF, 0);   // from the cache, still clean
    calls.clear();
    regCacheFlush(&handle);
    EXPECT_EQ(calls, std::vector<Call>{});
}

// With all RegCacheSlots slots taken, every read of an uncached register goes to the plug-in,
// field reads too, and nothing is stored. regCacheFind signals absence by returning RegCacheSlots.
TEST_F(Cache, The513thRegisterIsReadFromThePluginEveryTimeAndNeverCached)
{
    fill();
    registers[0x40] = 0x40;
    EXPECT_EQ(macRegRead(&handle, 0x40), 0x40u);
    EXPECT_EQ(macRegRead(&handle, 0x40), 0x40u);
    EXPECT_EQ(macBitRead(&handle, 0x40, 0xF0, 4), 0x4u);
    EXPECT_EQ(calls, (std::vector<Call>{r32(0x40, 0x40), r32(0x40, 0x40), r32(0x40, 0x40)}));
    EXPECT_EQ(handle.registerCache->count, RegCacheSlots);
    EXPECT_EQ(regCacheFind(&handle, 0x40), RegCacheSlots);
}

// The write of uncached 0x40 goes straight to the plug-in. The field write then reads 5 back and
// writes (5 & ~0xF) | 0xA = 0xA. The write of 0x100000 hits its slot and marks it dirty, so the
// flush writes it alone, since the other filled slots are clean.
TEST_F(Cache, WriteOfAnUncachedRegisterIntoAFullCacheGoesToThePluginInsteadOfBeingLost)
{
    fill();
    registers[0x40] = 0xF0;
    macRegWrite(&handle, 0x40, 5);
    macBitWrite(&handle, 0x40, 0xF, 0, 0xA);
    macRegWrite(&handle, 0x100000, 9);   // a cached register still stays in the cache
    EXPECT_EQ(calls, (std::vector<Call>{w32(0x40, 5), r32(0x40, 5), w32(0x40, 0xA)}));
    calls.clear();
    regCacheFlush(&handle);
    EXPECT_EQ(calls, (std::vector<Call>{w32(0x100000, 9)}));
}

// Even in cache mode, the 64-bit forms go straight to the plug-in and create no cache.
TEST_F(Cache, SixtyFourBitFormsBypassTheCache)
{
    macReg64Write(&handle, 0x10, 1);
    macReg64Read(&handle, 0x10);
    EXPECT_EQ(calls, (std::vector<Call>{w64(0x10, 1), r64(0x10, 1)}));
    EXPECT_EQ(handle.registerCache, nullptr);
}

// On a handle without a cache, regCacheFind creates an empty one and returns RegCacheSlots for an
// address it does not find. regCacheStore takes the slot, dirty flag, address and value. Bit 31 of
// addressAndDirty is the dirty flag over the address, so 0x80000010 is a dirty 0x10. A slot number
// naming no entry, such as RegCacheSlots or 0xFFFFFFFF, appends.
TEST_F(Cache, FindCreatesAnEmptyCacheAndStoreFillsSlotsInOrder)
{
    EXPECT_EQ(regCacheFind(&handle, 0x10), RegCacheSlots);
    ASSERT_NE(handle.registerCache, nullptr);
    EXPECT_EQ(handle.registerCache->count, 0u);

    regCacheStore(&handle, RegCacheSlots, 1, 0x10, 0xAA);
    regCacheStore(&handle, RegCacheSlots, 0, 0x20, 0xBB);
    EXPECT_EQ(regCacheFind(&handle, 0x10), 0u);
    EXPECT_EQ(regCacheFind(&handle, 0x20), 1u);
    EXPECT_EQ(handle.registerCache->entries[0].addressAndDirty, 0x80000010u);
    EXPECT_EQ(handle.registerCache->entries[1].addressAndDirty, 0x00000020u);

    regCacheStore(&handle, 1, 1, 0xFFFF, 0xCC);   // a slot keeps its address
    EXPECT_EQ(handle.registerCache->entries[1].addressAndDirty, 0x80000020u);
    EXPECT_EQ(handle.registerCache->entries[1].value, 0xCCu);
    regCacheStore(&handle, 0, 0, 0x10, 0xDD);
    EXPECT_EQ(handle.registerCache->entries[0].addressAndDirty, 0x00000010u);

    regCacheStore(&handle, 0xFFFFFFFF, 1, 0x30, 0xEE);   // no slot of that number: appended
    EXPECT_EQ(regCacheFind(&handle, 0x30), 2u);
    EXPECT_EQ(handle.registerCache->count, 3u);
}

TEST_F(Cache, StoreIntoAFullCacheKeepsNothing)
{
    fill();
    regCacheStore(&handle, RegCacheSlots, 1, 0x40, 1);
    EXPECT_EQ(handle.registerCache->count, RegCacheSlots);
    EXPECT_EQ(regCacheFind(&handle, 0x40), RegCacheSlots);
}

// Outside cache mode, reset and flush leave the existing cache as it is: the dirty entry for 0x10
// survives and nothing is written. Back in cache mode, reset drops the entry without writing it
// back, so that value never reaches the plug-in.
TEST_F(Cache, ResetEmptiesTheCacheOnlyInCacheMode)
{
    regCacheReset(&handle);   // creates an empty one
    ASSERT_NE(handle.registerCache, nullptr);
    macRegWrite(&handle, 0x10, 1);
    handle.cacheMode = 0;
    regCacheReset(&handle);
    EXPECT_EQ(handle.registerCache->count, 1u);
    regCacheFlush(&handle);   // nothing outside cache mode either
    EXPECT_EQ(calls, std::vector<Call>{});
    handle.cacheMode = 1;
    regCacheReset(&handle);
    EXPECT_EQ(handle.registerCache->count, 0u);
    regCacheFlush(&handle);
    EXPECT_EQ(calls, std::vector<Call>{});
}

// The plain fixture has cacheMode 0, so neither call creates a cache or touches the plug-in.
TEST_F(Primitives, ResetAndFlushOutsideCacheModeMakeNoCache)
{
    regCacheReset(&handle);
    regCacheFlush(&handle);
    EXPECT_EQ(handle.registerCache, nullptr);
    EXPECT_EQ(calls, std::vector<Call>{});
}

}  // namespace
