// Register-map accessors called by name, against the recording fake of the access primitives. The
// expectations are typed from the register descriptions of each block, independently of the block
// tables the accessors are generated from, so a slip in a table (an address, a mask, a shift, a
// prefix, an argument order) cannot pass unseen. Every block and every accessor shape is here, with
// the accessors the library and the tools call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_primitives.h"
#include "halvedor/regmap.h"
#include "kv/regmap.h"

namespace {

// A value-initialised handle shared by every case; only its address goes to the accessors, and the
// fake records calls rather than reaching a device.
DeviceHandle h{};

// The primitive families.
enum Family { Mac, Msm, Ncsi };

// Builds the name the fake records for a primitive: Ncsi with "BitRead" gives "ncsiMsmBitRead".
// The enum value indexes the array, so their orders must match.
std::string primitive(Family family, const char* operation)
{
    static const char* const prefixes[] = {"mac", "msm", "ncsiMsm"};
    return std::string(prefixes[family]) + operation;
}

// Expected-call builders: the fields a primitive shape does not take are zero, and they must be
// zero in the recorded call too for the comparison in check to match. A bit read has no value, and
// a register read has neither mask nor shift.
PrimitiveCall bitRead(Family f, uint32_t address, uint32_t mask, uint32_t shift)
{
    return {primitive(f, "BitRead"), address, mask, shift, 0};
}
PrimitiveCall bitWrite(Family f, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value)
{
    return {primitive(f, "BitWrite"), address, mask, shift, value};
}
PrimitiveCall regRead(Family f, uint32_t address)
{
    return {primitive(f, "RegRead"), address, 0, 0, 0};
}
PrimitiveCall regWrite(Family f, uint32_t address, uint32_t value)
{
    return {primitive(f, "RegWrite"), address, 0, 0, value};
}

// One accessor call and the primitive calls it must make, in order.
struct Case {
    const char* call;      // the call as written here
    bool getter;           // its result is checked
    // Calls the accessor; a getter returns its result, and a setter returns 0, which is never
    // checked.
    uint32_t (*run)();
    std::vector<PrimitiveCall> expected;   // empty: no register access at all
};

// GET(accessor call) and SET(accessor call) make the first three fields of a Case.
#define GET(...) #__VA_ARGS__, true, [] { return static_cast<uint32_t>(__VA_ARGS__); }
// The macros stringify the call for SCOPED_TRACE and wrap it in a lambda without captures, which
// converts to the plain function pointer run. The call can name h without a capture because h is a
// namespace-scope global.
#define SET(...) #__VA_ARGS__, false, [] { __VA_ARGS__; return 0u; }

// A mixed bit pattern, so a wrong mask or shift in a getter yields a different number: mask 0x80
// with shift 7 expects (0xE1 & 0x80) >> 7 = 1, and mask 0xFFFF0000 with shift 16 expects 0xA5C3.
constexpr uint32_t ReadValue = 0xA5C396E1;

// Formats every field in hex, so a mismatch names the primitive, address, mask, shift and value;
// snprintf cuts the text to the buffer rather than writing past it.
std::string describe(const PrimitiveCall& c)
{
    char text[120];
    std::snprintf(text, sizeof text, "%s(0x%X, mask 0x%X, shift %u, value 0x%X)", c.primitive.c_str(), c.address,
                  c.mask, c.shift, c.value);
    return text;
}

// Before each case the recorded calls are cleared and the fake's read value is set again, so
// nothing from an earlier case carries over. Calls are compared as formatted text, so a failure
// prints both lists readably under the case's call text.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        clearPrimitiveCalls();
        setFakeReadValue(ReadValue);
        uint32_t result = c.run();
        std::vector<std::string> seen;
        std::vector<std::string> expected;
        for (const PrimitiveCall& p : primitiveCalls()) {
            seen.push_back(describe(p));
        }
        for (const PrimitiveCall& p : c.expected) {
            expected.push_back(describe(p));
        }
        EXPECT_EQ(seen, expected);
        if (c.getter) {
            // What the fake primitive returned, passed through unchanged.
            uint32_t want = 0;
            // A getter with no expected access must return 0. One ending in a register read
            // returns the word as read, and one ending in a bit read returns the masked, shifted
            // bits, so a zero mask expects 0.
            if (!c.expected.empty()) {
                const PrimitiveCall& p = c.expected.back();
                want = p.primitive.find("BitRead") != std::string::npos ? (ReadValue & p.mask) >> p.shift : ReadValue;
            }
            EXPECT_EQ(result, want);
        }
    }
}

