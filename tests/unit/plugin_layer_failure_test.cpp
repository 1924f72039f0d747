// The failure record and the catch-all guard of every back-end entry: what a throwing interface
// object leaves in HW_Fail and HW_Error, what is printed, and what the entry returns.
#include <functional>

#include "plugin_layer_support.h"

namespace {

// ---- Every back-end entry over the interface object, each made to fail on its one method ----

struct GuardCase {
    // Also the test-name prefix built at instantiation, so it has to stay a valid gtest
    // identifier.
    const char* name;
    // Passed to failOn, so it has to match the name the fake logs before the "(" of the call.
    const char* method;  // the interface object's method that throws
    bool print;          // printing export (else silent)
    const char* call;    // the method call it makes, as the fake logs it
    // For void exports the neutral result is only "did not throw", so those lambdas return true.
    // Pointer and vector exports count null or empty as neutral.
    std::function<bool()> callFails;  // calls the export; true when it gave its neutral result
};

// Gives gtest a printer for a case, so a test's parameter shows up as its entry name instead of as
// the raw bytes of the struct and its std::function.
void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adapter-form selector: bit 31 set, adapter 3 in the third byte and PHY 7 in the low byte, as the
// logged calls "readAdapter(3,7,...)" show. Without bit 31, as with 7 in the "_default" case, the
// KV entries go to the default-adapter method instead.
constexpr uint32_t Sel = 0x80030007;  // adapter 3, PHY 7

// Each entry is paired with the interface method it calls first, so making that method throw puts
// the entry's catch-all to work. The logged calls write MMDs with two hex digits, registers with
// four and 32-bit values with eight. The block entries that take no adapter log adapter 0, the
// default.
const GuardCase guardCases[] = {
    // Device-level exports the library calls while opening or listing: silent.
    {"HW_Initialize", "initialize", false, "initialize()", [] { return HW_Initialize() == 0; }},
    {"HW_NumberOfDevices", "numberOfDevices", false, "numberOfDevices()", [] { return HW_NumberOfDevices() == 0; }},
    {"HW_DeviceList", "deviceList", false, "deviceList()", [] { return HW_DeviceList() == nullptr; }},
    {"HW_Device", "device", false, "device(1)", [] { return HW_Device(1) == nullptr; }},
    {"HW_Device_FullName", "device", false, "device(1)", [] { return HW_Device_FullName(1) == nullptr; }},
    {"HW_Open", "open", false, "open(Fake:1)", [] { return HW_Open("Fake:1") == 0; }},
    {"HW_Close", "close", false, "close()", [] { HW_Close(); return true; }},
    {"HW_OpenAdapter", "openAdapter", false, "openAdapter(1)", [] { return HW_OpenAdapter(1) == 0; }},
    {"HW_CloseAdapter", "closeAdapter", false, "closeAdapter(1)", [] { return HW_CloseAdapter(1) == 0; }},
    // Every other back-end entry prints.
    {"HW_DeviceNumber", "deviceNumber", true, "deviceNumber(Fake:3)", [] { return HW_DeviceNumber("Fake:3") == 0; }},
    {"HW_SetDefaultAdapter", "setDefaultAdapter", true, "setDefaultAdapter(1)", [] { return HW_SetDefaultAdapter(1) == 0; }},
    {"HW_SetDeviceParameters", "setDeviceParameters", true, "setDeviceParameters(1,0,1)", [] { HW_SetDeviceParameters(1, 0, 1); return true; }},
    {"HW_GetDeviceParameters", "getDeviceParameters", true, "getDeviceParameters(1,0)", [] { return HW_GetDeviceParameters(1, 0) == 0; }},
    {"HW_Read_Abstracted", "readAdapter", true, "readAdapter(1,2,01,0003)", [] { return HW_Read_Abstracted(1, 2, 1, 3) == 0; }},
    {"HW_Write_Abstracted", "writeAdapter", true, "writeAdapter(1,2,01,0003,0004)", [] { HW_Write_Abstracted(1, 2, 1, 3, 4); return true; }},
    {"KV_API_MDIO_Read_Abstracted", "readAdapter", true, "readAdapter(3,7,01,0003)", [] { return KV_API_MDIO_Read_Abstracted(Sel, 1, 3) == 0; }},
    {"KV_API_MDIO_Read_Abstracted_default", "read", true, "read(7,01,0003)", [] { return KV_API_MDIO_Read_Abstracted(7, 1, 3) == 0; }},
    {"KV_API_MDIO_Write_Abstracted", "writeAdapter", true, "writeAdapter(3,7,01,0003,0004)", [] { KV_API_MDIO_Write_Abstracted(Sel, 1, 3, 4); return true; }},
    {"HW_Read_C22", "readAdapter_c22", true, "readAdapter_c22(1,2,3)", [] { return HW_Read_C22(1, 2, 3) == 0; }},
    {"HW_Write_C22", "writeAdapter_c22", true, "writeAdapter_c22(1,2,3,0004)", [] { HW_Write_C22(1, 2, 3, 4); return true; }},
    {"KV_API_MDIO_Read_C22", "read_c22", true, "read_c22(7,3)", [] { return KV_API_MDIO_Read_C22(7, 3) == 0; }},
    {"KV_API_MDIO_Write_C22", "write_c22", true, "write_c22(7,3,0004)", [] { KV_API_MDIO_Write_C22(7, 3, 4); return true; }},
    {"HW_BlockRead_Abstracted", "blockReadAdapter", true, "blockReadAdapter(0,2,01,0003)", [] { HW_BlockRead_Abstracted(2, 1, 3); return true; }},
    {"HW_BlockWrite_Abstracted", "blockWriteAdapter", true, "blockWriteAdapter(0,2,01,0003,0004)", [] { HW_BlockWrite_Abstracted(2, 1, 3, 4); return true; }},
    {"KV_API_MDIO_BlockRead_Abstracted", "blockRead", true, "blockRead(7,01,0003)", [] { KV_API_MDIO_BlockRead_Abstracted(7, 1, 3); return true; }},
    {"KV_API_MDIO_BlockWrite_Abstracted", "blockWriteAdapter", true, "blockWriteAdapter(3,7,01,0003,0004)",
     [] { KV_API_MDIO_BlockWrite_Abstracted(Sel, 1, 3, 4); return true; }},
    {"HW_BlockRead32_Abstracted", "blockRead32Adapter", true, "blockRead32Adapter(0,2,10)", [] { HW_BlockRead32_Abstracted(2, 0x10); return true; }},
    {"KV_API_BlockWrite32_Abstracted", "blockWrite32Adapter", true, "blockWrite32Adapter(0,2,10,00000001)",
     [] { KV_API_BlockWrite32_Abstracted(2, 0x10, 1); return true; }},
    {"HW_BlockOperationExecuteAdapter", "blockOperationExecuteAdapter", true, "blockOperationExecuteAdapter(1,2)",
     [] { return HW_BlockOperationExecuteAdapter(1, 2) == nullptr; }},
    {"HW_BlockOperationExecuteAdapter_C22", "blockOperationExecuteAdapter_c22", true, "blockOperationExecuteAdapter_c22(1,2)",
     [] { return HW_BlockOperationExecuteAdapter_C22(1, 2) == nullptr; }},
    {"KV_API_MDIO_BlockOperationExecute_Abstarcted", "blockOperationExecuteAdapter", true, "blockOperationExecuteAdapter(3,7)",
     [] { return KV_API_MDIO_BlockOperationExecute_Abstarcted(Sel) == nullptr; }},
    {"HW_BlockReadQueueSize", "blockReadQueueSize", true, "blockReadQueueSize()", [] { return HW_BlockReadQueueSize() == 0; }},
    {"HW_Read32_Abstracted", "read32Adapter", true, "read32Adapter(1,2,10)", [] { return HW_Read32_Abstracted(1, 2, 0x10) == 0; }},
    {"HW_Write32_Abstracted", "write32Adapter", true, "write32Adapter(1,2,10,00000001)", [] { HW_Write32_Abstracted(1, 2, 0x10, 1); return true; }},
    {"KV_API_Read32_Abstracted", "read32", true, "read32(7,10)", [] { return KV_API_Read32_Abstracted(7, 0x10) == 0; }},
    {"KV_API_Write32_Abstracted", "write32Adapter", true, "write32Adapter(3,7,10,00000001)", [] { KV_API_Write32_Abstracted(Sel, 0x10, 1); return true; }},
    {"HW_Read32PreIncrementAddress", "read32AdapterPreincrementAddress", true, "read32AdapterPreincrementAddress(1,2)",
     [] { return HW_Read32PreIncrementAddress(1, 2) == 0; }},
    {"HW_Read32CurrentAddress", "read32AdapterCurrentAddress", true, "read32AdapterCurrentAddress(1,2)", [] { return HW_Read32CurrentAddress(1, 2) == 0; }},
    {"HW_Write32PreIncrementAddress", "write32AdapterPreincrementAddress", true, "write32AdapterPreincrementAddress(1,2,00000003)",
     [] { HW_Write32PreIncrementAddress(1, 2, 3); return true; }},
    {"HW_Write32CurrentAddress", "write32AdapterCurrentAddress", true, "write32AdapterCurrentAddress(1,2,00000003)",
     [] { HW_Write32CurrentAddress(1, 2, 3); return true; }},
    {"Board_Read", "boardRead", true, "boardRead(10)", [] { return Board_Read(0x10) == 0; }},
    {"Board_ReadAdapter", "boardReadAdapter", true, "boardReadAdapter(1,10)", [] { return Board_ReadAdapter(1, 0x10) == 0; }},
    {"Board_Write", "boardWrite", true, "boardWrite(10,00000001)", [] { Board_Write(0x10, 1); return true; }},
    {"Board_WriteAdapter", "boardWriteAdapter", true, "boardWriteAdapter(1,10,00000001)", [] { Board_WriteAdapter(1, 0x10, 1); return true; }},
    {"i2c_WriteAdapter", "i2cWriteAdapter", true, "i2cWriteAdapter(1,50,2 bytes)", [] {
         // Named because the export takes the vector by non-const reference, so a temporary cannot
         // be bound.
         std::vector<unsigned char> bytes{1, 2};
         i2c_WriteAdapter(1, 0x50, bytes);
         return true;
     }},
    {"i2c_ReadAdapter", "i2cReadAdapter", true, "i2cReadAdapter(1,50,0,1,4)", [] { return i2c_ReadAdapter(1, 0x50, 0, 1, 4).empty(); }},
    {"HW_GpioSetAdapter", "gpioSetAdapter", true, "gpioSetAdapter(1,2,1)", [] { HW_GpioSetAdapter(1, 2, 1); return true; }},
    {"HW_GpioGetAdapter", "gpioGetAdapter", true, "gpioGetAdapter(1,2)", [] {
         // 0xAA is a sentinel. The neutral outcome is that the failing export leaves the output
         // byte untouched, so the lambda checks that it still reads 0xAA.
         uint8_t level = 0xAA;
         HW_GpioGetAdapter(1, 2, &level);
         return level == 0xAA;
     }},
};

// One way the interface object can throw, with what HW_Error must hold afterwards and what a
// printing export writes to standard error.
struct FaultKind {
    const char* name;
    FakeFault fault;
    const char* recorded;  // HW_Error afterwards
    const char* printed;   // standard error of a printing export
};

// Standard keeps the thrown text as it is and prints it after "Error: ". Device puts "Device
// Communication problem: " in front of the text. NonStandard records and prints "Unknown error."
// with no "Error: " prefix.
const FaultKind faultKinds[] = {
    {"Standard", FakeFault::Standard, "injected", "Error: injected\n"},
    {"Device", FakeFault::Device, "Device Communication problem: injected",
     "Error: Device Communication problem: injected\n"},
    {"NonStandard", FakeFault::NonStandard, "Unknown error.", "Unknown error.\n"},
};

// Runs every guarded entry against every fault kind, so each catch-all is checked for all three
// kinds of exception.
class LayerGuard : public LayerTest, public testing::WithParamInterface<std::tuple<GuardCase, FaultKind>> {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // The Board_* cases use adapter 1. The tessel flag makes their calls reach the board
        // methods, which are the ones set to throw.
        fake().setTessel(1, true);  // board registers exist on adapter 1
    }
};

