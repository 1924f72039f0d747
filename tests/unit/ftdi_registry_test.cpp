// The adapter registry over the simulated chips: enumeration, names and numbers, open and close with
// shared channels, the per-PHY bookkeeping and its refusals; and FTDI_Interface's lists.
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>
#include <kvsim/model.h>

#include "ftdi_interface.h"
#include "ftdi_support.h"
#include "j3.h"
#include "registry_state.h"
#include "tessel.h"
#include "tessel_control.h"

namespace {

TesselControl& registry()
{
    static TesselControl instance;
    // Builds one TesselControl for the whole process and runs initialize only on the first call,
    // without checking its result. Every test shares this instance, so the device list and the
    // default adapter carry over from test to test; that is why TearDown closes the registry and
    // empties the chip list.
    static bool ready = instance.initialize() == 1;
    (void)ready;
    return instance;
}

// Copies the global device names from index first up to cDeviceNamesCount. A test records the
// count before it enumerates, so it sees only the names that enumeration added, since names from
// earlier tests stay in the list.
std::vector<std::string> namesFrom(size_t first)
{
    std::vector<std::string> names;
    for (size_t i = first; i < cDeviceNamesCount; ++i) {
        names.push_back(cDeviceNames[i]);
    }
    return names;
}

// Whether this process holds the channel of a serial open (the node's flag).
bool channelOpen(const char* serial)
{
    // FT_CreateDeviceInfoList supplies the count and FT_GetDeviceInfoList fills that many nodes.
    // The serial must match exactly, and a serial that is not listed counts as not open.
    DWORD count = 0;
    FT_CreateDeviceInfoList(&count);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    FT_GetDeviceInfoList(nodes.data(), &count);
    for (const auto& n : nodes) {
        if (std::strcmp(n.SerialNumber, serial) == 0) {
            return (n.Flags & FT_FLAGS_OPENED) != 0;
        }
    }
    return false;
}

// Runs the call and returns the what() text of any std::exception it throws. If nothing is thrown
// it returns a fixed marker, so an expected failure that never happens shows up as a text mismatch
// rather than passing.
template <typename Call>
std::string failure(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ftditest::setUpModel(); }
    void TearDown() override
    {
        registry().close();
        ftditest::setKnob("ftdi.chips", "");
    }
};

// Board kinds and protocols in serial-number order; the list only grows and names stay unique.
TEST_F(Registry, EnumerationNamesAndNumbers)
{
    // Five boards, separated by semicolons. The dual-channel MM01 gives three protocol names per
    // channel, NN01 has no supported protocol and is only warned about, and the other three give
    // one name each, so nine new names appear.
    ftditest::setKnob("ftdi.chips", "FT232H,ZZ01,J3D MDIO,j3;FT2232H,MM01,J3U JTAG MDIO I2C,j3,none;"
                                    "FT2232H,TT01,Tessel,none,tessel;FT232H,NN01,J3 nothing,none;FT232H,NN02B,plain,none");
    const size_t before = cDeviceNamesCount;
    testing::internal::CaptureStderr();
    const int count = registry().numberOfDevices();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nKV FTDI device found without any supported protocols.\n");
    EXPECT_EQ(namesFrom(before), (std::vector<std::string>{"MM01A:I2C", "MM01A:JTAG", "MM01A:MDIO", "MM01B:I2C",
                                                           "MM01B:JTAG", "MM01B:MDIO", "NN02B", "TT01B", "ZZ01"}));
    // The count is the total length of the list, including names left by earlier tests, so it is
    // before plus the nine new entries.
    EXPECT_EQ(static_cast<size_t>(count), before + 9);
    // Index before+7 is the eighth new name in the sorted order, TT01B.
    EXPECT_EQ(registry().deviceList()[before + 7], std::string("TT01B"));
    EXPECT_EQ(registry().numberOfDevices(), count);   // nothing new the second time
    // The lookup ignores case: "mm01b:mdio" finds MM01B:MDIO, the sixth new name, at before+5.
    EXPECT_EQ(registry().deviceNumber("mm01b:mdio"), before + 5);
    // A name on no board is looked for, the boards listed again and again (each listing warns of NN01
    // again), for 4 s before it fails.
    const auto searched = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    // The error message carries the requested name in lower case.
    EXPECT_EQ(failure([&] { registry().deviceNumber("NOSUCH:MDIO"); }), "Device not found/in use: nosuch:mdio");
    testing::internal::GetCapturedStderr();
    EXPECT_GE(std::chrono::steady_clock::now() - searched, std::chrono::seconds(4));
    EXPECT_STREQ(registry().device(static_cast<uint32_t>(before + 8)), "ZZ01");
    EXPECT_EQ(registry().device(static_cast<uint32_t>(count)), nullptr);
    EXPECT_NE(dynamic_cast<FTDI::J3::Device*>(registryAdapters()[before + 8].get()), nullptr);
    EXPECT_NE(dynamic_cast<FTDI::Tessel::Device*>(registryAdapters()[before + 6].get()), nullptr);
    // Beyond the list: NoDevice, but the number is the default adapter all the same.
    EXPECT_EQ(failure([&] { registry().openAdapter(static_cast<uint32_t>(count) + 3); }),
              "Device not found/in use: <index " + std::to_string(count + 3) + ">");
    // Opening an index past the end throws, yet that index still becomes the default adapter.
    EXPECT_EQ(registry().defaultAdapter(), static_cast<uint32_t>(count) + 3);
}