// The expectations show that field setters pass the value unshifted and leave the shift to the
// primitive: glbFwMailboxAddressSet(0x40) records value 0x40 with mask 0xFFFFFFFC and shift 2.
// Indexed families here are base + 4 * index with no bound: semaphore 1 is 0x3A4, semaphore 16 is
// 0x3E0, and glbReg0300 index 11 is 0x32C.
TEST(NamedAccessors, GlobalControl)
{
    // Indexed setters take the value before the index: glbSemaphoreSet(&h, 1, 3) writes 1 at
    // 0x3AC. A bit-array getter reads bit (lowest + index) & 31, with a mask of that bit inside
    // the field or zero outside it. Bits 23:0 at index 24 give bit 24 and mask 0, so the result is
    // 0, and index 32 wraps to bit 0 with mask 0x1.
    check({
        {SET(glbReg0000Bits17_17Set(&h, 1)), {bitWrite(Mac, 0x0000, 0x20000, 17, 1)}},
        {GET(glbEfuseMailboxDisabledGet(&h)), {bitRead(Mac, 0x0020, 0x80, 7)}},
        // FW memory mailbox
        {SET(glbFwMailboxExecuteSet(&h, 1)), {bitWrite(Mac, 0x0200, 0x8000, 15, 1)}},
        {SET(glbFwMailboxWriteSet(&h, 0)), {bitWrite(Mac, 0x0200, 0x4000, 14, 0)}},
        {SET(glbFwMailboxAddressSet(&h, 0x40)), {bitWrite(Mac, 0x0208, 0xFFFFFFFC, 2, 0x40)}},
        {GET(glbFwMailboxAddressGet(&h)), {bitRead(Mac, 0x0208, 0xFFFFFFFC, 2)}},
        {SET(glbFwMailboxDataSet(&h, 0xCAFEF00D)), {regWrite(Mac, 0x020C, 0xCAFEF00D)}},
        {GET(glbFwMailboxDataGet(&h)), {regRead(Mac, 0x020C)}},
        {GET(glbReg020CRead(&h)), {regRead(Mac, 0x020C)}},
        // MDIO master
        {GET(glbMdioControlRead(&h)), {regRead(Mac, 0x0280)}},
        {SET(glbMdioControlWrite(&h, 0x20D)), {regWrite(Mac, 0x0280, 0x20D)}},
        {SET(glbMdioCommandWrite(&h, 0x1234)), {regWrite(Mac, 0x0284, 0x1234)}},
        {GET(glbMdioBusyGet(&h)), {bitRead(Mac, 0x0284, 0x80000000, 31)}},
        {SET(glbMdioWriteDataWrite(&h, 0xBEEF)), {regWrite(Mac, 0x0288, 0xBEEF)}},
        {SET(glbMdioRegisterAddressWrite(&h, 0xC47C)), {regWrite(Mac, 0x028C, 0xC47C)}},
        {GET(glbMdioReadDataGet(&h)), {bitRead(Mac, 0x0290, 0xFFFF, 0)}},
        // Semaphores: an indexed family of one-bit fields, with an indexed register-list pair
        {GET(glbSemaphoreGet(&h, 1)), {bitRead(Mac, 0x03A4, 0x1, 0)}},
        {GET(glbSemaphoreGet(&h, 16)), {bitRead(Mac, 0x03E0, 0x1, 0)}},   // no bound check
        {SET(glbSemaphoreSet(&h, 1, 3)), {bitWrite(Mac, 0x03AC, 0x1, 0, 1)}},
        {GET(glbReg03A0Read(&h, 2)), {regRead(Mac, 0x03A8)}},
        {SET(glbReg03A0Write(&h, 1, 1)), {regWrite(Mac, 0x03A4, 1)}},
        // An indexed family of 32-bit fields: field-list and register-list pairs
        {GET(glbReg0300Get(&h, 11)), {regRead(Mac, 0x032C)}},
        {SET(glbReg0300Set(&h, 7, 10)), {regWrite(Mac, 0x0328, 7)}},
        {GET(glbReg0300Read(&h, 11)), {regRead(Mac, 0x032C)}},
        {SET(glbReg0300Write(&h, 7, 10)), {regWrite(Mac, 0x0328, 7)}},
        // Read-only 32-bit field: a getter in the field list, both members in the register list
        {GET(glbReg005CGet(&h)), {regRead(Mac, 0x005C)}},
        {SET(glbReg005CWrite(&h, 9)), {regWrite(Mac, 0x005C, 9)}},
        {GET(glbReg005CRead(&h)), {regRead(Mac, 0x005C)}},
        // A register without fields
        {SET(glbReg0500Write(&h, 3)), {regWrite(Mac, 0x0500, 3)}},
        {GET(glbReg0500Read(&h)), {regRead(Mac, 0x0500)}},
        // Flash interface, PHI dump enable
        {SET(glbFlashInterfaceConfigSet(&h, 0x1AB)), {bitWrite(Mac, 0x0534, 0x1FF, 0, 0x1AB)}},
        {SET(glbFlashInterfaceResetSet(&h, 1)), {bitWrite(Mac, 0x053C, 0x10, 4, 1)}},
        {SET(glbReg0BB4Bits0_0Set(&h, 1)), {bitWrite(Mac, 0x0BB4, 0x1, 0, 1)}},
        // Bit arrays: the setter writes the whole field, the getter one bit (lowest bit + index) mod 32
        {SET(glbReg0900Bits13_12Set(&h, 3)), {bitWrite(Mac, 0x0900, 0x3000, 12, 3)}},
        {GET(glbReg0900Bits13_12Get(&h, 1)), {bitRead(Mac, 0x0900, 0x2000, 13)}},
        {GET(glbReg0908Bits23_0Get(&h, 5)), {bitRead(Mac, 0x0908, 0x20, 5)}},
        {GET(glbReg0908Bits23_0Get(&h, 24)), {bitRead(Mac, 0x0908, 0x0, 24)}},
        {GET(glbReg0908Bits23_0Get(&h, 32)), {bitRead(Mac, 0x0908, 0x1, 0)}},
        // The same field in 0x940 is an ordinary field
        {GET(glbReg0940Bits13_12Get(&h)), {bitRead(Mac, 0x0940, 0x3000, 12)}},
    });
}

// The done register 0x3350 carries three fields, each read under its own mask: from ReadValue the
// done-address getter expects (0xA5C396E1 & 0x1FFF0000) >> 16 = 0x5C3, untouched by the bits at 8
// and 0.
TEST(NamedAccessors, EfuseResetAndBootControl)
{
    // The family at 0x3698 steps by 4: index 89 is 0x3698 + 0x164 = 0x37FC, and index 1 is 0x369C.
    // The setter again takes value 2 before index 89.
    check({
        {SET(efuseMailboxAddressSet(&h, 0x2345)), {bitWrite(Mac, 0x3340, 0x1FFF, 0, 0x2345)}},
        {SET(efuseMailboxReadRequestSet(&h, 1)), {bitWrite(Mac, 0x3344, 0x1, 0, 1)}},
        {SET(efuseMailboxBurnRequestSet(&h, 0)), {bitWrite(Mac, 0x3348, 0x1, 0, 0)}},
        {GET(efuseMailboxDoneAddressGet(&h)), {bitRead(Mac, 0x3350, 0x1FFF0000, 16)}},
        {GET(efuseMailboxBurnDoneGet(&h)), {bitRead(Mac, 0x3350, 0x100, 8)}},
        {GET(efuseMailboxReadDoneGet(&h)), {bitRead(Mac, 0x3350, 0x1, 0)}},
        {GET(efuseMailboxReadDataGet(&h)), {regRead(Mac, 0x3354)}},
        {SET(efuseMailboxReadDataWrite(&h, 1)), {regWrite(Mac, 0x3354, 1)}},
        {GET(efuseMailboxReadDataRead(&h)), {regRead(Mac, 0x3354)}},
        {SET(efuseMailboxAddressWrite(&h, 0x71F)), {regWrite(Mac, 0x3340, 0x71F)}},
        {SET(efuseVddqPowerDownSet(&h, 1)), {bitWrite(Mac, 0x3360, 0x1000000, 24, 1)}},
        {SET(efuseVddqLevelSet(&h, 0x1F)), {bitWrite(Mac, 0x3360, 0x1F0000, 16, 0x1F)}},
        {GET(efuseVddqLevelGet(&h)), {bitRead(Mac, 0x3360, 0x1F0000, 16)}},
        {SET(efuseVddqControlEnableSet(&h, 1)), {bitWrite(Mac, 0x3360, 0x1, 0, 1)}},
        {GET(efuseVddqControlRead(&h)), {regRead(Mac, 0x3360)}},
        {SET(efuseReg3000Bits4_4Set(&h, 1)), {bitWrite(Mac, 0x3000, 0x10, 4, 1)}},
        // The indexed family 0x3698 + 4*i
        {SET(efuseReg3698Bits20_19Set(&h, 2, 89)), {bitWrite(Mac, 0x37FC, 0x180000, 19, 2)}},
        {GET(efuseReg3698Bits1_1Get(&h, 1)), {bitRead(Mac, 0x369C, 0x2, 1)}},
    });
}

