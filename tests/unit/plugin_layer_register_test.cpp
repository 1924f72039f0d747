// Register, board, I2C and GPIO exports, and the PhySelector decoding of every selector entry.
#include <functional>

#include "plugin_layer_support.h"

namespace {

// ---- PhySelector: bit 31 set names adapter (bits 30-16) and PHY (bits 15-0) ----

struct SelectorCase {
    const char* name;
    // Runs one export with the selector under test; the other arguments are fixed so the expected
    // strings can spell them out, MMD 1 as 01 and register 2 as 0002.
    std::function<void(uint32_t selector)> call;
    const char* adapterForm;  // the call for selector 0x80030007 (adapter 3, PHY 7)
    const char* defaultForm;  // the call for selector 7 on the default adapter
};

// Lets GoogleTest print a case by its name alone, since the std::function member has nothing
// printable.
void PrintTo(const SelectorCase& c, std::ostream* os)
{
    *os << c.name;
}

// With bit 31 set, 0x80030007 carries 3 in bits 30-16 and 7 in bits 15-0, so every adapterForm
// starts (3,7. The two Execute rows have no default-adapter call of their own. With bit 31 clear
// they still make the adapter call, passing default adapter 1 from SetUp. HW_API_Read32 and
// HW_API_Write32 expect the same back-end calls as the KV_API_ 32-bit entries.
const SelectorCase selectorCases[] = {
    {"MdioRead", [](uint32_t s) { KV_API_MDIO_Read_Abstracted(s, 1, 2); }, "readAdapter(3,7,01,0002)",
     "read(7,01,0002)"},
    {"MdioWrite", [](uint32_t s) { KV_API_MDIO_Write_Abstracted(s, 1, 2, 3); }, "writeAdapter(3,7,01,0002,0003)",
     "write(7,01,0002,0003)"},
    {"MdioReadC22", [](uint32_t s) { KV_API_MDIO_Read_C22(s, 2); }, "readAdapter_c22(3,7,2)", "read_c22(7,2)"},
    {"MdioWriteC22", [](uint32_t s) { KV_API_MDIO_Write_C22(s, 2, 3); }, "writeAdapter_c22(3,7,2,0003)",
     "write_c22(7,2,0003)"},
    {"BlockRead", [](uint32_t s) { KV_API_MDIO_BlockRead_Abstracted(s, 1, 2); }, "blockReadAdapter(3,7,01,0002)",
     "blockRead(7,01,0002)"},
    {"BlockWrite", [](uint32_t s) { KV_API_MDIO_BlockWrite_Abstracted(s, 1, 2, 3); },
     "blockWriteAdapter(3,7,01,0002,0003)", "blockWrite(7,01,0002,0003)"},
    {"Execute", [](uint32_t s) { KV_API_MDIO_BlockOperationExecute_Abstarcted(s); },
     "blockOperationExecuteAdapter(3,7)", "blockOperationExecuteAdapter(1,7)"},
    {"ExecuteC22", [](uint32_t s) { KV_API_MDIO_BlockOperationExecute_C22_Abstarcted(s); },
     "blockOperationExecuteAdapter_c22(3,7)", "blockOperationExecuteAdapter_c22(1,7)"},
    {"Read32", [](uint32_t s) { KV_API_Read32_Abstracted(s, 0x10); }, "read32Adapter(3,7,10)", "read32(7,10)"},
    {"Write32", [](uint32_t s) { KV_API_Write32_Abstracted(s, 0x10, 1); }, "write32Adapter(3,7,10,00000001)",
     "write32(7,10,00000001)"},
    {"ApiRead32", [](uint32_t s) { HW_API_Read32(s, 0x10); }, "read32Adapter(3,7,10)", "read32(7,10)"},
    {"ApiWrite32", [](uint32_t s) { HW_API_Write32(s, 0x10, 1); }, "write32Adapter(3,7,10,00000001)",
     "write32(7,10,00000001)"},
    {"KvMdioWrite", [](uint32_t s) { KV_API_MDIO_Write(s, 1, 2, 3); }, "writeAdapter(3,7,01,0002,0003)",
     "write(7,01,0002,0003)"},
};

class LayerSelector : public LayerTest, public testing::WithParamInterface<SelectorCase> {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // Default adapter 1 is what the Execute rows' defaultForm expects. The calls are cleared
        // afterwards so that front() is the call made by the entry under test.
        HW_SetDefaultAdapter(1);
        fake().calls.clear();
    }
};

