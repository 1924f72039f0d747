// The plug-in loader and device open/close in one process, with the stand-in plug-ins beside the
// tools (this test's run-time search path is the programs' folder).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv/device.h"
#include "kv/plugin.h"
#include "kv/status.h"

namespace {

// RTLD_NOLOAD returns a handle only if the library is already in the process; the dlclose drops
// the reference this probe added, so checking never keeps a library loaded.
bool loadedInProcess(const char* file)
{
    void* h = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) {
        dlclose(h);
        return true;
    }
    return false;
}

// Only lines starting with "call " count, and the five-character prefix is stripped; a missing
// trace file gives an empty list.
std::vector<std::string> readCalls(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("call ", 0) == 0) {
            calls.push_back(line.substr(5));
        }
    }
    return calls;
}

class Loader : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char dir[] = "/tmp/kvloader-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        trace_ = dir_ + "/trace";
        setenv("KVSIM_TRACE", trace_.c_str(), 1);
        unsetenv("KVSIM_STATE");
    }
    void TearDown() override
    {
        // Unloading first means every test starts with no plug-in in the process; the trace file
        // goes before rmdir because rmdir needs an empty folder.
        pluginUnload();
        unlink(trace_.c_str());
        rmdir(dir_.c_str());
        unsetenv("KVSIM_TRACE");
    }
    std::string dir_;
    std::string trace_;
};

TEST(RequiredNames, CountsPerFamily)
{
    const struct {
        DeviceFamily family;
        int count;
        const char* last;
    } cases[] = {{Pci, 31, "HW_API_Read32"}, {J3, 29, "HW_API_Read32"}, {Bb, 29, "HW_API_Read32"},
                 {Tcp, 33, "SetTargetServer"}, {Diag, 39, "HW_NonPythonRequestInterrupt"}};
    // Every family's list starts with HW_Initialize, and the count tells where its last name sits.
    for (const auto& c : cases) {
        int count = 0;
        const char* const* names = pluginRequiredNames(c.family, &count);
        EXPECT_EQ(count, c.count);
        EXPECT_STREQ(names[0], "HW_Initialize");
        EXPECT_STREQ(names[count - 1], c.last);
    }
}

TEST_F(Loader, BindsTheFamilySetAndLeavesTheRestEmpty)
{
    // Loading Pci binds only that family's names; entry points that belong only to other families
    // stay null.
    ASSERT_EQ(pluginLoad(Pci), StatusOk);
    EXPECT_EQ(pluginApi.family, Pci);
    EXPECT_NE(pluginApi.HW_Initialize, nullptr);
    EXPECT_NE(pluginApi.HW_ConfigSpaceRead, nullptr);
    EXPECT_NE(pluginApi.HW_API_Read32, nullptr);
    EXPECT_EQ(pluginApi.updateServerList, nullptr);
    EXPECT_EQ(pluginApi.HW_AllocateSharedMemory, nullptr);
    EXPECT_TRUE(loadedInProcess("brisklinkOstrada.so"));

    // The same family again leaves the table as it is; another family is refused.
    auto initialize = pluginApi.HW_Initialize;
    EXPECT_EQ(pluginLoad(Pci), StatusOk);
    EXPECT_EQ(pluginApi.HW_Initialize, initialize);
    testing::internal::CaptureStdout();
    // A different family is refused while one is loaded, and the table and family remain Pci's.
    EXPECT_EQ(pluginLoad(Tcp), StatusPluginLoad);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Another HW Interface library is already loaded\n");
    EXPECT_EQ(pluginApi.family, Pci);
    EXPECT_EQ(pluginApi.HW_Initialize, initialize);
    EXPECT_FALSE(loadedInProcess("brisklinkTCP.so"));

    pluginUnload();
    EXPECT_EQ(pluginApi.handle, nullptr);
    EXPECT_EQ(pluginApi.family, Auto);
    EXPECT_EQ(pluginApi.HW_Initialize, nullptr);
    EXPECT_EQ(pluginApi.HW_Close, nullptr);
    EXPECT_FALSE(loadedInProcess("brisklinkOstrada.so"));
    pluginUnload();   // nothing loaded: nothing happens
}