// Counter getters read at the counter's width: tklGoodFramesGet masks 26 bits (0x3FFFFFF) while
// tklGoodFramesRead returns the whole register, so from ReadValue they give 0x1C396E1 and
// 0xA5C396E1.
TEST(NamedAccessors, MacInterface)
{
    // Window 1 is control 0x4400, write data 0x4404 and read data 0x4408, with busy at control bit
    // 12. In the bit array over 0x434C bits 11:8, index 3 is bit 11, index 4 is bit 12 outside the
    // field with mask 0, and index 32 wraps to bit 8. In 0x4440 bits 8:4, index 4 lands on bit 8.
    check({
        {GET(tklGoodFramesGet(&h)), {bitRead(Mac, 0x4050, 0x3FFFFFF, 0)}},
        {GET(tklGoodFramesRead(&h)), {regRead(Mac, 0x4050)}},
        {GET(rklErroredBlocksGet(&h)), {bitRead(Mac, 0x40A8, 0xFF0000, 16)}},
        {GET(rklBerCounterGet(&h)), {bitRead(Mac, 0x40A8, 0x3F, 0)}},
        {GET(rklTestPatternErrorCounterGet(&h)), {bitRead(Mac, 0x40AC, 0xFFFF, 0)}},
        {GET(kanRxPmdTrainingControlChannelErrorCounterGet(&h)), {bitRead(Mac, 0x4134, 0xFFFF0000, 16)}},
        {GET(kanAnRxDmeErrorCounterGet(&h)), {bitRead(Mac, 0x4138, 0xFFFF0000, 16)}},
        {GET(tsiFalseCarrierCounterGet(&h)), {bitRead(Mac, 0x419C, 0xFF0000, 16)}},
        // RSI keeps bad frames below good ones
        {GET(rsiBadFramesGet(&h)), {bitRead(Mac, 0x4274, 0x3FFFFFF, 0)}},
        {GET(rsiGoodFramesGet(&h)), {bitRead(Mac, 0x4278, 0x3FFFFFF, 0)}},
        {GET(rsiRxLineCollisionCounterGet(&h)), {bitRead(Mac, 0x4280, 0x3FFF00, 8)}},
        {GET(rsiRxRuntFrameCounterGet(&h)), {bitRead(Mac, 0x4284, 0x3FFFFF, 0)}},
        {SET(rsiFalseCarrierCounterWrite(&h, 0)), {regWrite(Mac, 0x427C, 0)}},
        {GET(usxHeaderCrcErrorsGet(&h)), {bitRead(Mac, 0x4368, 0xFFFF, 0)}},
        {SET(tklReg4000Bits30_30Set(&h, 1)), {bitWrite(Mac, 0x4000, 0x40000000, 30, 1)}},
        // MSM window 1
        {SET(macMsmWindowControlWrite(&h, 0x203)), {regWrite(Mac, 0x4400, 0x203)}},
        {GET(macMsmWindowControlRead(&h)), {regRead(Mac, 0x4400)}},
        {GET(macMsmWindowBusyGet(&h)), {bitRead(Mac, 0x4400, 0x1000, 12)}},
        {SET(macMsmWindowWriteDataSet(&h, 0x600D)), {regWrite(Mac, 0x4404, 0x600D)}},
        {GET(macMsmWindowReadDataGet(&h)), {regRead(Mac, 0x4408)}},
        {GET(macMsmWindowReadDataRead(&h)), {regRead(Mac, 0x4408)}},
        // The bit array over 0x434C bits 11:8
        {SET(usxReg434CBits11_8Set(&h, 0xF)), {bitWrite(Mac, 0x434C, 0xF00, 8, 0xF)}},
        {GET(usxReg434CBits11_8Get(&h, 0)), {bitRead(Mac, 0x434C, 0x100, 8)}},
        {GET(usxReg434CBits11_8Get(&h, 3)), {bitRead(Mac, 0x434C, 0x800, 11)}},
        {GET(usxReg434CBits11_8Get(&h, 4)), {bitRead(Mac, 0x434C, 0x0, 12)}},
        {GET(usxReg434CBits11_8Get(&h, 32)), {bitRead(Mac, 0x434C, 0x100, 8)}},
        {GET(macReg4440Bits8_4Get(&h, 4)), {bitRead(Mac, 0x4440, 0x100, 8)}},
        {GET(macReg4448Bits8_4Get(&h)), {bitRead(Mac, 0x4448, 0x1F0, 4)}},   // an ordinary field there
    });
}

// MSM accessors use the msm primitives with offsets in the MSM space rather than MAC addresses,
// and every counter here is a whole-register read.
TEST(NamedAccessors, MsmMapA)
{
    // The field array holds eight 16-bit entries, two to a register, from 0x054. Entry 7 is
    // register 0x054 + 4 * (7 / 2) = 0x060, upper half (mask 0xFFFF0000, shift 16), and entry 6 is
    // the lower half of the same register. Unlike the MAC families this array is bounded: index 8
    // makes no call in the getter or the setter, so the getter returns 0.
    check({
        {GET(msmARxOctetsLswRead(&h)), {regRead(Msm, 0x100)}},
        {GET(msmARxOctetsMswRead(&h)), {regRead(Msm, 0x104)}},
        {GET(msmATxHalfDuplexCrsErrorLswRead(&h)), {regRead(Msm, 0x210)}},
        {GET(msmATxErrorOctetsMswRead(&h)), {regRead(Msm, 0x2FC)}},
        {GET(msmAReg0000Bits7_0Get(&h)), {bitRead(Msm, 0x000, 0xFF, 0)}},
        {SET(msmAReg0008Bits27_27Set(&h, 1)), {bitWrite(Msm, 0x008, 0x8000000, 27, 1)}},
        {SET(msmAReg0004Write(&h, 0x44)), {regWrite(Msm, 0x004, 0x44)}},
        {GET(msmAReg0004Read(&h)), {regRead(Msm, 0x004)}},
        {SET(msmAReg00E4Write(&h, 0xE4)), {regWrite(Msm, 0x0E4, 0xE4)}},
        // Field arrays of eight 16-bit entries, two to a register
        {SET(msmAReg0054Bits15_0Set(&h, 0xBEEF, 7)), {bitWrite(Msm, 0x060, 0xFFFF0000, 16, 0xBEEF)}},
        {GET(msmAReg0054Bits15_0Get(&h, 6)), {bitRead(Msm, 0x060, 0xFFFF, 0)}},
        {GET(msmAReg0054Bits15_0Get(&h, 8)), {}},
        {SET(msmAReg0054Bits15_0Set(&h, 1, 8)), {}},
        {GET(msmAReg0064Bits15_0Get(&h, 1)), {bitRead(Msm, 0x064, 0xFFFF0000, 16)}},
    });
}

