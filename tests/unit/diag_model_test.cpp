// brisklinkPCI's model build as a tool loads it: its BAR loads and stores reach the controller model,
// so devOpen's eighteen parameters drive the plug-in's own MDIO engine against the model's MDIO
// master and hardware semaphore 0, beside the library's own PHY route through the same BAR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv/device.h"
#include "kv/phy.h"
#include "kv/plugin.h"
#include "revevo/tree.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiagModel : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/diag-model-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::string error;
        ASSERT_TRUE(revevo::buildTree(root, {revevo::standardDevice(0)}, &error)) << error;
        ASSERT_TRUE(revevo::enterNamespace(root, &error)) << "revevo tree not bound: " << error;
        unsetenv("KVSIM_STATE");
        setenv("KVSIM_TRACE", (root + "/model-trace").c_str(), 1);
        ASSERT_EQ(devOpen("DIAG", Auto, &handle), 0);
    }

    void TearDown() override
    {
        devClose(&handle);  // unloads the plug-in, which writes the model's trace out
        unsetenv("KVSIM_TRACE");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::vector<std::string> modelTrace(const char* prefix) const
    {
        std::vector<std::string> lines;
        std::istringstream text(readFile(root + "/model-trace"));
        for (std::string line; std::getline(text, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::string root;
    DeviceHandle handle = {};
};

TEST_F(DiagModel, EngineReadsAndWritesThePhyOfTheModel)
{
    uint16_t viaLibrary = 0;
    ASSERT_EQ(phyRegRead(&handle, 1, 8, &viaLibrary), 0);
    EXPECT_EQ(pluginApi.HW_Read(0, 0, 1, 8), viaLibrary);
    EXPECT_EQ(pluginApi.HW_Fail(), 0) << pluginApi.HW_Error();
    EXPECT_EQ(pluginApi.KV_API_MDIO_Read(0, 1, 8), viaLibrary);

    pluginApi.HW_Write(0, 0, 7, 0x10, 0x1DE1);
    EXPECT_EQ(pluginApi.HW_Fail(), 0) << pluginApi.HW_Error();
    uint16_t written = 0;
    ASSERT_EQ(phyRegRead(&handle, 7, 0x10, &written), 0);
    EXPECT_EQ(written, 0x1DE1);
    pluginApi.KV_API_MDIO_Write(0, 7, 0x10, 0x0DE2);
    EXPECT_EQ(pluginApi.HW_Read(0, 0, 7, 0x10), 0x0DE2u);

    devClose(&handle);
    const auto events = modelTrace("ev ");
    EXPECT_NE(std::find(events.begin(), events.end(), "ev mdio write 07.0010 @0 = 1DE1"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ev mdio write 07.0010 @0 = 0DE2"), events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "ev sem 0 taken"),
              std::count(events.begin(), events.end(), "ev sem 0 released"));
    EXPECT_EQ(modelTrace("VIOLATION"), std::vector<std::string>{});
}

TEST_F(DiagModel, EngineRefusesAnMmdWiderThanItsField)
{
    // MMD 32 does not fit a clause-45 frame: the engine refuses it before touching the bus.
    EXPECT_EQ(pluginApi.HW_Read(0, 0, 32, 8), 0u);
    EXPECT_EQ(pluginApi.HW_Fail(), 1);
    EXPECT_STREQ(pluginApi.HW_Error(), "Unable to read data in HW_Read_Abstracted()");
    devClose(&handle);
    EXPECT_EQ(modelTrace("VIOLATION"), std::vector<std::string>{});
}

}  // namespace
