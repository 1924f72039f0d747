// Register-map accessors end to end in one process: the real primitives, the PCI stand-in plug-in
// beside the programs and the controller model behind it. The model's trace shows what reached the
// chip; its state file sets the chip up before the open and shows what was left after the close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kv/device.h"
#include "kv/regaccess.h"
#include "kv/regmap.h"
#include "kv/status.h"
#include "model_session.h"

namespace {

// The fixture adds nothing to ModelSession; each test hands open() state lines such as "reg
// <address> <value>", "mem <space> <offset> <value>" or "knob ...", then compares chipTrace()
// lines, which are "rd"/"wr" with address and value in eight hex digits, "ev" lines for what the
// model did inside an MSM, and "VIOLATION" lines.
class RegmapOnModel : public ModelSession {};

TEST_F(RegmapOnModel, FieldSetterRewritesOnlyItsBits)
{
    // Register 0x5000 starts at 0x40000090, with bit 6 clear and bit 7 set, so each setter below
    // must flip only its own bit and keep 0x40000000 and the rest.
    open("reg 00005000 40000090\n");
    // Each field setter here is a read followed by a write of the same register: 0x90 with bit 6
    // set is 0xD0, and clearing bit 7 then turns 0xD0 into 0x50.
    rxDmaSystemLoopbackSet(h(), 1);      // 0x5000 bit 6
    rxPktSystemLoopbackSet(h(), 0);      // 0x5000 bit 7
    // The value is shifted into place, not masked as given: 0x41 << 2 is 0x104, which lies inside
    // bits 31:2, so the write shows 0x104.
    glbFwMailboxAddressSet(h(), 0x41);   // 0x208 bits 31:2, a value that is not a dword address
    // 0x1A5 << 8 is 0x1A500; the mask 0xFF00 keeps 0xA500 and drops the ninth bit instead of
    // spilling it into bit 16.
    glbReg0044Bits15_8Set(h(), 0x1A5);   // 0x0044 bits 15:8: the top bit does not fit
    // The getter is a single read, and 0x50 still has bit 6 set, so it returns 1, as the last
    // trace line shows.
    EXPECT_EQ(rxDmaSystemLoopbackGet(h()), 1u);
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "rd 00005000 40000090",
                               "wr 00005000 400000D0",
                               "rd 00005000 400000D0",
                               "wr 00005000 40000050",
                               "rd 00000208 00000000",
                               "wr 00000208 00000104",
                               "rd 00000044 00000000",
                               "wr 00000044 0000A500",
                               "rd 00005000 40000050",
                           }));
}

TEST_F(RegmapOnModel, ThirtyTwoBitFieldGetterEqualsTheRegisterRead)
{
    open("reg 00003354 DEADBEEF\nreg 0000020C 0BADF00D\n");
    // A 32-bit field getter, the register-list reader and macRegRead each cost one plain read and
    // return the word unmasked and unshifted.
    EXPECT_EQ(efuseMailboxReadDataGet(h()), 0xDEADBEEFu);
    EXPECT_EQ(efuseMailboxReadDataRead(h()), 0xDEADBEEFu);
    EXPECT_EQ(macRegRead(h(), 0x3354), 0xDEADBEEFu);
    EXPECT_EQ(glbFwMailboxDataGet(h()), macRegRead(h(), 0x20C));
    glbFwMailboxDataSet(h(), 0x600DF00D);   // a whole-register write: no read first
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "rd 00003354 DEADBEEF",
                               "rd 00003354 DEADBEEF",
                               "rd 00003354 DEADBEEF",
                               "rd 0000020C 0BADF00D",
                               "rd 0000020C 0BADF00D",
                               "wr 0000020C 600DF00D",
                           }));
}

TEST_F(RegmapOnModel, MsmCounterReadDrivesWindowOne)
{
    // The NCSI copy holds a different word at the same offset, so a read through the wrong window
    // would return 99999999.
    open("mem msm 00000100 12345678\nmem ncsimsm 00000100 99999999\n");
    // The read writes the control word 0x200 | offset / 4 (0x100 / 4 = 0x40, hence 0x240), polls
    // the control once with busy bit 12 clear, then reads the read-data register at 0x4408.
    EXPECT_EQ(msmARxOctetsLswRead(h()), 0x12345678u);
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "wr 00004400 00000240",
                               "ev msm1 read 100 = 12345678",
                               "rd 00004400 00000240",
                               "rd 00004408 12345678",
                           }));
}