// Map B is reached through window 1 with the msm primitives and again through window 2 with the
// ncsiMsm primitives at the same offsets, such as the maximum frame length at 0x014 bits 19:0 in
// both.
TEST(NamedAccessors, MsmMapBThroughBothWindows)
{
    // msmBReg0064Bits15_0Set(0x1234, 2) lands in the lower half of 0x068, and NCSI entry 3 of the
    // array from 0x054 is the upper half of 0x058. Indexes 0xFFFFFFFF and 0x80000000 make no call,
    // so the bound also holds at the largest index values.
    check({
        {GET(msmBVersionGet(&h)), {bitRead(Msm, 0x000, 0xFF, 0)}},
        {SET(msmBMaxFrameLengthSet(&h, 0x2400)), {bitWrite(Msm, 0x014, 0xFFFFF, 0, 0x2400)}},
        {GET(msmBTxGoodFramesRead(&h)), {regRead(Msm, 0x080)}},
        {GET(msmBTxOctetsLswRead(&h)), {regRead(Msm, 0x0D0)}},
        {GET(msmBTxOctetsMswRead(&h)), {regRead(Msm, 0x0D4)}},
        {GET(msmBRxPacketsRead(&h)), {regRead(Msm, 0x130)}},
        {GET(msmBTxAbortCollisionFramesRead(&h)), {regRead(Msm, 0x1DC)}},
        {SET(msmBReg0004Write(&h, 4)), {regWrite(Msm, 0x004, 4)}},
        {SET(msmBReg0350Bits0_0Set(&h, 1)), {bitWrite(Msm, 0x350, 0x1, 0, 1)}},
        {SET(msmBReg0064Bits15_0Set(&h, 0x1234, 2)), {bitWrite(Msm, 0x068, 0xFFFF, 0, 0x1234)}},
        // The NCSI unit's copy: same registers, window 2
        {GET(ncsiMsmVersionGet(&h)), {bitRead(Ncsi, 0x000, 0xFF, 0)}},
        {SET(ncsiMsmMaxFrameLengthSet(&h, 0x2400)), {bitWrite(Ncsi, 0x014, 0xFFFFF, 0, 0x2400)}},
        {GET(ncsiMsmTxGoodFramesRead(&h)), {regRead(Ncsi, 0x080)}},
        {GET(ncsiMsmRxOctetsLswRead(&h)), {regRead(Ncsi, 0x128)}},
        {GET(ncsiMsmRxPacketsRead(&h)), {regRead(Ncsi, 0x130)}},
        {GET(ncsiMsmTxAbortCollisionFramesRead(&h)), {regRead(Ncsi, 0x1DC)}},
        {SET(ncsiMsmReg0004Write(&h, 4)), {regWrite(Ncsi, 0x004, 4)}},
        {GET(ncsiMsmReg0054Bits15_0Get(&h, 3)), {bitRead(Ncsi, 0x058, 0xFFFF0000, 16)}},
        {GET(ncsiMsmReg0054Bits15_0Get(&h, 0xFFFFFFFF)), {}},
        {GET(ncsiMsmReg0054Bits15_0Get(&h, 0x80000000)), {}},
    });
}

// Window 2 repeats window 1's layout at control 0xB004, write data 0xB008 and read data 0xB00C,
// and the fallback-named ncsiRegB008Write and ncsiRegB00CRead must reach the same registers as the
// named accessors.
TEST(NamedAccessors, Ncsi)
{
    // nrbPassThroughMemoryErrorPacketCountGet covers the whole of 0xB0D0, so it is a plain read
    // like nrbRegB0D0Read. In the bit array of 0xB010 bits 7:4, index 3 is bit 7 and index 4 is
    // bit 8, outside the field with mask 0, while 0xB018 bits 7:4 is an ordinary 4-bit field.
    check({
        // MSM window 2
        {SET(ncsiMsmWindowControlWrite(&h, 0x103)), {regWrite(Mac, 0xB004, 0x103)}},
        {GET(ncsiMsmWindowControlRead(&h)), {regRead(Mac, 0xB004)}},
        {GET(ncsiMsmWindowBusyGet(&h)), {bitRead(Mac, 0xB004, 0x1000, 12)}},
        {SET(ncsiMsmWindowWriteDataSet(&h, 0x600D)), {regWrite(Mac, 0xB008, 0x600D)}},
        {SET(ncsiRegB008Write(&h, 0x600D)), {regWrite(Mac, 0xB008, 0x600D)}},
        {GET(ncsiMsmWindowReadDataGet(&h)), {regRead(Mac, 0xB00C)}},
        {GET(ncsiRegB00CRead(&h)), {regRead(Mac, 0xB00C)}},
        // Counters of the NCSI snapshot
        {GET(ntbExtractionMemoryPacketCountGet(&h)), {bitRead(Mac, 0xB07C, 0x7, 0)}},
        {GET(ntbPacketDropCountGet(&h)), {bitRead(Mac, 0xB0A4, 0xFFFF, 0)}},
        {SET(ntbPacketDropCountSet(&h, 0)), {bitWrite(Mac, 0xB0A4, 0xFFFF, 0, 0)}},
        {GET(ntbPacketLengthGet(&h)), {bitRead(Mac, 0xB0AC, 0x3F, 0)}},
        {GET(nrbInjectionMemoryPacketCountGet(&h)), {bitRead(Mac, 0xB0C8, 0x300, 8)}},
        {GET(nrbInjectionMemoryPacketLengthGet(&h)), {bitRead(Mac, 0xB0C8, 0xFF, 0)}},
        {GET(nrbPassThroughMemoryErrorPacketCountGet(&h)), {regRead(Mac, 0xB0D0)}},
        {GET(nrbRegB0D0Read(&h)), {regRead(Mac, 0xB0D0)}},
        {GET(nrbPassThroughMemoryPacketCountGet(&h)), {bitRead(Mac, 0xB0D8, 0xFF000, 12)}},
        {GET(nrbPassThroughMemoryPacketLengthGet(&h)), {bitRead(Mac, 0xB0D8, 0xFFF, 0)}},
        {GET(nrbPassThroughPacketsAddedCountGet(&h)), {bitRead(Mac, 0xB0E4, 0xFFFFFF, 0)}},
        // Fallback names, and the bit array of 0xB010
        {SET(ncsiRegB000Bits11_11Set(&h, 1)), {bitWrite(Mac, 0xB000, 0x800, 11, 1)}},
        {SET(ncsiRegB000Write(&h, 0x5A)), {regWrite(Mac, 0xB000, 0x5A)}},
        {GET(nrbRegB0F4Bits7_0Get(&h)), {bitRead(Mac, 0xB0F4, 0xFF, 0)}},
        {SET(ncsiRegB040Set(&h, 0x40)), {regWrite(Mac, 0xB040, 0x40)}},
        {GET(ncsiRegB040Get(&h)), {regRead(Mac, 0xB040)}},
        {GET(ncsiRegB010Bits7_4Get(&h, 3)), {bitRead(Mac, 0xB010, 0x80, 7)}},
        {GET(ncsiRegB010Bits7_4Get(&h, 4)), {bitRead(Mac, 0xB010, 0x0, 8)}},
        {GET(ncsiRegB018Bits7_4Get(&h)), {bitRead(Mac, 0xB018, 0xF0, 4)}},
    });
}