TEST_P(LayerSelector, Bit31SelectsTheAdapterForm)
{
    GetParam().call(0x80030007);
    ASSERT_FALSE(fake().calls.empty());
    EXPECT_EQ(fake().calls.front(), GetParam().adapterForm);
    // A selector that decodes properly must leave no recorded failure; error() is streamed so that
    // any stray failure shows its text.
    EXPECT_EQ(HW_Fail(), 0) << error();
}

TEST_P(LayerSelector, Bit31ClearSelectsTheDefaultAdapterForm)
{
    GetParam().call(7);
    ASSERT_FALSE(fake().calls.empty());
    EXPECT_EQ(fake().calls.front(), GetParam().defaultForm);
    EXPECT_EQ(HW_Fail(), 0) << error();
}

TEST_P(LayerSelector, TheWholeAdapterFieldIsDecoded)
{
    // 0xFFFF0005 sets every one of bits 30-16, giving 0x7FFF = 32767, and PHY 5. A decode that
    // dropped any adapter bit would give a smaller number. The fake has no such adapter, so the
    // call fails and stderrOf swallows its report.
    stderrOf([] { GetParam().call(0xFFFF0005); });
    ASSERT_FALSE(fake().calls.empty());
    EXPECT_NE(fake().calls.front().find("(32767,5"), std::string::npos) << fake().calls.front();
    EXPECT_EQ(error(), "Device not found/in use: <index 32767>");
}

INSTANTIATE_TEST_SUITE_P(Entries, LayerSelector, testing::ValuesIn(selectorCases),
                         [](const testing::TestParamInfo<SelectorCase>& item) { return item.param.name; });

TEST_F(LayerTest, SelectorRowsShowTheDefaultAdapterAndTheWholeSelector)
{
    // Default adapter 6 differs from the selector's adapter 2. The row therefore proves that its
    // first column is the default adapter and its second the whole selector in decimal (0x80020005
    // = 2147614725), while the back-end call gets the decoded 2 and 5.
    HW_SetDefaultAdapter(6);
    fake().reg32At(2, 5, 0x4000) = 0x12345678;
    traceOn();
    EXPECT_EQ(HW_API_Read32(0x80020005, 0x4000), 0x12345678u);
    EXPECT_EQ(fake().calls.back(), "read32Adapter(2,5,4000)");
    EXPECT_EQ(rows(), "6,2147614725,MR,004000,12345678");
}

TEST_F(LayerTest, QueuedRegisterSelectorIsNotDecoded)
{
    // The 32-bit queued forms hand the selector on as a PHY of the default adapter.
    HW_SetDefaultAdapter(2);
    fake().calls.clear();
    traceOn();
    // KV_API_BlockRead32 passes 0x80030007 (2147680263) on undecoded, as the PHY of default
    // adapter 2. The fake back end rejects that PHY, which gives the expected stderr line. The row
    // uses kind AR with empty fields instead of the MR layout.
    const std::string errors = stderrOf([] { KV_API_BlockRead32(0x80030007, 0x10); });
    EXPECT_EQ(fake().calls, std::vector<std::string>{"blockRead32Adapter(2,2147680263,10)"});
    EXPECT_EQ(errors, "Error: Fake:2: DEV ID invalid: 128\n");
    EXPECT_EQ(rows(), "2,2147680263,AR,,10,");
}

// ---- 32-bit registers ----

TEST_F(LayerTest, Read32AndWrite32PassValuesAndWriteRows)
{
    fake().reg32At(3, 4, 0x4000) = 0xCAFEF00D;
    traceOn();
    EXPECT_EQ(HW_Read32(3, 4, 0x4000), 0xCAFEF00Du);
    HW_Write32(3, 4, 0x4004, 0x01020304);
    EXPECT_EQ(fake().reg32At(3, 4, 0x4004), 0x01020304u);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"read32Adapter(3,4,4000)", "write32Adapter(3,4,4004,01020304)"}));
    // rows() joins the rows with nothing between them, so the read row ends in CAFEF00D and the
    // write row's 3,4 follows at once. Each row holds adapter, PHY, kind, a six-digit hex address
    // and an eight-digit hex value.
    EXPECT_EQ(rows(), "3,4,MR,004000,CAFEF00D3,4,MW,004004,01020304");
}

TEST_F(LayerTest, FailedRegisterReadShowsZeroInItsRow)
{
    // With adapter 3 closed, both calls fail in the back end, yet each still writes its row. The
    // read row carries the 0 it returned and the write row the value it tried to write. The API
    // write's row starts with default adapter 0 and the whole selector 0x80030004 = 2147680260.
    HW_CloseAdapter(3);
    traceOn();
    const std::string errors = stderrOf([] {
        EXPECT_EQ(HW_Read32(3, 4, 0x4000), 0u);
        HW_API_Write32(0x80030004, 0x4000, 9);
    });
    EXPECT_EQ(errors, "Error: Device not found/in use: <index 3>\nError: Device not found/in use: <index 3>\n");
    EXPECT_EQ(rows(), "3,4,MR,004000,000000000,2147680260,MW,004000,00000009");
    EXPECT_EQ(HW_Fail(), 1);
}

