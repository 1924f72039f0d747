// BAR registers and configuration space: where the bytes of each width land in the BAR file, the
// range and BAR checks with their texts, the default BAR, the trace rows, the adapter the
// default-adapter forms act on, and configuration-space reads and masked writes.
#include <filesystem>

#include "diag_internal.h"
#include "diag_support.h"

namespace {

using DiagRegister = DiagTest;

// Every range boundary below is derived from this length, so the cases follow it if the standard
// BAR 0 size changes.
constexpr uint32_t BarLength = revevo::StandardBar0Length;

// The register and configuration calls under test take a DEVICE_INFO record rather than an adapter
// index; this returns the record the library keeps for adapter 0 in its global adapters table.
DEVICE_INFO* adapterZero()
{
    return adapters.devices[0];
}

// Each case writes through one export, dumps the 8 bytes of resource0 from the aligned offset,
// then reads the value back. The offsets lie 0x100 apart, so no case sees another's bytes. A write
// keeps only the low bits of its width: 0x1AB through HW_Write8 at 0x101 leaves just ab at byte 1,
// and 0x1BEEF through HW_Write16 at 0x202 leaves ef be, little-endian, at bytes 2 and 3.
TEST_F(DiagRegister, EachWidthLandsAtItsBytes)
{
    ASSERT_TRUE(openStandard());
    struct Case {
        const char* name;
        void (*write)();
        uint32_t offset;
        const char* bytes;  // od of 8 bytes from offset
        uint64_t (*read)();
        uint64_t value;
    };
    // The 64AnyBar case writes with BAR 5 and reads with BAR 3, yet the bytes land in resource0
    // and read back unchanged, so the 64-bit exports do not act on the BAR index they are given.
    const Case cases[] = {
        {"8", [] { HW_Write8(0, 0, 0x101, 0x1AB); }, 0x100, "00 ab 00 00 00 00 00 00",
         [] { return uint64_t{HW_Read8(0, 0, 0x101)}; }, 0xAB},
        {"16", [] { HW_Write16(0, 0, 0x202, 0x1BEEF); }, 0x200, "00 00 ef be 00 00 00 00",
         [] { return uint64_t{HW_Read16(0, 0, 0x202)}; }, 0xBEEF},
        {"32", [] { HW_Write32(0, 0, 0x304, 0xA1B2C3D4); }, 0x300, "00 00 00 00 d4 c3 b2 a1",
         [] { return uint64_t{HW_Read32(0, 0, 0x304)}; }, 0xA1B2C3D4},
        {"32Unaligned", [] { HW_Write32(0, 0, 0x401, 0x11223344); }, 0x400, "00 44 33 22 11 00 00 00",
         [] { return uint64_t{HW_Read32(0, 0, 0x401)}; }, 0x11223344},
        {"64", [] { HW_Write64(0, 0, 0x500, 0x0102030405060708ull); }, 0x500, "08 07 06 05 04 03 02 01",
         [] { return HW_Read64(0, 0, 0x500); }, 0x0102030405060708ull},
        {"64AnyBar", [] { HW_Write64(0, 5, 0x600, 0xCAFEull); }, 0x600, "fe ca 00 00 00 00 00 00",
         [] { return HW_Read64(0, 3, 0x600); }, 0xCAFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_EQ(HW_Fail(), 0) << HW_Error();
        // The zero bytes around each value are part of the expected text, so a write that spilled
        // into a neighbour fails here, such as the unaligned 32-bit one at 0x401 reaching 0x400 or
        // 0x405.
        EXPECT_EQ(od(resourcePath(0, 0), c.offset, 8), c.bytes);
        EXPECT_EQ(c.read(), c.value);
        EXPECT_EQ(HW_Fail(), 0) << HW_Error();
    }
}

// An access fits only when all its bytes lie below BarLength: 4 bytes at BarLength - 4 end on the
// last byte, while 4 at BarLength - 3 reach one byte past it. In the last two cases address plus
// width passes 32 bits (0xFFFFFFFF + 4 wraps to 3), and they must still be refused.
TEST_F(DiagRegister, AccessMustLieWholeInsideTheBar)
{
    ASSERT_TRUE(openStandard());
    struct Case {
        unsigned width;
        uint32_t address;
        bool fits;
    };
    const Case cases[] = {
        {1, BarLength - 1, true}, {1, BarLength, false},     {2, BarLength - 2, true},
        {2, BarLength - 1, false}, {4, BarLength - 4, true}, {4, BarLength - 3, false},
        {4, BarLength, false},     {8, BarLength - 8, true}, {8, BarLength - 7, false},
        {4, 0xFFFFFFFF, false},    {8, 0xFFFFFFFC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " bytes at 0x" << std::hex << c.address);
        startTrace();
        int status = -2;
        switch (c.width) {
        case 1:
            status = WriteMacRegister8(adapterZero(), 0, c.address, 0x5A);
            break;
        case 2:
            status = WriteMacRegister16(adapterZero(), 0, c.address, 0x5A5A);
            break;
        case 4:
            status = WriteMacRegister32(adapterZero(), 0, c.address, 0x5A5A5A5A);
            break;
        default:
            // The 64-bit form takes no BAR index; for the standard device its bytes go to
            // resource0, as the first test shows.
            status = WriteMacRegister64(adapterZero(), c.address, 0x5A5A5A5A5A5A5A5Aull);
            break;
        }
        EXPECT_EQ(status, c.fits ? 0 : -1);
        char text[80];
        // The refusal names the address and, as the maximum, the BAR length itself rather than its
        // last valid offset, both as 8 hex digits.
        std::snprintf(text, sizeof text, "Address 0x%08x out of range (max 0x%08x)", c.address, BarLength);
        // The text must appear for every refused case and be absent for every case that fits.
        EXPECT_EQ(trace().find(text) != std::string::npos, !c.fits) << trace();
        stopTrace();
    }
    // A write past the end of the resource file would lengthen it, so an unchanged size shows that
    // no refused write reached the file.
    EXPECT_EQ(std::filesystem::file_size(resourcePath(0, 0)), BarLength) << "nothing was written past the BAR";
}

// The device maps only BAR 2, and only index 2 succeeds. An unmapped index from 0 to 5, or -1,
// fails with "Default BAR not mapped", while 6 and -2 fail with no text at all.
TEST_F(DiagRegister, BarIndexAndMappingChecks)
{
    revevo::Device d = revevo::standardDevice(0);
    d.bars = {{2, 0xF0000000, 0x1000}};
    ASSERT_TRUE(makeTree({d}));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    struct Case {
        int bar;
        int status;
        const char* message;  // null: nothing logged
    };
    const Case cases[] = {{2, 0, nullptr},  {0, -1, "Default BAR not mapped"}, {-1, -1, "Default BAR not mapped"},
                          {6, -1, nullptr}, {-2, -1, nullptr},                 {5, -1, "Default BAR not mapped"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        startTrace();
        uint32_t value = 0;
        EXPECT_EQ(ReadMacRegister32(adapterZero(), c.bar, 0x10, &value), c.status);
        const std::string text = trace();
        const std::string header = "adapter,phy,op,mmd,address,value,\n";
        // ReadMacRegister32 writes no trace row of its own: the stream holds the header row
        // written when logging is enabled, followed by any error text with no newline.
        EXPECT_EQ(text, header + (c.message != nullptr ? c.message : ""));
        stopTrace();
    }
    // A null out pointer is refused even for the mapped BAR.
    EXPECT_EQ(ReadMacRegister32(adapterZero(), 2, 0x10, nullptr), -1);

    // The exported form reports through HW_Fail and HW_Error instead of a return value; an unknown
    // BAR 9 gives the generic write text.
    HW_Write32_Abstracted(0, 9, 0x10, 1);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Unable to write data in HW_Write32_Abstracted()");
}

// With BARs 1 and 3 mapped and no BAR 0, both index -1 and the 64-bit export land in resource1,
// while an explicit index 3 reaches resource3. The 16-byte dump from 0x20 shows the 32-bit value,
// the four untouched bytes at 0x24, then the 64-bit value at 0x28, each little-endian.
TEST_F(DiagRegister, DefaultBarServesIndexMinusOneAndTheWideAccesses)
{
    revevo::Device d = revevo::standardDevice(0);
    d.bars = {{1, 0xF0000000, 0x1000}, {3, 0xF0100000, 0x1000}};
    ASSERT_TRUE(makeTree({d}));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    // The exported BAR parameter is unsigned, so 0xFFFFFFFF is how index -1 is passed.
    HW_Write32(0, 0xFFFFFFFF, 0x20, 0x01020304);
    // BAR 0 is passed but not mapped; the wide write still succeeds, into the default BAR.
    HW_Write64(0, 0, 0x28, 0x1122334455667788ull);
    HW_Write32(0, 3, 0x20, 0xAABBCCDD);
    EXPECT_EQ(HW_Fail(), 0) << HW_Error();
    EXPECT_EQ(od(resourcePath(d, 1), 0x20, 16), "04 03 02 01 00 00 00 00 88 77 66 55 44 33 22 11");
    EXPECT_EQ(od(resourcePath(d, 3), 0x20, 4), "dd cc bb aa");
}

// driverControlInitialization builds the adapter list without opening any device, so each of the
// five calls returns -1 and appends "Device not opened" after the header, with nothing between the
// copies.
TEST_F(DiagRegister, ClosedDeviceRefusesEveryAccess)
{
    ASSERT_TRUE(makeStandardTree(1));
    ASSERT_EQ(driverControlInitialization(), 0);
    // The first record on adapter_list, reached through its list link.
    DEVICE_INFO* record = deviceOfLink(adapter_list.next);
    startTrace();
    uint32_t value = 0;
    uint64_t wide = 0;
    EXPECT_EQ(ReadMacRegister32(record, 0, 0, &value), -1);
    EXPECT_EQ(WriteMacRegister64(record, 0, 1), -1);
    EXPECT_EQ(ReadMacRegister64(record, 0, &wide), -1);
    EXPECT_EQ(ReadPciExConfig32(record, 0, 0xFFFFFFFF, 0, &value), -1);
    EXPECT_EQ(WritePciExConfig32(record, 0, 0xFFFFFFFF, 0, 1), -1);
    EXPECT_EQ(trace(), "adapter,phy,op,mmd,address,value,\nDevice not openedDevice not openedDevice not opened"
                       "Device not openedDevice not opened");
}

// The configuration file is 4096 bytes, and its last dword is first overwritten with known bytes.
// A mask keeps only its bits (0x0000FFFF gives 0x1D6A out of 0xC6011D6A); bytes 11 22 33 44 read
// little-endian give 0x44332211; offset 4093 has only three bytes left and fails as a short read;
// 4096 is past the size; mode 1 fails without text.
TEST_F(DiagRegister, ConfigurationSpaceReadsDwordsWithinItsSize)
{
    ASSERT_TRUE(openStandard());
    std::string config = readFile(configPath(0));
    config.replace(4092, 4, "\x11\x22\x33\x44", 4);
    writeFile(configPath(0), config);
    struct Case {
        uint32_t offset;
        uint32_t mask;
        uint8_t mode;
        int status;
        uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {0, 0xFFFFFFFF, 0, 0, 0xC6011D6A, nullptr},
        {0, 0x0000FFFF, 0, 0, 0x1D6A, nullptr},
        {4092, 0xFFFFFFFF, 0, 0, 0x44332211, nullptr},
        {4093, 0xFFFFFFFF, 0, -1, 0, "Read from CS failed at 0x0ffd: short read"},
        {4096, 0xFFFFFFFF, 0, -1, 0, "Address 0x00001000 out of range (max 0x00001000)"},
        {0, 0xFFFFFFFF, 1, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        startTrace();
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ReadPciExConfig32(adapterZero(), c.offset, c.mask, c.mode, &value), c.status);
        EXPECT_EQ(value, c.status == 0 ? c.value : 0xDEADBEEF) << "a failed read leaves its out value";
        EXPECT_EQ(trace(), std::string("adapter,phy,op,mmd,address,value,\n") + (c.message ? c.message : ""));
        stopTrace();
    }
}

// The cases run in order on dword 0, each starting from the previous result, and the file must
// hold (old & ~mask) | (value & mask). First, old 0xC6011D6A with mask 0x0000FF00 takes only byte
// 1 of 0x12345678, giving 6a 56 01 c6. Last, old 0x12345678 with mask 0xF000000F and value
// 0xABCDEF01 gives 0xA2345671. A zero mask leaves the dword as it was.
TEST_F(DiagRegister, MaskedConfigurationWriteMergesTheCurrentDword)
{
    ASSERT_TRUE(openStandard());
    struct Case {
        uint32_t mask;
        uint32_t value;
        const char* bytes;
    };
    const Case cases[] = {
        {0x0000FF00, 0x12345678, "6a 56 01 c6"},
        {0xFFFFFFFF, 0x12345678, "78 56 34 12"},
        {0x00000000, 0xFFFFFFFF, "78 56 34 12"},
        {0xF000000F, 0xABCDEF01, "71 56 34 a2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        EXPECT_EQ(WritePciExConfig32(adapterZero(), 0, c.mask, 0, c.value), 0);
        EXPECT_EQ(od(configPath(0), 0, 4), c.bytes);
    }
    EXPECT_EQ(WritePciExConfig32(adapterZero(), 0, 0xFFFFFFFF, 1, 0), -1) << "only mode 0 is served";
    // A dword the file cannot give whole is never merged into.
    EXPECT_EQ(WritePciExConfig32(adapterZero(), 4094, 0x0000FFFF, 0, 0x1234), -1);
    // The refused write at 4094 did not lengthen the file either.
    EXPECT_EQ(std::filesystem::file_size(configPath(0)), 4096u);
}

// Offsets up to 0xFFC, the last dword of the 4096-byte space, are served, and 0x1000 is refused
// with its own text. An adapter that exists but was never opened fails with the access texts, and
// index 2, past the two adapters built, fails with the adapter text.
TEST_F(DiagRegister, ConfigurationExportsCheckTheirOffsetAndAdapter)
{
    ASSERT_TRUE(openStandard(2));
    EXPECT_EQ(HW_ConfigSpaceRead_Abstracted(0, 0xFFC), 0u);
    EXPECT_EQ(HW_Fail(), 0) << HW_Error();
    EXPECT_EQ(HW_ConfigSpaceRead_Abstracted(0, 0x1000), 0u);
    EXPECT_EQ(errorText(), "Invalif offset in HW_ConfigSpaceRead_Abstracted()");
    HW_ConfigSpaceWrite_Abstracted(0, 0x1000, 0xFFFFFFFF, 1);
    EXPECT_EQ(errorText(), "Invalif offset in HW_ConfigSpaceWrite_Abstracted()");
    // A full-mask write to 0x10 replaces the whole dword, which the following read returns.
    HW_ConfigSpaceWrite_Abstracted(0, 0x10, 0xFFFFFFFF, 0xF0000000);
    EXPECT_EQ(HW_Fail(), 0);
    EXPECT_EQ(HW_ConfigSpaceRead_Abstracted(0, 0x10), 0xF0000000u);

    // Adapter 1 exists but was never opened: both fail cleanly with their access texts.
    EXPECT_EQ(HW_ConfigSpaceRead_Abstracted(1, 8), 0u);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Unable to read data in HW_ConfigSpaceRead_Abstracted()");
    HW_ConfigSpaceWrite_Abstracted(1, 8, 0xFFFFFFFF, 0);
    EXPECT_EQ(errorText(), "Unable to write data in HW_ConfigSpaceWrite_Abstracted()");
    EXPECT_EQ(HW_ConfigSpaceRead_Abstracted(2, 8), 0u);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_ConfigSpaceRead_Abstracted()");
}

// Each export adds one trace row. Register rows carry MW or MR, the offset in 6 hex digits and the
// value in 8 digits, or 16 for the 64-bit access. Configuration rows carry the offset in 8 digits,
// and CW puts the mask before the value.
TEST_F(DiagRegister, TraceRowsOfTheRegisterAndConfigurationExports)
{
    ASSERT_TRUE(openStandard());
    startTrace();
    HW_Write32(0, 0, 0x4000, 1);
    HW_Read32(0, 0, 0x4000);
    // The HW_API forms act on the default adapter, here adapter 0, and store into resource0, as
    // the dumps at the end show. The value is cut to 8 bits, so 0x1FF is traced and stored as FF.
    HW_API_Write8(0, 0x10, 0x1FF);
    HW_API_Read16(0, 0x10);
    HW_API_Write16(0, 0x14, 0x1ABCD);
    HW_API_Read16(0, 0x14);
    HW_Write64(0, 0, 0x100, 0xFEDCBA9876543210ull);
    HW_ConfigSpaceRead(0, 8);
    HW_ConfigSpaceWrite(0, 0x10, 0xFFFF0000, 0xABCD0000);
    const std::string rows = trace();
    for (const char* row : {"0,0,MW,004000,00000001", "0,0,MR,004000,00000001", "0,0,MW,000010,000000FF",
                            "0,0,MR,000010,000000FF", "0,0,MW,000014,0000ABCD", "0,0,MR,000014,0000ABCD",
                            "0,0,MW,000100,FEDCBA9876543210", "0,CR,00000008,00000001",
                            "0,CW,00000010,FFFF0000,ABCD0000"}) {
        EXPECT_NE(rows.find(row), std::string::npos) << row << " in " << rows;
    }
    // The 16-bit read at 0x10 returned 0x00FF because the 8-bit write stored only FF and left byte
    // 0x11 zero.
    EXPECT_EQ(od(resourcePath(0, 0), 0x10, 2), "ff 00");
    EXPECT_EQ(od(resourcePath(0, 0), 0x14, 4), "cd ab 00 00");
}

// With logging never enabled, neither the successful calls nor the failing ones (BAR 7,
// configuration offset 0x2000) print anything to stdout or stderr.
TEST_F(DiagRegister, NothingIsTracedWhileTracingIsOff)
{
    ASSERT_TRUE(openStandard());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    HW_Write32(0, 0, 0x4000, 1);
    HW_Read32(0, 7, 0x4000);
    HW_ConfigSpaceRead(0, 0x2000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Before any adapter is opened, the default-adapter read returns 0xFFFFFFFF without flagging a
// failure, while the write flags "No devices opened". After adapters 1 and then 0 are opened, the
// default is 0, and HW_SetDefaultAdapter redirects later accesses.
TEST_F(DiagRegister, DefaultAdapterFormsActOnTheDefaultAdapter)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    EXPECT_EQ(KV_API_Read32_Abstracted(0, 0x40), 0xFFFFFFFFu);
    EXPECT_EQ(HW_Fail(), 0);
    KV_API_Write32_Abstracted(0, 0x40, 1);
    EXPECT_EQ(errorText(), "No devices opened KV_API_Write32_Abstracted()");

    ASSERT_EQ(HW_OpenAdapter(1), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    HW_API_Write32(0, 0x40, 0x11223344);
    EXPECT_EQ(od(resourcePath(0, 0), 0x40, 4), "44 33 22 11") << "the default adapter is 0";
    EXPECT_EQ(od(resourcePath(1, 0), 0x40, 4), "00 00 00 00") << "not the first device opened";
    ASSERT_EQ(HW_SetDefaultAdapter(1), 1);
    HW_API_Write32(0, 0x40, 0x55667788);
    EXPECT_EQ(od(resourcePath(1, 0), 0x40, 4), "88 77 66 55");
    EXPECT_EQ(HW_API_Read32(0, 0x40), 0x55667788u);
    ASSERT_EQ(HW_SetDefaultAdapter(0), 1);
    EXPECT_EQ(HW_API_Read32(0, 0x40), 0x11223344u);
    // The 64-bit read spans 0x40 to 0x47; bytes 0x44 to 0x47 of adapter 0 were never written, so
    // the upper half is zero.
    EXPECT_EQ(HW_API_Read64(0, 0x40), 0x11223344u);

    // An offset equal to the BAR length fails, returning 0 with its read text.
    EXPECT_EQ(KV_API_Read32_Abstracted(0, BarLength), 0u);
    EXPECT_EQ(errorText(), "Unable to read data from adapter in KV_API_Read32_Abstracted()");
}

// An adapter that is present but not opened sets HW_Fail to 2. An out-of-range access on an opened
// adapter sets 1, and its text names HW_Read_Abstracted.
TEST_F(DiagRegister, AdapterFormsNeedAnOpenAdapter)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    EXPECT_EQ(HW_Read32_Abstracted(1, 0, 0), 0u);
    EXPECT_EQ(HW_Fail(), 2);
    EXPECT_EQ(errorText(), "Adapter present but not opened in HW_Read32_Abstracted()");
    EXPECT_EQ(HW_Read32_Abstracted(0, 0, BarLength), 0u);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Unable to read data in HW_Read_Abstracted()");
}

}  // namespace