// The protocol adapters of one board share its channel; the last close resets and closes it.
TEST_F(Registry, SiblingsShareTheChannel)
{
    // One board with two protocols, so both adapters use the same channel.
    ftditest::setKnob("ftdi.chips", "FT232H,SH01,J3U I2C MDIO,j3");
    const uint32_t i2c = registry().deviceNumber("SH01:I2C");
    const uint32_t mdio = registry().deviceNumber("SH01:MDIO");
    EXPECT_EQ(registry().openAdapter(i2c), 1);
    ftditest::newTraceLines();
    EXPECT_EQ(registry().openAdapter(mdio), 1);
    // Only the second adapter's initialise ran: no reset of the chip.
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "bit mode"), 0u);
    // The second open reuses the channel handle of the first open instead of opening the board
    // again.
    EXPECT_EQ(registryAdapters()[mdio]->handle, registryAdapters()[i2c]->handle);
    // The default adapter follows the most recent open.
    EXPECT_EQ(registry().defaultAdapter(), mdio);
    EXPECT_EQ(registry().closeAdapter(i2c), 1);
    // MDIO still holds the channel, so closing I2C leaves it open.
    EXPECT_TRUE(channelOpen("SH01"));
    EXPECT_EQ(registry().closeAdapter(mdio), 1);
    EXPECT_FALSE(channelOpen("SH01"));
    // Closing an adapter that is already closed still returns 1.
    EXPECT_EQ(registry().closeAdapter(mdio), 1);   // closed already
    // A read that names no adapter goes to the default adapter, which is the closed MDIO, so the
    // error names its index.
    EXPECT_EQ(failure([&] { registry().read(0, 1, 0); }), "Device not found/in use: <index " + std::to_string(mdio) + ">");
}

TEST_F(Registry, BoardRemovedBeforeTheOpen)
{
    // The number is looked up while GONE1 is attached; the chip list is then replaced, so the open
    // cannot find the board and the handle stays null.
    ftditest::setKnob("ftdi.chips", "FT232H,GONE1,J3D MDIO,j3");
    const uint32_t adapter = registry().deviceNumber("GONE1");
    ftditest::setKnob("ftdi.chips", "FT232H,FT01,J3U I2C MDIO,j3");
    EXPECT_EQ(failure([&] { registry().openAdapter(adapter); }),
              "Device Communication problem: GONE1: Couldn't open device.: Device not found.");
    EXPECT_EQ(registryAdapters()[adapter]->handle, nullptr);
}

// A channel whose set-up fails is closed again; the next open sets it up afresh.
TEST_F(Registry, FailedSetUpLeavesTheAdapterClosed)
{
    ftditest::setKnob("ftdi.chips", "FT232H,FS01,J3D MDIO,j3");
    const uint32_t adapter = registry().deviceNumber("FS01");
    // This knob makes reads fail during channel set-up. After the failure the channel must be
    // released, so a later open with the knob cleared succeeds and reads the model.
    ftditest::setKnob("ftdi.fail.read", "1");
    EXPECT_NE(failure([&] { registry().openAdapter(adapter); }).find("Device Communication problem: FS01"),
              std::string::npos);
    ftditest::setKnob("ftdi.fail.read", "");
    EXPECT_EQ(registryAdapters()[adapter]->handle, nullptr);
    EXPECT_FALSE(channelOpen("FS01"));
    EXPECT_EQ(registry().openAdapter(adapter), 1);
    kvsim::model().spaceWrite("mmd07", 0x40, 0x4040);
    EXPECT_EQ(registry().readAdapter(adapter, 0, 7, 0x40), 0x4040u);
}