// Host-interface accessors take no index; pciReg1100Bits15_0Set(0x1FFF) shares its register with
// bit 16 and must use mask 0xFFFF alone.
TEST(NamedAccessors, PcieHostInterface)
{
    check({
        {SET(pciSerdesAccessEnableSet(&h, 1)), {bitWrite(Mac, 0x1594, 0x1, 0, 1)}},
        {SET(pciReg1040Bits30_28Set(&h, 5)), {bitWrite(Mac, 0x1040, 0x70000000, 28, 5)}},
        {GET(pciReg10BCBits2_0Get(&h)), {bitRead(Mac, 0x10BC, 0x7, 0)}},
        {SET(pciReg1020Write(&h, 0x20)), {regWrite(Mac, 0x1020, 0x20)}},
        {GET(pciReg1020Read(&h)), {regRead(Mac, 0x1020)}},
        {GET(pciReg1024Read(&h)), {regRead(Mac, 0x1024)}},
        {SET(pciReg1030Write(&h, 0x30)), {regWrite(Mac, 0x1030, 0x30)}},
        {GET(pciReg1004Bits7_7Get(&h)), {bitRead(Mac, 0x1004, 0x80, 7)}},
        {SET(pciReg1100Bits16_16Set(&h, 1)), {bitWrite(Mac, 0x1100, 0x10000, 16, 1)}},
        {SET(pciReg1100Bits15_0Set(&h, 0x1FFF)), {bitWrite(Mac, 0x1100, 0xFFFF, 0, 0x1FFF)}},
        {GET(pciReg1108Read(&h)), {regRead(Mac, 0x1108)}},
    });
}

// The five remote equalisation coefficients share 0x162D4 as 6-bit fields at shifts 0, 6, 12, 18
// and 24, so each getter is checked with its own mask on the same register.
TEST(NamedAccessors, PcieCoreAndSerdesLanes)
{
    // Lane registers sit at base + 0x400 * lane: lane 1 stat length at 0x44600 comes from base
    // 0x44200, and lane 3 TX main at 0x44C58 from 0x44058. Here the lane is the first argument of
    // the setters, before the value, the reverse of the other indexed setters in this file.
    check({
        {GET(pcieCoreEqualization16GtCompleteGet(&h)), {bitRead(Mac, 0x161A4, 0x1, 0)}},
        {GET(pcieCoreEqualization16GtPhase3SuccessfulGet(&h)), {bitRead(Mac, 0x161A4, 0x8, 3)}},
        {SET(pcieCoreReg161A4Bits4_4Set(&h, 1)), {bitWrite(Mac, 0x161A4, 0x10, 4, 1)}},
        {SET(pcieCoreEqLaneSelectSet(&h, 2)), {bitWrite(Mac, 0x162BC, 0xF, 0, 2)}},
        {SET(pcieCoreEqGenSelectSet(&h, 1)), {bitWrite(Mac, 0x162BC, 0x30, 4, 1)}},
        {GET(pcieCoreEqRemotePreCursorGet(&h)), {bitRead(Mac, 0x162D4, 0x3F, 0)}},
        {GET(pcieCoreEqRemoteCursorGet(&h)), {bitRead(Mac, 0x162D4, 0xFC0, 6)}},
        {GET(pcieCoreEqRemotePostCursorGet(&h)), {bitRead(Mac, 0x162D4, 0x3F000, 12)}},
        {GET(pcieCoreEqRemoteLfGet(&h)), {bitRead(Mac, 0x162D4, 0xFC0000, 18)}},
        {GET(pcieCoreEqRemoteFsGet(&h)), {bitRead(Mac, 0x162D4, 0x3F000000, 24)}},
        // Lane registers: base + 0x400 * lane, the lane before the value in the setters
        {SET(pcieSerdesStatLengthSet(&h, 1, 2047)), {bitWrite(Mac, 0x44600, 0x7FFF, 0, 2047)}},
        {GET(pcieSerdesStatDoneGet(&h, 0)), {bitRead(Mac, 0x44218, 0x8000, 15)}},
        {GET(pcieSerdesTxEqMainGet(&h, 3)), {bitRead(Mac, 0x44C58, 0x3F00, 8)}},
        {GET(pcieSerdesTxEqPostGet(&h, 0)), {bitRead(Mac, 0x4405C, 0xFC0, 6)}},
        {GET(pcieSerdesRxRateGet(&h, 1)), {bitRead(Mac, 0x44464, 0x380, 7)}},
        {SET(pcieSerdesRxBypassOverrideEnableSet(&h, 0, 1)), {bitWrite(Mac, 0x4401C, 0x4000, 14, 1)}},
        {SET(pcieSerdesReg4420CBits5_1Set(&h, 2, 0x1F)), {bitWrite(Mac, 0x44A0C, 0x3E, 1, 0x1F)}},
        {SET(pcieSerdesCalCodeSet(&h, 2, 0xAB)), {bitWrite(Mac, 0x44AEC, 0xFF, 0, 0xAB)}},
        {SET(pcieSerdesCalCodeSelectSet(&h, 1, 0x3F)), {bitWrite(Mac, 0x446F8, 0x3F, 0, 0x3F)}},
        {SET(pcieSerdesCalCodeLoadSet(&h, 0, 1)), {bitWrite(Mac, 0x44320, 0x1, 0, 1)}},
        {SET(pcieSerdesReg4C100Bits14_14Set(&h, 3, 1)), {bitWrite(Mac, 0x4CD00, 0x4000, 14, 1)}},
        {GET(pcieSerdesReg50054Bits7_5Get(&h, 1)), {bitRead(Mac, 0x50454, 0xE0, 5)}},
        {GET(pcieSerdesRxAdaptedDfeTap5Get(&h, 2)), {bitRead(Mac, 0x5089C, 0xFE0, 5)}},
    });
}