TEST_P(LayerGuard, RecordsTheFailureAndGivesTheNeutralResult)
{
    const GuardCase& c = std::get<0>(GetParam());
    const FaultKind& kind = std::get<1>(GetParam());
    // The flag must start clear, or the later check that it is 1 would prove nothing.
    ASSERT_EQ(HW_Fail(), 0);
    fake().failOn(c.method, 1, kind.fault);
    bool neutral = false;
    // The export runs inside stderrOf, so both the returned value and everything printed are
    // captured from the same call.
    const std::string printed = stderrOf([&] { neutral = c.callFails(); });
    EXPECT_TRUE(neutral);
    ASSERT_FALSE(fake().calls.empty());
    // Shows that the exception came from the expected method with the expected arguments, not from
    // an earlier call the entry made.
    EXPECT_EQ(fake().calls.back(), c.call);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), kind.recorded);
    // Silent entries must print nothing even when they fail. Printing ones must print exactly the
    // fault kind's line.
    EXPECT_EQ(printed, c.print ? kind.printed : "");
}

// Names such as "HW_Open_Device" join the case name and the fault name with an underscore.
INSTANTIATE_TEST_SUITE_P(Entries, LayerGuard, testing::Combine(testing::ValuesIn(guardCases), testing::ValuesIn(faultKinds)),
                         [](const testing::TestParamInfo<std::tuple<GuardCase, FaultKind>>& item) {
                             return std::string(std::get<0>(item.param).name) + "_" + std::get<1>(item.param).name;
                         });

