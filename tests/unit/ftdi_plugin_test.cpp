// brisklinkFTDI.so as a host loads it, over the stand-in libusb (linked into this program, so the
// plug-in's libftdi1 takes it) and the simulated chips: queued reads in batches, and the failure
// record that the interface layer keeps.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvsim/model.h>

#include "brisklink_layer.h"
#include "ftdi_support.h"
#include "plugin_module.h"

namespace {

class Plugin : public PluginModule {
public:
    Plugin() : PluginModule(KV_BIN_DIR "/brisklinkFTDI.so") {}
};

#define FN(name) plugin.get<decltype(::name)>(#name)

class FtdiPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ftditest::setUpModel(); }
    void SetUp() override
    {
        ftditest::setKnob("ftdi.chips", "");
        ASSERT_TRUE(plugin.loaded()) << dlerror();
        ASSERT_EQ(FN(HW_Initialize)(), 1);
        ASSERT_EQ(FN(HW_Open)("FT01:MDIO"), 1);
        adapter = FN(HW_GetDefaultAdapter)();
        ftditest::newTraceLines();
    }
    void TearDown() override
    {
        FN(HW_CloseAdapter)(adapter);
        FN(HW_Close)();
    }
    Plugin plugin;
    uint32_t adapter = 0;
};

TEST_F(FtdiPlugin, TwoThousandQueuedReadsTakeThreeFlushes)
{
    kvsim::Chip& chip = kvsim::model();
    for (uint16_t reg = 0; reg < 16; ++reg) {
        chip.spaceWrite("mmd07", 0x100 + reg, 0x7100u + reg * 3);
    }
    std::vector<uint32_t> single;
    for (uint32_t i = 0; i < 2000; ++i) {
        single.push_back(FN(HW_Read)(adapter, 0, 7, 0x100 + i % 16));
        ASSERT_EQ(single.back(), 0x7100u + (i % 16) * 3) << i;   // the reads one by one see the chip
    }
    ftditest::newTraceLines();
    for (uint32_t i = 0; i < 2000; ++i) {
        FN(HW_BlockRead)(0, 7, 0x100 + i % 16);
    }
    const uint32_t* values = FN(HW_BlockOperationExecute)(0);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(FN(HW_BlockReadQueueSize)(), 2000);
    EXPECT_EQ(std::vector<uint32_t>(values, values + 2000), single);
    // One send-immediate per USB exchange: 861, 861 and 278 reads of 3 reply bytes. A flush a second or
    // more after the last synchronisation check starts with one (0xAB, answered by 2 bytes).
    std::vector<unsigned> reads;
    unsigned syncBytes = 0;
    for (const std::string& line : ftditest::newTraceLines()) {
        if (line.find("bad command 0xAB") != std::string::npos) {
            syncBytes += 2;
        }
        const size_t at = line.find("command bytes, ");
        if (at != std::string::npos) {
            reads.push_back((static_cast<unsigned>(std::stoul(line.substr(at + 15))) - syncBytes) / 3);
            syncBytes = 0;
        }
    }
    EXPECT_EQ(reads, (std::vector<unsigned>{861, 861, 278}));
    EXPECT_EQ(FN(HW_Fail)(), 0);
}

// One failed access sets the flag; good accesses after it leave it set until HW_Initialize, and the
// text is the last failure's.
TEST_F(FtdiPlugin, FailureRecordStaysUntilInitialize)
{
    EXPECT_EQ(FN(HW_Fail)(), 0);
    testing::internal::CaptureStderr();
    FN(HW_Read)(adapter, 40, 1, 0);
    FN(HW_Write)(adapter, 128, 1, 0, 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FN(HW_Fail)(), 1);
    EXPECT_STREQ(FN(HW_Error)(), "FT01:MDIO: PHY ID invalid: 128");
    EXPECT_EQ(printed, "Error: FT01: Phy id, 40, out of range: min = 0, max = 31\n"
                       "Error: FT01:MDIO: PHY ID invalid: 128\n");
    kvsim::model().spaceWrite("mmd07", 0x200, 0x4242);
    EXPECT_EQ(FN(HW_Read)(adapter, 0, 7, 0x200), 0x4242u);
    FN(HW_Write32)(adapter, 0, 0x7000, 0x12345678);
    EXPECT_EQ(FN(HW_Read32)(adapter, 0, 0x7000), 0x12345678u);
    EXPECT_EQ(FN(HW_Fail)(), 1);
    EXPECT_STREQ(FN(HW_Error)(), "FT01:MDIO: PHY ID invalid: 128");
    EXPECT_EQ(FN(HW_Initialize)(), 1);
    EXPECT_EQ(FN(HW_Fail)(), 0);
    EXPECT_EQ(FN(HW_Read)(adapter, 0, 7, 0x200), 0x4242u);
    EXPECT_EQ(FN(HW_Fail)(), 0);
}

}  // namespace