// Receive ring records are 0x20 apart from 0x5B00: ring 2 base LSW is 0x5B40, ring 3 enable is
// 0x5B68, and index 32 reaches 0x5F08 with no bound. rdmRxDescriptorRingLengthSet(512, 0) passes
// 512 unshifted under mask 0x1FF8 and shift 3. RPB buffer sizes step by 0x10, so index 1 is
// 0x5720.
TEST(NamedAccessors, ReceivePath)
{
    // Field arrays pack several entries into each register. The 3-bit ring field at 0x5900 holds
    // eight per register at 4-bit spacing: ring 9 is 0x5904 shift 4, ring 31 is 0x590C shift 28,
    // and ring 32 makes no call. 0x6030 holds two 13-bit entries per register (entry 3 is 0x6034
    // shift 16), 0x6060 sixteen 2-bit entries (entry 7 is shift 14), and the descriptor error
    // getter at index 33 reads bit 1.
    check({
        {SET(rxDmaSystemLoopbackSet(&h, 1)), {bitWrite(Mac, 0x5000, 0x40, 6, 1)}},
        {SET(rxPktSystemLoopbackSet(&h, 1)), {bitWrite(Mac, 0x5000, 0x80, 7, 1)}},
        {SET(rxReg5000Bits8_8Set(&h, 0)), {bitWrite(Mac, 0x5000, 0x100, 8, 0)}},
        {SET(rxReg5008Bits1_1Set(&h, 1)), {bitWrite(Mac, 0x5008, 0x2, 1, 1)}},
        {SET(rxReg5008Bits0_0Set(&h, 1)), {bitWrite(Mac, 0x5008, 0x1, 0, 1)}},
        {GET(rdmSpareStatusGet(&h)), {regRead(Mac, 0x5014)}},
        {SET(rxReg5040Set(&h, 0xF0000)), {regWrite(Mac, 0x5040, 0xF0000)}},
        {SET(rxReg5040Write(&h, 0xF0000)), {regWrite(Mac, 0x5040, 0xF0000)}},
        {GET(rxReg5040Get(&h)), {regRead(Mac, 0x5040)}},
        {SET(rxReg5100Bits3_3Set(&h, 1)), {bitWrite(Mac, 0x5100, 0x8, 3, 1)}},
        {SET(rxReg5280Bits1_1Set(&h, 1)), {bitWrite(Mac, 0x5280, 0x2, 1, 1)}},
        // RPF counters
        {SET(rpfCounterLatchSet(&h, 1)), {bitWrite(Mac, 0x5518, 0x80000000, 31, 1)}},
        {GET(rpfIncomingMacPacketCounterLswGet(&h)), {regRead(Mac, 0x551C)}},
        {GET(rpfIncomingLoopbackPacketCounterLswRead(&h)), {regRead(Mac, 0x5524)}},
        {GET(rpfIncomingLoopbackPacketCounterMswRead(&h)), {regRead(Mac, 0x5528)}},
        {GET(rpfRxFilterHostPacketCounterLswRead(&h)), {regRead(Mac, 0x552C)}},
        {GET(rpfRxFilterTotalPacketCounterMswGet(&h)), {regRead(Mac, 0x5578)}},
        {GET(rpfRxFilterRxErrorCounterGet(&h)), {regRead(Mac, 0x6E10)}},
        // RPB and the receive ring
        {SET(rpbReg5700Bits8_8Set(&h, 0)), {bitWrite(Mac, 0x5700, 0x100, 8, 0)}},
        {SET(rpbReg5700Bits0_0Set(&h, 1)), {bitWrite(Mac, 0x5700, 0x1, 0, 1)}},
        {SET(rpbRxBufferSizeSet(&h, 160, 0)), {bitWrite(Mac, 0x5710, 0xFF, 0, 160)}},
        {SET(rpbRxBufferSizeWrite(&h, 16, 1)), {regWrite(Mac, 0x5720, 16)}},
        {SET(rxReg6180Write(&h, 0)), {regWrite(Mac, 0x6180, 0)}},
        {SET(rdmRxDescriptorBaseAddressLswWrite(&h, 0x12345680, 2)), {regWrite(Mac, 0x5B40, 0x12345680)}},
        {SET(rdmRxDescriptorBaseAddressMswWrite(&h, 1, 2)), {regWrite(Mac, 0x5B44, 1)}},
        {SET(rdmRxDescriptorRingEnableSet(&h, 1, 3)), {bitWrite(Mac, 0x5B68, 0x80000000, 31, 1)}},
        {GET(rdmRxDescriptorRingEnableGet(&h, 32)), {bitRead(Mac, 0x5F08, 0x80000000, 31)}},   // past the rings
        {SET(rdmRxDescriptorRingLengthSet(&h, 512, 0)), {bitWrite(Mac, 0x5B08, 0x1FF8, 3, 512)}},
        {SET(rdmRxDescriptorTailPointerWrite(&h, 4095, 1)), {regWrite(Mac, 0x5B30, 4095)}},
        {SET(rdmRxDataBufferSizeSet(&h, 2, 0)), {bitWrite(Mac, 0x5B18, 0x1F, 0, 2)}},
        {GET(rdmReg5B0CBits12_0Get(&h, 1)), {bitRead(Mac, 0x5B2C, 0x1FFF, 0)}},
        {GET(rdmRxDescriptorCacheInitializationDoneGet(&h)), {bitRead(Mac, 0x5A10, 0x1, 0)}},
        // RDM and LRO counters, the descriptor error bit array
        {GET(rdmRxDmaGoodOctetCounterLswGet(&h)), {regRead(Mac, 0x6808)}},
        {GET(rdmRxDmaDropPacketCounterGet(&h)), {regRead(Mac, 0x6818)}},
        {GET(lroRxCoalescedPacketsLswGet(&h)), {regRead(Mac, 0x6820)}},
        {GET(lroRxAbortsMswGet(&h)), {regRead(Mac, 0x683C)}},
        {SET(rdmRxDmaDescriptorErrorSet(&h, 0xFF)), {regWrite(Mac, 0x6900, 0xFF)}},
        {GET(rdmRxDmaDescriptorErrorGet(&h, 33)), {bitRead(Mac, 0x6900, 0x2, 1)}},
        {GET(rdmRxDmaDescriptorErrorRead(&h)), {regRead(Mac, 0x6900)}},
        // Field arrays
        {SET(rxReg5900RingFieldSet(&h, 5, 0)), {bitWrite(Mac, 0x5900, 0x7, 0, 5)}},
        {SET(rxReg5900RingFieldSet(&h, 5, 9)), {bitWrite(Mac, 0x5904, 0x70, 4, 5)}},
        {SET(rxReg5900RingFieldSet(&h, 5, 31)), {bitWrite(Mac, 0x590C, 0x70000000, 28, 5)}},
        {SET(rxReg5900RingFieldSet(&h, 5, 32)), {}},
        {GET(rxReg5900RingFieldGet(&h, 9)), {bitRead(Mac, 0x5904, 0x70, 4)}},
        {SET(rxReg54C0Bits1_0Set(&h, 2, 7)), {bitWrite(Mac, 0x54C0, 0x30000000, 28, 2)}},
        {GET(rpfReg55A0Bits1_0Get(&h, 9)), {bitRead(Mac, 0x55A4, 0x30, 4)}},
        {GET(rpfReg55A0Read(&h, 2)), {regRead(Mac, 0x55A8)}},
        {GET(rxReg6030Bits12_0Get(&h, 3)), {bitRead(Mac, 0x6034, 0x1FFF0000, 16)}},
        {GET(rxReg6060Bits1_0Get(&h, 7)), {bitRead(Mac, 0x6060, 0xC000, 14)}},
        // The two-bit bit array of 0x6F00
        {GET(rxReg6F00Bits1_0Get(&h, 1)), {bitRead(Mac, 0x6F00, 0x2, 1)}},
        {GET(rxReg6F00Bits1_0Get(&h, 2)), {bitRead(Mac, 0x6F00, 0x0, 2)}},
    });
}