// ---- The record itself ----

using LayerFailureRecord = LayerTest;

// The record keeps only the latest failure: the flag stays 1 rather than counting up, and the text
// of the write's failure overwrites "first".
TEST_F(LayerFailureRecord, SecondFailureReplacesTheText)
{
    fake().failOn("readAdapter", 1, FakeFault::Standard, "first");
    fake().failOn("writeAdapter", 1, FakeFault::Standard, "second");
    stderrOf([] {
        HW_Read(0, 0, 1, 0);
        HW_Write(0, 0, 1, 0, 0);
    });
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "second");
}

// A successful read returns its value (9 from MMD 1, register 0) but does not clear the flag or
// the text. Both stay until HW_Initialize.
TEST_F(LayerFailureRecord, SuccessAfterAFailureLeavesTheFlagSet)
{
    fake().failOn("readAdapter", 1, FakeFault::Standard, "gone");
    stderrOf([] { HW_Read(0, 0, 1, 0); });
    fake().phyAt(0, 0).c45[{1, 0}] = 9;
    EXPECT_EQ(HW_Read(0, 0, 1, 0), 9u);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "gone");
}

// A successful initialize returns 1 and clears the flag, but HW_Error still returns the old text.
TEST_F(LayerFailureRecord, InitializeClearsTheFlagAndKeepsTheText)
{
    fake().failOn("readAdapter", 1, FakeFault::Standard, "kept");
    stderrOf([] { HW_Read(0, 0, 1, 0); });
    EXPECT_EQ(HW_Initialize(), 1);
    EXPECT_EQ(HW_Fail(), 0);
    EXPECT_EQ(error(), "kept");
}

