// Drives the plug-in interface layer over the fake interface object with sequences of exported calls
// built from the input: any adapter, selector, MMD, register and value, queue operations and their
// execution, table settings, the trace log, and faults of the interface object. The layer must never
// touch memory outside its tables or a result array, and its failure record must stay consistent.
//
// Input: a series of operations, each an opcode byte, a variant byte and its numbers. A number is a tag
// byte: below 0x80 it picks one of the values the routes care about, otherwise four little-endian bytes
// follow. Missing bytes read as zero.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brisklink_layer.h"
#include "error_text.h"
#include "fake_interface.h"

#include "fuzz_input.h"

namespace {

// Values that a number tag below 0x80 selects, per the input format above. Every route draws its
// adapters, selectors, registers and values through in.number(), so an entry added here reaches
// all of them at once.
constexpr uint32_t Interesting[] = {
    0,      1,      2,      3,      4,      5,      7,      8,      0x0A,   0x0B,   0x1B,   0x1C,
    0x1D,   0x1E,   0x1F,   13,     14,     20,     21,     23,     63,     64,     128,    129,
    2999,   3000,   0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x80000000, 0x80010005, 0xFFFF0005, 0xFFFFFFFF,
    0xC47C, 0xC47D, 0xC47E, 0xC47F, 0xA108, 0xA111, 0x0200, 0x0204, 0x0205, 0xC180, 0xC20B, 0xC2EF,
    0x9037, 0xB978, 0x8203, 0x8419, 0x8503, 0x801A, 0x05FF, 0x0600, 0x1005, 0x2005, 0x3FFF, 0x4005,
    0x1003, 0x0100, 0x4000, 0x16000, 0x3FFE0480,
};
constexpr size_t InterestingCount = sizeof Interesting / sizeof Interesting[0];
// Caps the operations run for one input. Together with MaxBackEndCalls, this bounds how long a
// single input can take.
constexpr int MaxOperations = 48;
// A PIF mailbox poll over a failing board makes 5001 failing reads, each a throw; one per input is enough.
constexpr size_t MaxBackEndCalls = 6000;

// Method names of the fake interface that knobs can make fail. knobs picks one as a byte modulo
// the array's size, so a name added here needs no other change.
const char* const FaultMethods[] = {
    "readAdapter", "writeAdapter", "read", "write", "read_c22", "write_c22", "readAdapter_c22",
    "writeAdapter_c22", "blockReadAdapter", "blockWriteAdapter", "blockRead", "blockWrite",
    "blockOperationExecuteAdapter", "blockOperationExecuteAdapter_c22", "blockReadQueueSize", "read32Adapter",
    "write32Adapter", "read32", "write32", "setDefaultAdapter", "openAdapter", "initialize", "deviceNumber",
    "boardReadAdapter", "i2cReadAdapter", "gpioGetAdapter",
};

using Input = FuzzInput;

// Kept across inputs and opened lazily by sink(). tracing's close case resets it to null so that
// the next enable gets a fresh stream.
FILE* traceSink = nullptr;

FILE* sink()
{
    if (traceSink == nullptr) {
        traceSink = std::fopen("/dev/null", "w");
    }
    return traceSink;
}

// Results of the reads are summed into this volatile so the calls and the reads of result arrays
// cannot be optimised away. The sum itself is never checked.
volatile uint64_t consumed;

// Reads every value the execute claims to have returned: the array must be that long.
void consume(const uint32_t* values)
{
    // A null result from an execute means there is no array to read.
    if (values == nullptr) {
        return;
    }
    // The count comes from the queue size after the execute. A count of zero or below reads
    // nothing.
    const int count = HW_BlockReadQueueSize();
    for (int i = 0; i < count; ++i) {
        consumed = consumed + values[i];
    }
}

// All five numbers are read whatever the variant uses, so an opcode always takes the same input
// bytes. This keeps the rest of the input aligned when only the variant byte changes.
void phyAccess(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    const uint32_t p = in.number();
    const uint32_t mmd = in.number();
    const uint32_t reg = in.number();
    const uint32_t value = in.number();
    // Even variants read and odd ones write. Variants 6 and 7 exercise both Clause 22 entry points
    // together.
    switch (variant % 8) {
    case 0: consumed = consumed + HW_Read(a, p, mmd, reg); break;
    case 1: HW_Write(a, p, mmd, reg, value); break;
    case 2: consumed = consumed + KV_API_MDIO_Read(a, mmd, reg); break;
    case 3: KV_API_MDIO_Write(a, mmd, reg, value); break;
    case 4: consumed = consumed + KV_API_MDIO_Read_Default_PHY_ID(mmd, reg); break;
    case 5: HW_Write_Default_PHY_ID(mmd, reg, value); break;
    case 6: consumed = consumed + HW_Read_C22(a, p, reg) + KV_API_MDIO_Read_C22(a, reg); break;
    default: HW_Write_C22(a, p, reg, value); KV_API_MDIO_Write_C22(a, reg, value); break;
    }
}

// x and y are passed as each callee's selector arguments; their meaning is the callee's. As in
// phyAccess, five numbers are always consumed.
void route(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    const uint32_t p = in.number();
    const uint32_t x = in.number();
    const uint32_t y = in.number();
    const uint32_t value = in.number();
    switch (variant % 10) {
    case 0: consumed = consumed + readRegisterViaPifMailbox(a, p, x, y); break;
    case 1: writeRegisterViaPifMailbox(a, p, x, y, value); break;
    case 2: consumed = consumed + synSdControlRegRead(a, p, x); break;
    case 3: synSdControlRegWrite(a, p, x, value); break;
    case 4: consumed = consumed + tgeIndirectRegisterRead(a, p, x); break;
    case 5: tgeIndirectRegisterWrite(a, p, x, value); break;
    case 6: consumed = consumed + gfeSmiRegisterGet(a, p, x); break;
    case 7: gfeSmiRegisterSet(a, p, x, value); break;
    case 8: consumed = consumed + gfeIndirectRegisterGet(a, p, x, y); break;
    default: gfeIndirectRegisterSet(a, p, x, y, value); break;
    }
}

// Variants 0 to 11 queue operations, 12 to 18 execute the queue and read every returned value, and
// 19 only reads the queue size.
void queue(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    const uint32_t p = in.number();
    const uint32_t mmd = in.number();
    const uint32_t reg = in.number();
    const uint32_t value = in.number();
    switch (variant % 20) {
    case 0: HW_BlockRead(p, mmd, reg); break;
    case 1: HW_BlockReadAdapter(a, p, mmd, reg); break;
    case 2: KV_API_MDIO_BlockRead(p, mmd, reg); break;
    case 3: HW_BlockWrite(p, mmd, reg, value); break;
    case 4: HW_BlockWriteAdapter(a, p, mmd, reg, value); break;
    case 5: KV_API_MDIO_BlockWrite(p, mmd, reg, value); break;
    case 6: HW_BlockRead32(p, reg); HW_BlockRead32Adapter(a, p, reg); KV_API_BlockRead32(p, reg); break;
    case 7: HW_BlockWrite32(p, reg, value); HW_BlockWrite32Adapter(a, p, reg, value); KV_API_BlockWrite32(p, reg, value);
        break;
    case 8: HW_BlockRead64(p, reg); HW_BlockRead64Adapter(a, p, reg); KV_API_BlockRead64(p, reg); break;
    case 9: HW_BlockWrite64(p, reg, value); HW_BlockWrite64Adapter(a, p, reg, value); KV_API_BlockWrite64(p, reg, value);
        break;
    case 10: HW_BlockRead_Default_PHY_ID(mmd, reg); KV_API_MDIO_BlockRead_Default_PHY_ID(mmd, reg); break;
    case 11: HW_BlockWrite_Default_PHY_ID(mmd, reg, value); KV_API_MDIO_BlockWrite_Default_PHY_ID(mmd, reg, value);
        break;
    // consume reads as many values as HW_BlockReadQueueSize reports, so an execute that returns a
    // shorter array shows up under the sanitizers.
    case 12: consume(HW_BlockOperationExecuteAdapter(a, p)); break;
    case 13: consume(HW_BlockOperationExecute(p)); break;
    case 14: consume(HW_BlockOperationExecuteAdapter_C22(a, p)); break;
    case 15: consume(HW_BlockOperationExecute_C22(p)); break;
    case 16: consume(KV_API_MDIO_BlockOperationExecute(p)); break;
    case 17: consume(KV_API_MDIO_BlockOperationExecute_Abstarcted(p)); break;
    case 18: consume(KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(p)); break;
    default: consumed = consumed + static_cast<uint64_t>(HW_BlockReadQueueSize()); break;
    }
}

void registers(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    const uint32_t p = in.number();
    const uint32_t address = in.number();
    const uint32_t value = in.number();
    switch (variant % 12) {
    case 0: consumed = consumed + HW_Read32(a, p, address); break;
    case 1: HW_Write32(a, p, address, value); break;
    case 2: consumed = consumed + HW_API_Read32(p, address); break;
    case 3: HW_API_Write32(p, address, value); break;
    case 4: consumed = consumed + HW_Read32PreIncrementAddress(a, p) + HW_Read32CurrentAddress(a, p); break;
    case 5: HW_Write32PreIncrementAddress(a, p, value); HW_Write32CurrentAddress(a, p, value); break;
    case 6: consumed = consumed + HW_Read8(a, p, address) + HW_Read16(a, p, address) + HW_Read64(a, p, address); break;
    case 7: HW_Write8(a, p, address, value); HW_Write16(a, p, address, value); HW_Write64(a, p, address, value); break;
    case 8: consumed = consumed + HW_API_Read8(p, address) + HW_API_Read16(p, address) + HW_API_Read64(p, address);
        break;
    case 9: HW_API_Write8(p, address, value); HW_API_Write16(p, address, value); HW_API_Write64(p, address, value);
        break;
    case 10: consumed = consumed + Board_Read(address) + Board_ReadAdapter(a, address);
        Board_Write(address, value);
        Board_WriteAdapter(a, address, value);
        break;
    default: {
        // Between 0 and 7 bytes of 0x5A. For example, value 13 gives 5 bytes.
        std::vector<unsigned char> bytes(value % 8, 0x5A);
        i2c_WriteAdapter(a, p, bytes);
        // The read takes the low byte of value as one argument and value >> 8 as another, so large
        // values reach the second one.
        consumed = consumed + i2c_ReadAdapter(a, p, address, static_cast<unsigned char>(value), value >> 8).size();
        // Starts at zero so the sum stays defined when the get fails and leaves it unwritten.
        uint8_t level = 0;
        HW_GpioSetAdapter(a, address, value);
        HW_GpioGetAdapter(a, address, &level);
        consumed = consumed + level;
        break;
    }
    }
}

void tables(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    const uint32_t x = in.number();
    const uint32_t y = in.number();
    switch (variant % 10) {
    case 0: consumed = consumed + static_cast<uint32_t>(HW_SetDelegationType(x, a, y)); break;
    case 1: consumed = consumed + static_cast<uint32_t>(HW_GetDelegationType(x, a)); break;
    case 2: HW_EnableClause45OverClause22(a); break;
    case 3: HW_DisableClause45OverClause22(a); break;
    case 4: consumed = consumed + HW_GetClause45OverClause22State(a); break;
    case 5: consumed = consumed + static_cast<uint32_t>(shouldDelegateRead(a, x, y) + shouldDelegateWrite(a, x, y));
        break;
    case 6: consumed = consumed + static_cast<uint32_t>(isNECRegister(x, y) + isDECRegister(x, y)); break;
    case 7: HW_SetDefaultAdapter(a); break;
    case 8: HW_SetDefault_PHY_ID(a); break;
    default: {
        // count is a % 9, from 0 to 8, so at most all eight slots are filled. For example, a = 17
        // gives 8 and a = 18 gives 0.
        uint32_t selectors[8];
        const uint32_t count = a % 9;
        for (uint32_t i = 0; i < count; ++i) {
            selectors[i] = in.number();
        }
        // The value is read after the selectors, so in the input it follows them.
        KV_API_MDIO_Write_Multi(selectors, count, x, y, in.number());
        break;
    }
    }
}

void devices(Input& in, uint8_t variant)
{
    const uint32_t a = in.number();
    switch (variant % 9) {
    case 0: HW_Initialize(); break;
    case 1: HW_OpenAdapter(a); break;
    case 2: HW_CloseAdapter(a); break;
    case 3: HW_Close(); break;
    case 4: HW_Open(in.text(12).c_str()); break;
    case 5: consumed = consumed + HW_DeviceNumber(in.text(12).c_str()); break;
    case 6: consumed = consumed + (HW_Device(a) != nullptr) + (HW_Device_FullName(a) != nullptr); break;
    // The parameters are set from two more numbers, then read back with a second argument of 0 and
    // added to the sum.
    case 7: HW_SetDeviceParameters(a, in.number(), in.number()); consumed = consumed + HW_GetDeviceParameters(a, 0);
        break;
    default: consumed = consumed + static_cast<uint32_t>(HW_NumberOfDevices()) + (HW_DeviceList() != nullptr); break;
    }
}

void tracing(Input& in, uint8_t variant)
{
    switch (variant % 5) {
    // Logging to /dev/null runs the formatting code without printing anything.
    case 0: HW_EnableLogging(sink()); break;
    // With 0 the stream stays open, so traceSink stays valid for a later enable.
    case 1: HW_DisableLogging(0); break;
    case 2:
        // Closing hands the stream back to the C library: open a new one next time.
        if (HW_log == traceSink && traceSink != nullptr) {
            // This runs only when the layer is logging to our own stream, so a stream the layer
            // did not get from sink() is never closed here.
            HW_DisableLogging(1);
            // Without this reset, sink() would hand a closed FILE to the next HW_EnableLogging.
            traceSink = nullptr;
        }
        break;
    case 3: HW_Log(1, 0, "%u", in.number()); break;
    default: HW_LogMsg(in.text(12).c_str()); break;
    }
}

void knobs(Input& in, uint8_t variant)
{
    // knobs change the fake's behaviour rather than calling the layer. The adapter is bounded to
    // 0..9 and the PHY to 0..129 before phyAt is reached.
    FakeInterface& fake = fakeInterface();
    const uint32_t a = in.number() % 10;
    const uint32_t p = in.number() % 130;
    FakePhy& phy = fake.phyAt(a, p);
    switch (variant % 5) {
    case 0:
        phy.pifStatus.clear();
        // Zero to five intermediate PIF statuses, each in 0..3, followed by a final one.
        for (uint8_t n = in.byte() % 6; n > 0; --n) {
            phy.pifStatus.push_back(in.byte() % 4);
        }
        phy.pifFinalStatus = in.byte() % 4;
        break;
    case 1: phy.serdesStatus = static_cast<uint16_t>(in.number()); break;
    // This is the count of busy reads the fake gives, from 0 to 49.
    case 2: phy.memoryBusyReads = in.byte() % 50; break;
    // The index is a byte, so it ranges over 0..255.
    case 3: phy.pageTable[in.byte()] = static_cast<uint16_t>(in.number()); break;
    default: {
        const uint8_t which = in.byte();
        const FakeFault kinds[] = {FakeFault::Standard, FakeFault::Device, FakeFault::NonStandard};
        // Both counts are drawn with 1 added, so they are never zero: the first is 1..4 and the
        // last is 1..3.
        fake.failOn(FaultMethods[which % (sizeof FaultMethods / sizeof FaultMethods[0])], 1 + in.byte() % 4,
                    kinds[in.byte() % 3], "fuzz", 1 + in.byte() % 3);
        break;
    }
    }
}

// Runs after every operation. The failure flag must be exactly 0 or 1, and a set flag must come
// with error text.
void checkRecord()
{
    const int fail = HW_Fail();
    if (fail != 0 && fail != 1) {
        std::abort();
    }
    // A recorded failure keeps its text (memory permitting, which it does here).
    if (fail == 1 && HW_Error() == nullptr) {
        std::abort();
    }
}

// Runs once at the end of the input. Every delegation flag and every Clause 45 over Clause 22 flag
// must be 0 or 1, whatever values were passed to the setters.
void checkTables()
{
    for (const auto& row : delegationStatus) {
        for (uint32_t flag : row) {
            if (flag > 1) {
                std::abort();
            }
        }
    }
    for (uint32_t flag : clause22Enable) {
        if (flag > 1) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Numbers taken from this input use the Interesting table for tags below 0x80.
    Input in(data, size, Interesting, InterestingCount);
    // What the layer keeps for the process and an input may leave changed (the default PHY, the last
    // failure's text) starts each input as the layer has it when loaded, so that an input does what it
    // does alone and a crash comes back from its own input. HW_Initialize clears the failure flag.
    HW_SetDefault_PHY_ID(0);
    dropErrorText();
    HW_DisableLogging(0);
    // The fake is reset before HW_Initialize so initialisation runs against fresh state. The first
    // input byte modulo 9 picks the argument, from 0 to 8.
    fakeInterface().reset(in.byte() % 9);
    HW_Initialize();
    // Each bit of this byte opens the adapter of the same number. For example, 0x05 opens adapters
    // 0 and 2.
    const uint8_t open = in.byte();
    for (uint32_t a = 0; a < 8; ++a) {
        if ((open >> a) & 1) {
            HW_OpenAdapter(a);
        }
    }
    // The call budget is checked before each operation, so a single operation may go past 6000
    // calls. The next one does not start once it has.
    for (int operations = 0; operations < MaxOperations && !in.done() && fakeInterface().calls.size() < MaxBackEndCalls;
         ++operations) {
        const uint8_t opcode = in.byte();
        const uint8_t variant = in.byte();
        // Opcode 8, the default, only queries the block operation limit.
        switch (opcode % 9) {
        case 0: phyAccess(in, variant); break;
        case 1: route(in, variant); break;
        case 2: queue(in, variant); break;
        case 3: registers(in, variant); break;
        case 4: tables(in, variant); break;
        case 5: devices(in, variant); break;
        case 6: tracing(in, variant); break;
        case 7: knobs(in, variant); break;
        default: consumed = consumed + static_cast<uint32_t>(KV_API_MDIO_MaxBlockOperations()); break;
        }
        // Checking after each operation ties a broken failure record to the operation that broke
        // it.
        checkRecord();
    }
    checkTables();
    // Logging is off when the input returns, so no stream is written between inputs.
    HW_DisableLogging(0);
    return 0;
}