// Transmit ring records are 0x40 apart from 0x7C00: ring 1 base LSW is 0x7C40, ring 2 length
// 0x7C88, ring 31 head 0x83CC and tail 0x83D0, and ring 32 enable 0x8408 with no bound. TPB
// thresholds step by 0x10, the low one in bits 12:0 and the high one in bits 28:16.
TEST(NamedAccessors, TransmitPath)
{
    // 0x799C holds four 3-bit entries per register at 8-bit spacing: entry 31 is 0x799C + 4 * 7 =
    // 0x79B8 at shift 24, and entry 32 makes no call. 0x7150 uses the same spacing (entry 5 is
    // 0x7154 shift 8), and 0x7614 packs sixteen 2-bit entries (entry 17 is 0x7618 shift 2).
    check({
        {SET(txPktSystemLoopbackSet(&h, 0)), {bitWrite(Mac, 0x7000, 0x80, 7, 0)}},
        {SET(txDmaSystemLoopbackSet(&h, 1)), {bitWrite(Mac, 0x7000, 0x40, 6, 1)}},
        {SET(txReg7008Bits1_1Set(&h, 1)), {bitWrite(Mac, 0x7008, 0x2, 1, 1)}},
        {GET(tdmSpareStatusGet(&h)), {regRead(Mac, 0x7014)}},
        {SET(txReg7040Set(&h, 0x10000)), {regWrite(Mac, 0x7040, 0x10000)}},
        {GET(tpoSpareStatusGet(&h)), {regRead(Mac, 0x7044)}},
        {GET(tpoIpv4HeaderChecksumErrorGet(&h)), {bitRead(Mac, 0x7808, 0x2, 1)}},
        {GET(tpoTcpUdpChecksumErrorGet(&h)), {bitRead(Mac, 0x7808, 0x1, 0)}},
        {SET(txReg78D0Bits31_31Set(&h, 0)), {bitWrite(Mac, 0x78D0, 0x80000000, 31, 0)}},
        {SET(txReg78D0Bits29_29Set(&h, 0)), {bitWrite(Mac, 0x78D0, 0x20000000, 29, 0)}},
        {GET(txMacLoopbackPacketsGet(&h)), {regRead(Mac, 0x78D4)}},
        {SET(txReg8FFCBits4_0Set(&h, 2)), {bitWrite(Mac, 0x8FFC, 0x1F, 0, 2)}},
        // TPB and the transmit ring
        {SET(tpbReg7900Bits0_0Set(&h, 1)), {bitWrite(Mac, 0x7900, 0x1, 0, 1)}},
        {SET(tpbTxBufferSizeWrite(&h, 128, 0)), {regWrite(Mac, 0x7910, 128)}},
        {GET(tpbTxBufferSizeGet(&h, 0)), {bitRead(Mac, 0x7910, 0xFF, 0)}},
        {SET(tpbTxBufferLowThresholdSet(&h, 1024, 0)), {bitWrite(Mac, 0x7914, 0x1FFF, 0, 1024)}},
        {SET(tpbTxBufferHighThresholdSet(&h, 3072, 1)), {bitWrite(Mac, 0x7924, 0x1FFF0000, 16, 3072)}},
        {SET(txReg8480Write(&h, 0)), {regWrite(Mac, 0x8480, 0)}},
        {SET(tdmTxDescriptorBaseAddressLswWrite(&h, 0x80, 1)), {regWrite(Mac, 0x7C40, 0x80)}},
        {SET(tdmTxDescriptorBaseAddressMswWrite(&h, 2, 0)), {regWrite(Mac, 0x7C04, 2)}},
        {SET(tdmTxDescriptorRingLengthSet(&h, 64, 2)), {bitWrite(Mac, 0x7C88, 0x1FF8, 3, 64)}},
        {SET(tdmTxDescriptorRingEnableSet(&h, 1, 0)), {bitWrite(Mac, 0x7C08, 0x80000000, 31, 1)}},
        {GET(tdmTxDescriptorRingEnableGet(&h, 32)), {bitRead(Mac, 0x8408, 0x80000000, 31)}},   // past the rings
        {GET(tdmTxDescriptorHeadPointerGet(&h, 31)), {bitRead(Mac, 0x83CC, 0x1FFF, 0)}},
        {SET(tdmTxDescriptorTailPointerWrite(&h, 5, 31)), {regWrite(Mac, 0x83D0, 5)}},
        // Offset 0x24 of each ring record: single registers, not a family
        {GET(tdmReg7C64Get(&h)), {regRead(Mac, 0x7C64)}},
        {SET(tdmReg7C64Write(&h, 6)), {regWrite(Mac, 0x7C64, 6)}},
        {SET(tpoReg782CWrite(&h, 1)), {regWrite(Mac, 0x782C, 1)}},   // no fields
        // TDM status, counters and bit arrays
        {GET(tdmTxContextDataAcknowledgementGet(&h)), {bitRead(Mac, 0x7B10, 0x10, 4)}},
        {GET(tdmTxDescriptorCacheInitializationDoneGet(&h)), {bitRead(Mac, 0x7B10, 0x1, 0)}},
        {GET(tdmTxContextDataParityErrorGet(&h, 31)), {bitRead(Mac, 0x7B14, 0x80000000, 31)}},
        {GET(tdmTxContextDataParityErrorRead(&h)), {regRead(Mac, 0x7B14)}},
        {GET(tdmTxDmaGoodOctetCounterMswGet(&h)), {regRead(Mac, 0x880C)}},
        {GET(tdmTxDmaDescriptorErrorRead(&h)), {regRead(Mac, 0x8900)}},
        {GET(tdmTxDmaDataErrorGet(&h, 0)), {bitRead(Mac, 0x8904, 0x1, 0)}},
        {GET(tdmPhiReadRequestInterfaceActiveCycleCountGet(&h)), {regRead(Mac, 0x8A08)}},
        {GET(tdmResourcePdsAvailabilityCycleCountGet(&h)), {regRead(Mac, 0x8A54)}},
        // TPO counters
        {SET(tpoCounterLatchSet(&h, 1)), {bitWrite(Mac, 0x8E00, 0x80000000, 31, 1)}},
        {GET(tpoTxPacketsInCounterLswGet(&h)), {regRead(Mac, 0x8E04)}},
        {GET(tpoTxMacOutputReadyDeassertCounterGet(&h)), {regRead(Mac, 0x8E44)}},
        // Field arrays and the two-bit bit array of 0x8F00
        {GET(txReg7150Bits2_0Get(&h, 5)), {bitRead(Mac, 0x7154, 0x700, 8)}},
        {SET(txReg7614Bits1_0Set(&h, 3, 17)), {bitWrite(Mac, 0x7618, 0xC, 2, 3)}},
        {GET(tpbReg799CBits2_0Get(&h, 31)), {bitRead(Mac, 0x79B8, 0x7000000, 24)}},
        {GET(tpbReg799CBits2_0Get(&h, 32)), {}},
        {GET(txReg8F00Bits1_0Get(&h, 1)), {bitRead(Mac, 0x8F00, 0x2, 1)}},
    });
}