TEST_F(LayerTest, AddressSteppingFormsWriteNoRows)
{
    fake().reg32At(1, 2, 0x100) = 0xA;
    fake().reg32At(1, 2, 0x104) = 0xB;
    traceOn();
    // HW_Read32 at 0x100 leaves the fake's current address there. The current-address read
    // re-reads 0x100, and the pre-increment read moves to 0x104. The current-address write then
    // lands on 0x104 and the pre-increment write on 0x108, so each pre-increment steps four bytes.
    HW_Read32(1, 2, 0x100);
    const std::string before = rows();
    EXPECT_EQ(HW_Read32CurrentAddress(1, 2), 0xAu);
    EXPECT_EQ(HW_Read32PreIncrementAddress(1, 2), 0xBu);
    HW_Write32CurrentAddress(1, 2, 0xC);
    HW_Write32PreIncrementAddress(1, 2, 0xD);
    EXPECT_EQ(fake().reg32At(1, 2, 0x104), 0xCu);
    EXPECT_EQ(fake().reg32At(1, 2, 0x108), 0xDu);
    // None of the four stepping calls adds a row to the trace.
    EXPECT_EQ(rows(), before);
}

// ---- Widths an interface object does not carry ----

struct WidthCase {
    const char* name;
    std::function<uint64_t()> call;
    const char* text;
    // The row the call still writes. A write shows its value cut to the width: 0x1234 through
    // HW_Write8 becomes 00000034 and 0x1FFFF through HW_API_Write16 becomes 0000FFFF. A read shows
    // 0, and 64-bit rows widen to sixteen hex digits.
    const char* row;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << c.name;
}

// HW_ entries name adapter 1 and PHY 2. HW_API_ entries pass a selector on default adapter 5,
// which fills the first column of their rows, and report under the KV_API_ name. 0x80010002 keeps
// its whole value, 2147549186, in the second column.
const WidthCase widthCases[] = {
    {"HwWrite8", [] { HW_Write8(1, 2, 0x100, 0x1234); return uint64_t{0}; }, "Error: HW_Write8() is not supported.",
     "1,2,MW,000100,00000034"},
    {"HwWrite16", [] { HW_Write16(1, 2, 0x100, 0x123456); return uint64_t{0}; }, "Error: HW_Write16() is not supported.",
     "1,2,MW,000100,00003456"},
    {"HwRead8", [] { return uint64_t{HW_Read8(1, 2, 0x100)}; }, "Error: HW_Read8() is not supported.",
     "1,2,MR,000100,00000000"},
    {"HwRead16", [] { return uint64_t{HW_Read16(1, 2, 0x100)}; }, "Error: HW_Read16() is not supported.",
     "1,2,MR,000100,00000000"},
    {"HwWrite64", [] { HW_Write64(1, 2, 0x100, 0x0102030405060708ull); return uint64_t{0}; },
     "Error: HW_Write64() is not supported.", "1,2,MW,000100,0102030405060708"},
    {"HwRead64", [] { return HW_Read64(1, 2, 0x100); }, "Error: HW_Read64() is not supported.",
     "1,2,MR,000100,0000000000000000"},
    {"ApiWrite8", [] { HW_API_Write8(0x80010002, 0x100, 0x1FF); return uint64_t{0}; },
     "Error: KV_API_Write8() is not supported.", "5,2147549186,MW,000100,000000FF"},
    {"ApiWrite16", [] { HW_API_Write16(2, 0x100, 0x1FFFF); return uint64_t{0}; },
     "Error: KV_API_Write16() is not supported.", "5,2,MW,000100,0000FFFF"},
    {"ApiRead8", [] { return uint64_t{HW_API_Read8(2, 0x100)}; }, "Error: KV_API_Read8() is not supported.",
     "5,2,MR,000100,00000000"},
    {"ApiRead16", [] { return uint64_t{HW_API_Read16(2, 0x100)}; }, "Error: KV_API_Read16() is not supported.",
     "5,2,MR,000100,00000000"},
    {"ApiWrite64", [] { HW_API_Write64(2, 0x100, 1); return uint64_t{0}; }, "Error: KV_API_Write64() is not supported.",
     "5,2,MW,000100,0000000000000001"},
    {"ApiRead64", [] { return HW_API_Read64(2, 0x100); }, "Error: KV_API_Read64() is not supported.",
     "5,2,MR,000100,0000000000000000"},
};

