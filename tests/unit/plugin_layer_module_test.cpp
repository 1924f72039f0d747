// The test plug-in as a host sees it: its exported names, its state when freshly loaded, and its
// generic tier bound to its own back-end entries even when the host defines entries of the same names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "brisklink_layer.h"
#include "plugin_module.h"

// This program exports these names too (it is linked with its symbols exported). A plug-in whose
// generic tier looked its back end up by name at run time would call them instead of its own.
namespace {
int interposedCalls = 0;
}

extern "C" uint32_t HW_Read_Abstracted(uint32_t, uint32_t, uint32_t, uint32_t)
{
    ++interposedCalls;
    return 0xDEAD;
}

extern "C" void HW_Write_Abstracted(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    ++interposedCalls;
}

extern "C" uint32_t HW_GetDefaultAdapter(void)
{
    ++interposedCalls;
    return 7;
}

extern "C" uint32_t* HW_BlockOperationExecuteAdapter(uint32_t, uint32_t)
{
    ++interposedCalls;
    return nullptr;
}

namespace {

// The test plug-in, loaded on its own; unloaded again at the end of the test.
class Plugin : public PluginModule {
public:
    Plugin() : PluginModule(KV_LAYER_PLUGIN) {}
};

#define PLUGIN_FN(plugin, name) (plugin).get<decltype(::name)>(#name)

std::vector<std::string> goldenExports()
{
    std::ifstream in(KV_LAYER_EXPORTS);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

// (kind, name) of every defined dynamic symbol. ASan's ODR indicators for exported data are the
// sanitizer's, not the plug-in's, and are left out.
std::vector<std::pair<char, std::string>> dynamicSymbols(const char* path)
{
    std::vector<std::pair<char, std::string>> symbols;
    const std::string command = std::string("nm -D --defined-only ") + path;
    FILE* nm = popen(command.c_str(), "r");
    if (nm == nullptr) {
        return symbols;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char kind = 0;
        char name[900];
        if (std::sscanf(line, "%*s %c %899s", &kind, name) == 2 && std::string(name).rfind("__odr_asan", 0) != 0) {
            symbols.emplace_back(kind, name);
        }
    }
    pclose(nm);
    return symbols;
}

TEST(LayerModule, ExportsExactlyTheInterface)
{
    const auto symbols = dynamicSymbols(KV_LAYER_PLUGIN);
    std::vector<std::string> names;
    for (const auto& [kind, name] : symbols) {
        names.push_back(name);
        // Functions and data only: no weak copies of inline or template code, no unique symbols.
        EXPECT_TRUE(kind == 'T' || kind == 'B' || kind == 'D') << kind << " " << name;
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> golden = goldenExports();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(names, golden);
}

TEST(LayerModule, I2cExportsKeepTheirTypeEncodingNames)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded()) << dlerror();
    EXPECT_NE(plugin.symbol("_Z16i2c_WriteAdapterjjRSt6vectorIhSaIhEE"), nullptr);
    EXPECT_NE(plugin.symbol("_Z15i2c_ReadAdapterjjjhj"), nullptr);
    EXPECT_EQ(plugin.symbol("i2c_WriteAdapter"), nullptr);
    EXPECT_EQ(plugin.symbol("i2c_ReadAdapter"), nullptr);
}

TEST(LayerModule, FreshlyLoadedStateIsEmpty)
{
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "loaded again after an unload");
        Plugin plugin;
        ASSERT_TRUE(plugin.loaded()) << dlerror();
        EXPECT_EQ(PLUGIN_FN(plugin, HW_Fail)(), 0);
        EXPECT_EQ(PLUGIN_FN(plugin, HW_Error)(), nullptr);
        EXPECT_EQ(*plugin.get<FILE*>("HW_log"), nullptr);
        EXPECT_EQ(*plugin.get<int>("loggingToFile"), 0);
        EXPECT_EQ(*plugin.get<uint32_t>("Default_PHY_ID"), 0u);
        EXPECT_NE(plugin.symbol("HW_Interface_Object"), nullptr);
        const auto* delegation = plugin.get<uint32_t>("delegationStatus");
        const auto* clause22 = plugin.get<uint32_t>("clause22Enable");
        ASSERT_NE(delegation, nullptr);
        ASSERT_NE(clause22, nullptr);
        EXPECT_EQ(std::count(delegation, delegation + BRISKLINK_ADAPTER_ROWS * BRISKLINK_DELEGATION_TYPES, 0u),
                  BRISKLINK_ADAPTER_ROWS * BRISKLINK_DELEGATION_TYPES);
        EXPECT_EQ(std::count(clause22, clause22 + BRISKLINK_ADAPTER_ROWS, 0u), BRISKLINK_ADAPTER_ROWS);

        // What this load changes must not survive the unload.
        EXPECT_EQ(PLUGIN_FN(plugin, HW_Initialize)(), 1);
        EXPECT_EQ(std::count(delegation, delegation + BRISKLINK_ADAPTER_ROWS * BRISKLINK_DELEGATION_TYPES, 1u),
                  BRISKLINK_ADAPTER_ROWS * BRISKLINK_DELEGATION_TYPES);
        PLUGIN_FN(plugin, HW_SetDefault_PHY_ID)(5);
        EXPECT_EQ(PLUGIN_FN(plugin, HW_OpenAdapter)(99), 0);
        EXPECT_EQ(PLUGIN_FN(plugin, HW_Fail)(), 1);
    }
}

TEST(LayerModule, GenericTierCallsItsOwnBackEnd)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded()) << dlerror();
    ASSERT_EQ(PLUGIN_FN(plugin, HW_Initialize)(), 1);
    ASSERT_EQ(PLUGIN_FN(plugin, HW_OpenAdapter)(0), 1);
    interposedCalls = 0;

    PLUGIN_FN(plugin, HW_Write)(0, 3, 1, 5, 0x1234);
    EXPECT_EQ(PLUGIN_FN(plugin, HW_Read)(0, 3, 1, 5), 0x1234u);
    PLUGIN_FN(plugin, KV_API_MDIO_Write)(3, 1, 6, 0x5678);
    EXPECT_EQ(PLUGIN_FN(plugin, KV_API_MDIO_Read)(3, 1, 6), 0x5678u);
    PLUGIN_FN(plugin, HW_BlockRead)(3, 1, 5);
    PLUGIN_FN(plugin, HW_BlockWrite)(3, 0x0B, 0x0001, 0x1);
    const uint32_t* values = PLUGIN_FN(plugin, KV_API_MDIO_BlockOperationExecute)(3);
    EXPECT_EQ(values, nullptr) << "the queued read ran when the MMD 0x0B write executed the queue";
    EXPECT_EQ(PLUGIN_FN(plugin, HW_Fail)(), 0) << PLUGIN_FN(plugin, HW_Error)();
    EXPECT_EQ(interposedCalls, 0);
}

TEST(LayerModule, NoExceptionLeavesThePlugin)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded()) << dlerror();
    PLUGIN_FN(plugin, HW_Initialize)();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PLUGIN_FN(plugin, HW_Read32)(5, 0, 0x4000), 0u);
    EXPECT_EQ(PLUGIN_FN(plugin, HW_DeviceNumber)("nobody"), 0u);
    EXPECT_EQ(PLUGIN_FN(plugin, Board_Read)(0), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(PLUGIN_FN(plugin, HW_Fail)(), 1);
    EXPECT_STREQ(PLUGIN_FN(plugin, HW_Error)(), "Device not found/in use: <index 0>");
}

}  // namespace