// Even when the interface object's initialize throws, the delegation entry is back to 1 and
// clause22Enable for adapter 5 is back to 0. Initialize stays silent, records the Device-style
// text and returns 0.
TEST_F(LayerFailureRecord, FailingInitializeStillResetsTheRoutingTables)
{
    delegate(5, {});
    clause22Enable[5] = 1;
    fake().failOn("initialize", 1, FakeFault::Device, "no board");
    EXPECT_EQ(stderrOf([] { EXPECT_EQ(HW_Initialize(), 0); }), "");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "Device Communication problem: no board");
    EXPECT_EQ(HW_GetDelegationType(3, 5), 1);
    EXPECT_EQ(clause22Enable[5], 0u);
}

// number starts at 1, so reading 0 afterwards proves the export assigned its neutral result. An
// unknown name is a failure that is both printed and recorded.
TEST_F(LayerFailureRecord, DeviceNumberOfAnUnknownNamePrints)
{
    uint32_t number = 1;
    EXPECT_EQ(stderrOf([&] { number = HW_DeviceNumber("nobody"); }), "Error: Device not found/in use: nobody\n");
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(error(), "Device not found/in use: nobody");
}

// Index 8 is past the eight fake devices, so the open fails with "<index 8>" in the text.
// OpenAdapter is a silent entry, so nothing is printed.
TEST_F(LayerFailureRecord, OpenAdapterThatCannotOpenIsSilent)
{
    EXPECT_EQ(stderrOf([] { EXPECT_EQ(HW_OpenAdapter(8), 0); }), "");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "Device not found/in use: <index 8>");
}