// halvedor's own rows, in their namespace beside the common map: its arrays at 0x0600-0x0614 share
// their names with the common map's single registers there and take an index.
TEST(NamedAccessors, HalvedorRows)
{
    namespace hv = halvedorMap;
    // halvedor's arrays at 0x0600 step by 0x80, not 4: index 1 reads 0x0680, index 0x10000 reaches
    // 0x800600, and glbReg0614Bits15_9Set(3, 2) writes 0x0714, while the common map's
    // glbReg0600Read takes no index and reads 0x0600. In 0x0920 bits 31:28, index 4 gives bit 32,
    // which wraps to bit 0 with mask 0 because bit 0 is outside the field.
    check({
        // A field setter passes the value whole; the primitive keeps it to the field's bits.
        {SET(hv::macReg4604Bits15_0Set(&h, 0x12345)), {bitWrite(Mac, 0x4604, 0xFFFF, 0, 0x12345)}},
        {GET(hv::macReg4604Bits15_0Get(&h)), {bitRead(Mac, 0x4604, 0xFFFF, 0)}},
        {GET(hv::macReg4604Read(&h)), {regRead(Mac, 0x4604)}},
        {SET(hv::macReg4624Write(&h, 5)), {regWrite(Mac, 0x4624, 5)}},
        // Bit arrays: bit (lowest + index) & 31 of the field, the setter over the whole field.
        {GET(hv::macReg4440Bits7_4Get(&h, 2)), {bitRead(Mac, 0x4440, 0x40, 6)}},
        {SET(hv::macReg4444Bits7_4Set(&h, 9)), {bitWrite(Mac, 0x4444, 0xF0, 4, 9)}},
        {GET(hv::glbReg0900Bits31_28Get(&h, 3)), {bitRead(Mac, 0x0900, 0x80000000, 31)}},
        {GET(hv::glbReg0920Bits31_28Get(&h, 4)), {bitRead(Mac, 0x0920, 0, 0)}},   // bit 32 wraps to 0
        {SET(hv::glbReg0900Bits31_28Set(&h, 0xA)), {bitWrite(Mac, 0x0900, 0xF0000000, 28, 0xA)}},
        // Setter-only fields and registers that are only read or only written.
        {SET(hv::glbReg0900Bits18_18Set(&h, 1)), {bitWrite(Mac, 0x0900, 0x40000, 18, 1)}},
        {SET(hv::glbReg0BECBits0_0Set(&h, 1)), {bitWrite(Mac, 0x0BEC, 0x1, 0, 1)}},
        {SET(hv::pciReg1024Write(&h, 7)), {regWrite(Mac, 0x1024, 7)}},
        {GET(hv::pciReg1030Read(&h)), {regRead(Mac, 0x1030)}},
        {GET(hv::rxReg55F8Read(&h)), {regRead(Mac, 0x55F8)}},
        {GET(hv::glbReg0184Bits3_0Get(&h)), {bitRead(Mac, 0x0184, 0xF, 0)}},
        // Arrays: base + stride * index without a bound, the value before the index.
        {GET(hv::glbReg0480Read(&h, 3)), {regRead(Mac, 0x048C)}},
        {SET(hv::glbReg0480Write(&h, 0x55, 2)), {regWrite(Mac, 0x0488, 0x55)}},
        {SET(hv::glbReg0480Bits1_0Set(&h, 2, 1)), {bitWrite(Mac, 0x0484, 0x3, 0, 2)}},
        {GET(hv::glbReg0600Bits4_4Get(&h, 0x10000)), {bitRead(Mac, 0x800600, 0x10, 4)}},
        {GET(hv::rxReg55D0Bits28_28Get(&h, 1)), {bitRead(Mac, 0x55D4, 0x10000000, 28)}},
        {SET(hv::txReg8980Bits24_16Set(&h, 0x1FF, 2)), {bitWrite(Mac, 0x8988, 0x1FF0000, 16, 0x1FF)}},
        {GET(hv::txReg7848Bits26_16Get(&h, 1)), {bitRead(Mac, 0x784C, 0x7FF0000, 16)}},
        // One name, two maps.
        {GET(hv::glbReg0600Read(&h, 1)), {regRead(Mac, 0x0680)}},
        {GET(glbReg0600Read(&h)), {regRead(Mac, 0x0600)}},
        {SET(hv::glbReg0614Bits15_9Set(&h, 3, 2)), {bitWrite(Mac, 0x0714, 0xFE00, 9, 3)}},
        // Separate registers of one layout, and the MSM register through window 1.
        {GET(hv::macReg4B10Bits2_0Get(&h)), {bitRead(Mac, 0x4B10, 0x7, 0)}},
        {GET(hv::macReg49D8Bits15_8Get(&h)), {bitRead(Mac, 0x49D8, 0xFF00, 8)}},
        {GET(hv::pciReg1FC0Read(&h)), {regRead(Mac, 0x1FC0)}},
        {SET(hv::msmBReg0014Bits14_0Set(&h, 0x1234)), {bitWrite(Msm, 0x0014, 0x7FFF, 0, 0x1234)}},
        {GET(hv::msmBReg0014Bits14_0Get(&h)), {bitRead(Msm, 0x0014, 0x7FFF, 0)}},
    });
}

}  // namespace