TEST_F(Registry, QueuesCountsAndRefusals)
{
    ftditest::setKnob("ftdi.chips", "FT232H,RQ01,J3U MDIO JTAG,j3");
    const uint32_t mdio = registry().deviceNumber("RQ01:MDIO");
    const uint32_t jtag = registry().deviceNumber("RQ01:JTAG");
    // JTAG is opened first, so MDIO, the later open, is the default adapter for the calls that
    // take no adapter number.
    registry().openAdapter(jtag);
    registry().openAdapter(mdio);
    kvsim::model().spaceWrite("mmd07", 0x30, 0x3030);
    kvsim::model().spaceWrite("mmd07", 0x31, 0x3131);

    // Executing an empty queue gives nullptr, and the queue size stays 0.
    EXPECT_EQ(registry().blockOperationExecuteAdapter(mdio, 0), nullptr);
    EXPECT_EQ(registry().blockReadQueueSize(), 0);
    registry().blockReadAdapter(mdio, 0, 7, 0x30);
    registry().blockWriteAdapter(mdio, 0, 7, 0x32, 0x3232);
    // A queued read and a queued write each count as one request for PHY 0.
    EXPECT_EQ(registry().getNumBlockOpRequests(mdio, 0), 2u);
    // An immediate read with a read already queued: refused, and both values kept.
    EXPECT_EQ(failure([&] { registry().readAdapter(mdio, 0, 7, 0x31); }),
              "Error: read() called with with async reads queued. Must read out async values with "
              "blockOperationExecute before calling read().");
    // The refused read is added to the queue all the same, which makes three requests.
    EXPECT_EQ(registry().getNumBlockOpRequests(mdio, 0), 3u);
    EXPECT_EQ(registry().blockOperationExecuteAdapter(mdio, 0), nullptr);   // flushed by the read
    EXPECT_EQ(registry().getNumBlockOpRequests(mdio, 0), 0u);
    // The queued write went out in that flush, so 0x32 now reads back 0x3232.
    EXPECT_EQ(registry().readAdapter(mdio, 0, 7, 0x32), 0x3232u);
    registry().blockReadAdapter(mdio, 0, 7, 0x31);
    registry().blockReadAdapter(mdio, 0, 7, 0x30);
    // The values come back in queue order: 0x31 first, then 0x30.
    const uint32_t* values = registry().blockOperationExecuteAdapter(mdio, 0);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(registry().blockReadQueueSize(), 2);
    EXPECT_EQ(values[0], 0x3131u);
    EXPECT_EQ(values[1], 0x3030u);
    // A write with a read queued does not throw. It prints an error, and the queued value is
    // dropped.
    testing::internal::CaptureStderr();
    registry().blockReadAdapter(mdio, 0, 7, 0x31);
    registry().writeAdapter(mdio, 0, 7, 0x33, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: write() called with with async reads queued. Must read out async values with "
              "blockOperationExecute before calling write() || read(). Read values have been lost.\n");

    // The first text comes from the PHY check at the adapter level, the second from the MDIO
    // engine's own range check. The table below shows which calls give which text.
    const std::string phy = "RQ01:MDIO: PHY ID invalid: 128";
    const std::string engine = "RQ01: Phy id, 128, out of range: min = 0, max = 31";
    struct Refusal {
        const char* what;
        std::function<void()> call;
        std::string text;
    };
    // Each entry pairs a call with the exact what() text it must raise; the label only marks which
    // entry failed.
    const Refusal refusals[] = {
        {"clause-45 write", [&] { registry().blockWriteAdapter(mdio, 128, 1, 0, 0); }, phy},
        {"clause-22 write", [&] { registry().writeAdapter_c22(mdio, 128, 0, 0); }, phy},
        {"execute", [&] { registry().blockOperationExecuteAdapter(mdio, 128); }, phy},
        {"32-bit write", [&] { registry().blockWrite32Adapter(mdio, 200, 0, 0); }, "RQ01:MDIO: DEV ID invalid: 128"},
        {"clause-45 read", [&] { registry().blockReadAdapter(mdio, 128, 1, 0); }, engine},
        {"count", [&] { registry().getNumBlockOpRequests(64, 0); }, "Adapter number or PHY_ID out of range: 64, 0"},
        {"count", [&] { registry().getNumBlockOpRequests(0, 128); }, "Adapter number or PHY_ID out of range: 0, 128"},
        {"no engine", [&] { registry().readAdapter(jtag, 0, 1, 0); }, "RQ01:JTAG: Unsupported protocol."},
        {"no engine", [&] { registry().setDeviceParameters(jtag, 0, 1); }, "RQ01:JTAG: Unsupported protocol."},
        {"board register", [&] { registry().boardReadAdapter(mdio, 5); }, std::bad_cast().what()},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(failure(r.call), r.text) << r.what;
    }
    registry().setDeviceParameters(mdio, 0, 7);
    EXPECT_EQ(registry().getDeviceParameters(mdio, 0), 1);
    // I2C and GPIO are J3 requests; this board has no I2C engine and a colour LED, so no GPIO.
    EXPECT_EQ(registry().i2cReadAdapter(mdio, 0x50, 0, 0, 2), std::vector<uint8_t>{});
    uint8_t level = 9;
    EXPECT_EQ(registry().gpioGet(mdio, 3, &level), 0);
}