class LayerWidth : public LayerTest, public testing::WithParamInterface<WidthCase> {};

TEST_P(LayerWidth, FailsWithItsTextAndStillWritesItsRow)
{
    const WidthCase& c = GetParam();
    HW_SetDefaultAdapter(5);
    fake().calls.clear();
    traceOn();
    // result starts at 1, so the check proves the call returned 0 rather than leaving it
    // untouched.
    uint64_t result = 1;
    const std::string errors = stderrOf([&] { result = c.call(); });
    EXPECT_EQ(result, 0u);
    // The reporter puts "Error: " before every text it prints, this one included.
    EXPECT_EQ(errors, std::string("Error: ") + c.text + "\n");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), c.text);
    EXPECT_EQ(rows(), c.row);
    // The unsupported widths never reach the back end.
    EXPECT_TRUE(fake().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Entries, LayerWidth, testing::ValuesIn(widthCases),
                         [](const testing::TestParamInfo<WidthCase>& item) { return item.param.name; });

// ---- Board registers, I2C and GPIO ----

TEST_F(LayerTest, BoardRegistersOfATesselBoard)
{
    // The fake makes adapter 2 a Tessel board. Values written through the default-adapter form and
    // through the adapter form are read back through the other form, so both address the same
    // board registers.
    fake().setTessel(2, true);
    HW_SetDefaultAdapter(2);
    Board_Write(0x10, 0xAB);
    Board_WriteAdapter(2, 0x14, 0xCD);
    EXPECT_EQ(Board_Read(0x14), 0xCDu);
    EXPECT_EQ(Board_ReadAdapter(2, 0x10), 0xABu);
    EXPECT_EQ(HW_Fail(), 0);
}

TEST_F(LayerTest, BoardRegistersOfAJ3BoardFail)
{
    uint32_t value = 1;
    // Without setTessel the default adapter's board is not a Tessel board. The access ends in
    // std::bad_cast, whose text is both reported and recorded as the failure, and Board_Read
    // returns 0.
    const std::string errors = stderrOf([&] { value = Board_Read(0x10); });
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(errors, "Error: std::bad_cast\n");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), "std::bad_cast");
}

TEST_F(LayerTest, I2cOfAJ3Board)
{
    std::vector<unsigned char> bytes{0x10, 0x20, 0x30};
    // The write is recorded once on adapter 3, with device address 0x50 and the bytes unchanged.
    i2c_WriteAdapter(3, 0x50, bytes);
    ASSERT_EQ(fake().i2cWrites(3).size(), 1u);
    EXPECT_EQ(fake().i2cWrites(3)[0].first, 0x50u);
    EXPECT_EQ(fake().i2cWrites(3)[0].second, (std::vector<uint8_t>{0x10, 0x20, 0x30}));

    fake().i2cDevice(3, 0x51) = {0, 1, 2, 3, 4, 5};
    // The device holds bytes 0 to 5; starting at 2 and taking 3 gives 2, 3, 4. The logged call
    // shows the address in hex and the other arguments passed on unchanged.
    EXPECT_EQ(i2c_ReadAdapter(3, 0x51, 2, 1, 3), (std::vector<unsigned char>{2, 3, 4}));
    EXPECT_EQ(fake().calls.back(), "i2cReadAdapter(3,51,2,1,3)");
    EXPECT_EQ(HW_Fail(), 0);
}

TEST_F(LayerTest, I2cOfAnAdapterThatFailsIsEmpty)
{
    HW_CloseAdapter(3);
    // result starts non-empty, so the check proves that the failing read replaced it with an empty
    // vector.
    std::vector<unsigned char> result{9};
    stderrOf([&] { result = i2c_ReadAdapter(3, 0x51, 0, 1, 4); });
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(HW_Fail(), 1);
}

TEST_F(LayerTest, GpioTakesTheLowBitsOfPinAndLevel)
{
    // Pin 0x105 and level 0x201 reach the back end as 5 and 1. The get call's pin 0x305 also
    // becomes 5, so it reads back the level just set.
    HW_GpioSetAdapter(4, 0x105, 0x201);
    EXPECT_EQ(fake().calls.back(), "gpioSetAdapter(4,5,1)");
    EXPECT_EQ(fake().gpioAt(4, 5), 1);
    uint8_t level = 0;
    HW_GpioGetAdapter(4, 0x305, &level);
    EXPECT_EQ(fake().calls.back(), "gpioGetAdapter(4,5)");
    EXPECT_EQ(level, 1);
    EXPECT_EQ(HW_Fail(), 0);
}

}  // namespace
