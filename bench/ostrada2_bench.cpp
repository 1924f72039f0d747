// ostrada2's range read of 16,384 registers through the PCI stand-in with the trace off, against a
// bare loop of the same plug-in calls, both in this one process. Every plug-in call is counted, so
// the report shows that the tool makes exactly one per register.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kv/device.h"
#include "kv/plugin.h"
#include "ostrada2.h"

namespace {

constexpr uint32_t Registers = 16384;
char RangeSpec[] = "0x0:0xFFFC";

decltype(pluginApi.HW_Read32) pluginRead32 = nullptr;
uint64_t read32Calls = 0;

uint32_t countingRead32(uint32_t adapter, uint32_t bus, uint32_t address)
{
    ++read32Calls;
    return pluginRead32(adapter, bus, address);
}

// Standard output goes to /dev/null while a benchmark runs (fully buffered, as when the tool's output
// is piped), and back to the report afterwards.
struct DiscardOutput {
    int saved = -1;
    DiscardOutput()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~DiscardOutput()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

// The factory chip with the trace off; the plug-in's register read counted.
bool openDevice(DeviceHandle* handle)
{
    unsetenv("KVSIM_STATE");
    unsetenv("KVSIM_TRACE");
    if (devOpen("PCI", Auto, handle) != 0) {
        return false;
    }
    pluginRead32 = pluginApi.HW_Read32;
    pluginApi.HW_Read32 = countingRead32;
    return true;
}

void ToolRangeRead(benchmark::State& state)
{
    const DiscardOutput discard;
    DeviceHandle handle;
    if (!openDevice(&handle)) {
        state.SkipWithError("no device");
        return;
    }
    char program[] = "ostrada2";
    char action[] = "-rr";
    char* argv[] = {program, action, RangeSpec, nullptr};
    RegToolOptions options;
    if (regToolParseOptions(3, argv, RegToolShortOptions, &options) != 0) {
        state.SkipWithError("options refused");
        return;
    }
    read32Calls = 0;
    for (auto _ : state) {
        if (regToolExecute(&handle, &options) != 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.counters["plugin_calls_per_register"] =
        static_cast<double>(read32Calls) / (static_cast<double>(state.iterations()) * Registers);
    devClose(&handle);
}
BENCHMARK(ToolRangeRead)->Unit(benchmark::kMillisecond);

void BarePluginCalls(benchmark::State& state)
{
    const DiscardOutput discard;
    DeviceHandle handle;
    if (!openDevice(&handle)) {
        state.SkipWithError("no device");
        return;
    }
    read32Calls = 0;
    for (auto _ : state) {
        for (uint32_t address = 0; address < Registers * 4; address += 4) {
            benchmark::DoNotOptimize(pluginApi.HW_Read32(handle.adapter, handle.busAddress, address));
        }
    }
    state.counters["plugin_calls_per_register"] =
        static_cast<double>(read32Calls) / (static_cast<double>(state.iterations()) * Registers);
    devClose(&handle);
}
BENCHMARK(BarePluginCalls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