// Closing the last open device unloads its plug-in, which is what lets a TCP open load the other
// library afterwards.
TEST_F(Loader, LastCloseUnloadsAndAnotherFamilyCanFollow)
{
    DeviceHandle pci;
    testing::internal::CaptureStdout();
    ASSERT_EQ(devOpen("PCI", Auto, &pci), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connected to device '0000-01:00.0'\n");
    EXPECT_EQ(devIsOpen(&pci), 1);
    EXPECT_EQ(pci.family, Pci);
    EXPECT_EQ(pci.adapter, 0u);
    EXPECT_STREQ(pci.deviceName, "0000-01:00.0");
    devClose(&pci);
    EXPECT_EQ(devIsOpen(&pci), 0);
    EXPECT_FALSE(loadedInProcess("brisklinkOstrada.so"));
    EXPECT_EQ(pluginApi.handle, nullptr);

    DeviceHandle tcp;
    testing::internal::CaptureStdout();
    ASSERT_EQ(devOpen("TCP", Auto, &tcp), StatusOk);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tcp.family, Tcp);
    EXPECT_NE(tcp.tcpServerHandle, -1);
    devClose(&tcp);
    EXPECT_FALSE(loadedInProcess("brisklinkTCP.so"));

    // The trace file is shared by both plug-ins; the last two call lines show the TCP close
    // releasing its server after HW_Close.
    std::vector<std::string> calls = readCalls(trace_);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "HW_Close");
    EXPECT_EQ(calls.back(), "CloseTargetServer 1");
}

TEST_F(Loader, CloseAfterAFailedFirstOpenReleasesThePlugin)
{
    DeviceHandle handle;
    testing::internal::CaptureStdout();
    // "0:100" is rejected, yet the PCI plug-in it caused to load stays in the process.
    EXPECT_EQ(devOpen("0:100", Auto, &handle), StatusBadArgument);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(devIsOpen(&handle), 0);
    EXPECT_TRUE(loadedInProcess("brisklinkOstrada.so"));   // a failed open undoes nothing

    // Closing a handle that never opened still releases the plug-in left by the failed open.
    devClose(&handle);
    EXPECT_FALSE(loadedInProcess("brisklinkOstrada.so"));

    testing::internal::CaptureStdout();
    // The open after the release succeeds, so the failed open leaves nothing behind that blocks
    // the next load.
    EXPECT_EQ(devOpen("TCP", Auto, &handle), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connected to device '0000-01:00.0'\n");
    devClose(&handle);
}

TEST_F(Loader, LaterOpensUseTheLoadedPlugin)
{
    DeviceHandle first;
    DeviceHandle second;
    testing::internal::CaptureStdout();
    ASSERT_EQ(devOpen("PCI", Auto, &first), StatusOk);
    // A TCP keyword on a later open loads nothing: the PCI stand-in serves it as adapter 0.
    ASSERT_EQ(devOpen("TCP", Auto, &second), StatusOk);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.family, Tcp);
    EXPECT_EQ(pluginApi.family, Pci);
    EXPECT_FALSE(loadedInProcess("brisklinkTCP.so"));
    devClose(&first);
    // The plug-in stays loaded while any device is still open; only closing the second one unloads
    // it.
    EXPECT_TRUE(loadedInProcess("brisklinkOstrada.so"));
    devClose(&second);
    EXPECT_FALSE(loadedInProcess("brisklinkOstrada.so"));
    // No server was opened in this process, so none is closed.
    for (const std::string& call : readCalls(trace_)) {
        EXPECT_EQ(call.find("TargetServer"), std::string::npos) << call;
    }
}

TEST_F(Loader, ListingUnloadsWhenNothingIsOpen)
{
    testing::internal::CaptureStdout();
    // Listing loads the plug-in for the family, prints the devices it finds, and unloads again
    // because nothing is open.
    EXPECT_EQ(devListFamily("PCI"), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Available devices for PCI family:\n    0000-01:00.0\n");
    EXPECT_FALSE(loadedInProcess("brisklinkOstrada.so"));
}

}  // namespace