TEST_F(RegmapOnModel, NcsiMsmCounterReadDrivesWindowTwo)
{
    // Window 2 uses control 0xB004 and read data 0xB00C; the msm entry is the decoy here, and
    // 0x130 / 4 = 0x4C gives control word 0x24C.
    open("mem ncsimsm 00000130 CAFE0130\nmem msm 00000130 11111111\n");
    EXPECT_EQ(ncsiMsmRxPacketsRead(h()), 0xCAFE0130u);
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "wr 0000B004 0000024C",
                               "ev msm2 read 130 = CAFE0130",
                               "rd 0000B004 0000024C",
                               "rd 0000B00C CAFE0130",
                           }));
}

TEST_F(RegmapOnModel, MsmFieldSetterIsAReadAndAWriteThroughTheWindow)
{
    open("mem msm 00000014 FFF005EE\n");
    msmBMaxFrameLengthSet(h(), 0x2400);   // MSM 0x014 bits 19:0
    // The old word comes in through a read cycle first; 0xFFF005EE with its low 20 bits replaced
    // by 0x2400 is 0xFFF02400, which goes to write data 0x4404 before control word 0x105 (0x100 |
    // 0x14 / 4) starts the write, and one poll ends it.
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "wr 00004400 00000205",
                               "ev msm1 read 014 = FFF005EE",
                               "rd 00004400 00000205",
                               "rd 00004408 FFF005EE",
                               "wr 00004404 FFF02400",
                               "wr 00004400 00000105",
                               "ev msm1 write 014 = FFF02400",
                               "rd 00004400 00000105",
                           }));
    // close() returns the state text left behind, so the new word must be in the msm memory.
    EXPECT_NE(close().find("mem msm 00000014 FFF02400\n"), std::string::npos);
}

TEST_F(RegmapOnModel, WindowPrimitivesPollABusyWindow)
{
    // The busy knob keeps bit 12 (0x1000) set for three polls, so the control reads 0x1203 three
    // times before 0x203.
    open("mem msm 0000000C 0000ABCD\nknob msm.busy 3\n");
    EXPECT_EQ(msmRegRead(h(), 0x0C), 0xABCDu);
    std::vector<std::string> expected = {"wr 00004400 00000203", "ev msm1 read 00C = 0000ABCD"};
    expected.insert(expected.end(), 3, "rd 00004400 00001203");
    expected.push_back("rd 00004400 00000203");
    expected.push_back("rd 00004408 0000ABCD");
    EXPECT_EQ(chipTrace(), expected);
}

TEST_F(RegmapOnModel, AWindowThatStaysBusyIsPolledEightTimesThenReadAnyway)
{
    open("mem ncsimsm 0000000C 0000ABCD\nknob ncsimsm.busy forever\n");
    EXPECT_EQ(ncsiMsmRegRead(h(), 0x0C), 0xABCDu);
    std::vector<std::string> expected = {"wr 0000B004 00000203", "ev msm2 read 00C = 0000ABCD"};
    // With busy never cleared, the library's poll stops after eight control reads and reads the
    // data register without an idle control read first.
    expected.insert(expected.end(), 8, "rd 0000B004 00001203");
    // The library goes on without a word; the model says what that means.
    expected.push_back("VIOLATION msm2 read-data register read while busy");
    expected.push_back("rd 0000B00C 0000ABCD");
    EXPECT_EQ(chipTrace(), expected);
}

TEST_F(RegmapOnModel, RefusedMsmAddressesNeverReachTheChip)
{
    open("");
    // Each offset here is at or past 0x400: the read returns 0xFFFFFFFF, and none of the three
    // calls leaves a line in the trace.
    EXPECT_EQ(msmRegRead(h(), 0x400), 0xFFFFFFFFu);
    ncsiMsmRegWrite(h(), 0x401, 1);
    msmBitWrite(h(), 0xFFFFFFFF, 0xF, 0, 1);
    EXPECT_EQ(chipTrace(), std::vector<std::string>{});
}

}  // namespace