// Unlike OpenAdapter(8), looking up the name of an unknown index returns null and leaves the
// failure flag clear.
TEST_F(LayerFailureRecord, UnknownAdapterNameIsNullWithoutAFailure)
{
    EXPECT_EQ(HW_Device(8), nullptr);
    EXPECT_EQ(HW_Device_FullName(99), nullptr);
    EXPECT_STREQ(HW_Device(3), "Fake:3");
    EXPECT_STREQ(HW_Device_FullName(3), "Fake:3");
    EXPECT_EQ(HW_Fail(), 0);
}

// Revision is null for every adapter tried, including 0 and 0xFFFFFFFF. HW_CallException neither
// calls the interface object nor sets the flag.
TEST_F(LayerFailureRecord, RevisionIsNullAndCallExceptionDoesNothing)
{
    for (uint32_t adapter : {0u, 1u, 8u, 0xFFFFFFFFu}) {
        EXPECT_EQ(HW_Device_Revision(adapter), nullptr);
    }
    HW_CallException();
    EXPECT_EQ(HW_Fail(), 0);
    EXPECT_TRUE(fake().calls.empty());
}

// Open passes the name on as given ("FAKE:5"), resolves it twice through deviceNumber, opens
// adapter 5 and makes 5 the default, in that order.
TEST_F(LayerFailureRecord, OpenOpensByNameAndMakesItTheDefault)
{
    fake().reset(8);
    EXPECT_EQ(HW_Open("FAKE:5"), 1);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"open(FAKE:5)", "deviceNumber(FAKE:5)", "openAdapter(5)",
                                                      "deviceNumber(FAKE:5)", "setDefaultAdapter(5)"}));
    EXPECT_EQ(HW_GetDefaultAdapter(), 5u);
    EXPECT_TRUE(fake().isOpen(5));
}

// When open throws, none of the later steps of the open sequence run. The failure is recorded but
// not printed.
TEST_F(LayerFailureRecord, FailedOpenStopsSilently)
{
    fake().failOn("open", 1, FakeFault::Standard, "busy");
    EXPECT_EQ(stderrOf([] { EXPECT_EQ(HW_Open("Fake:5"), 0); }), "");
    EXPECT_EQ(fake().calls, std::vector<std::string>{"open(Fake:5)"});
    EXPECT_EQ(error(), "busy");
}

// Without faults, the device-level exports hand back the interface object's results, and none of
// them sets the flag.
TEST_F(LayerFailureRecord, DeviceLevelExportsPassTheirResults)
{
    EXPECT_EQ(HW_NumberOfDevices(), 8);
    char** names = HW_DeviceList();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[7], "Fake:7");
    EXPECT_EQ(HW_DeviceNumber("fake:6"), 6u);
    EXPECT_EQ(HW_SetDefaultAdapter(6), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 6u);
    HW_SetDeviceParameters(2, 17, 5);
    EXPECT_EQ(HW_GetDeviceParameters(2, 17), 1u);
    EXPECT_TRUE(fake().smbusAt(2));
    EXPECT_EQ(HW_CloseAdapter(2), 1);
    EXPECT_FALSE(fake().isOpen(2));
    // HW_Close closes adapter 0 and also sets the default adapter back to 0.
    HW_Close();
    EXPECT_FALSE(fake().isOpen(0));
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    EXPECT_EQ(HW_Fail(), 0);
}

// The setter writes the exported Default_PHY_ID variable itself, not a private copy.
TEST_F(LayerFailureRecord, DefaultPhyIdIsKept)
{
    HW_SetDefault_PHY_ID(5);
    EXPECT_EQ(HW_GetDefault_PHY_ID(), 5u);
    EXPECT_EQ(Default_PHY_ID, 5u);
}

}  // namespace