// Builds 34 Tessel boards named S33B down to S00B, then S99A. FTDI_Interface must keep 32 slots,
// each name once, in sorted order.
TEST(FtdiInterface, ListsTesselChannelsOnce)
{
    ftditest::setUpModel();
    std::string chips;
    for (int i = 0; i < 34; ++i) {
        char entry[48];
        // Every entry after the first starts with ';'. The number 33-i gives S33B when i is 0 and
        // S00B when i is 33.
        std::snprintf(entry, sizeof entry, "%sFT232H,S%02dB,Tessel,tessel", i ? ";" : "", 33 - i);
        chips += entry;
    }
    chips += ";FT232H,S99A,Tessel,tessel";
    ftditest::setKnob("ftdi.chips", chips);
    FTDI_Interface ftdi;
    testing::internal::CaptureStderr();
    // Before initialize the list is empty, so the lookup prints a message and returns 0.
    EXPECT_EQ(ftdi.deviceNumber("S00B"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Device not found in list\n");
    EXPECT_EQ(ftdi.initialize(), 1);
    // A second initialize must not add duplicate entries.
    EXPECT_EQ(ftdi.initialize(), 1);
    // At most the 32 slots, each name once, sorted.
    ASSERT_EQ(ftdi.adapterCount(), 32u);
    EXPECT_STREQ(ftdi.device(0), "S02B");
    EXPECT_STREQ(ftdi.device(31), "S33B");
    EXPECT_EQ(ftdi.openAdapter(5), 1);
    EXPECT_EQ(ftdi.openAdapter(3), 1);
    // Opening adapter 3 afterwards leaves 5 as the default.
    EXPECT_EQ(ftdi.defaultAdapter(), 5u);
    const uint8_t frame[5] = {0xE0, 5, 0, 0, 0};
    uint8_t reply[3] = {};
    // The frame goes to the default adapter, and three reply bytes are read from it.
    EXPECT_EQ(ftdi.ftdiWrite(frame, 5), 1);
    EXPECT_EQ(ftdi.ftdiRead(reply, 3), 1);
    EXPECT_EQ(ftdi.closeAdapter(5), 1);
    // Closing 5 makes 3 the default. Index 3 counts from S02B at index 0, so the default device is
    // S05B.
    EXPECT_EQ(ftdi.defaultAdapter(), 3u);
    EXPECT_STREQ(ftdi.defaultDevice(), "S05B");
    testing::internal::CaptureStderr();
    // Adapter 5 is closed, so the read returns 0. Index 40 is beyond the 32 slots, so the open
    // returns 0, and index 32 names an empty string. Each of these prints its message.
    EXPECT_EQ(ftdi.ftdiReadAdapter(5, reply, 3), 0);
    EXPECT_EQ(ftdi.openAdapter(40), 0);
    EXPECT_STREQ(ftdi.device(32), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ftdiReadAdapter() returned as port not open\nAttempting to reference a non-existant adapter\n"
              "Device number must be less than the number of attached devices\n");
    // lastError keeps only the most recent message.
    EXPECT_STREQ(ftdi.lastError(), "Device number must be less than the number of attached devices");
    ftdi.close();
    // close empties the adapter list.
    EXPECT_EQ(ftdi.adapterCount(), 0u);
    // This test uses no fixture, so it clears the chip list itself.
    ftditest::setKnob("ftdi.chips", "");
}

}  // namespace
