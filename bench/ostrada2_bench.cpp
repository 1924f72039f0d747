// ostrada2's range read of 16,384 registers through the PCI stand-in with the trace off, against a
// bare loop of the same plug-in calls and against a plain loop that makes the same calls and prints
// the same lines with one printf each, all in this one process; the report ends with the tool's time
// over that printf loop's. Every plug-in call is counted, so the report shows that the tool makes
// exactly one per register, and the printf loop's lines are checked against the tool's first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The device open and ostrada2's options for the range read; an error text (device closed) when
// either fails, else null.
char Program[] = "ostrada2";
char Action[] = "-rr";

const char* openRangeRead(DeviceHandle* handle, RegToolOptions* options)
{
    if (!openDevice(handle)) {
        return "no device";
    }
    char* argv[] = {Program, Action, RangeSpec, nullptr};
    if (regToolParseOptions(3, argv, RegToolShortOptions, options) != 0) {
        devClose(handle);
        return "options refused";
    }
    return nullptr;
}

void ToolRangeRead(benchmark::State& state)
{
    const DiscardOutput discard;
    DeviceHandle handle;
    RegToolOptions options;
    if (const char* error = openRangeRead(&handle, &options)) {
        state.SkipWithError(error);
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

// The tool's line for a whole 32-bit register: "Register 0x%08x: 0x%08x :" and the bits in groups of
// eight, built by a plain loop and printed with one printf.
void printfLine(uint32_t address, uint32_t value)
{
    char bits[4 * 9 + 1];
    size_t at = 0;
    for (int i = 31; i >= 0; --i) {
        if (i % 8 == 7) {
            bits[at++] = ' ';
        }
        bits[at++] = (value >> i) & 1 ? '1' : '0';
    }
    bits[at] = '\0';
    std::printf("Register 0x%08x: 0x%08x :%s\n", address, value, bits);
}

void printfLoop(const DeviceHandle& handle)
{
    for (uint32_t address = 0; address < Registers * 4; address += 4) {
        printfLine(address, pluginApi.HW_Read32(handle.adapter, handle.busAddress, address));
    }
}

// What the tool and the printf loop print, each into a file of its own: the loop must print the
// tool's bytes, or it is no baseline.
bool sameOutput(DeviceHandle* handle, RegToolOptions* options)
{
    auto capture = [](const std::function<void()>& print) {
        std::string text;
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        FILE* file = std::tmpfile();
        if (file == nullptr) {
            close(saved);
            return text;
        }
        dup2(fileno(file), STDOUT_FILENO);
        print();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::rewind(file);
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(file);
        return text;
    };
    // A first pass leaves the registers that a read changes (semaphores) as every later pass sees them.
    capture([&] { regToolExecute(handle, options); });
    const std::string tool = capture([&] { regToolExecute(handle, options); });
    const std::string loop = capture([&] { printfLoop(*handle); });
    if (tool.empty() || tool != loop) {
        size_t at = 0;
        while (at < tool.size() && at < loop.size() && tool[at] == loop[at]) {
            ++at;
        }
        const size_t line = tool.rfind('\n', at) == std::string::npos ? 0 : tool.rfind('\n', at) + 1;
        std::fprintf(stderr, "tool: %s\nloop: %s\n", tool.substr(line, 80).c_str(), loop.substr(line, 80).c_str());
        return false;
    }
    return true;
}

void PrintfLoop(benchmark::State& state)
{
    DeviceHandle handle;
    RegToolOptions options;
    if (const char* error = openRangeRead(&handle, &options)) {
        state.SkipWithError(error);
        return;
    }
    if (!sameOutput(&handle, &options)) {
        state.SkipWithError("the printf loop does not print the tool's lines");
        devClose(&handle);
        return;
    }
    const DiscardOutput discard;
    read32Calls = 0;
    for (auto _ : state) {
        printfLoop(handle);
    }
    state.counters["plugin_calls_per_register"] =
        static_cast<double>(read32Calls) / (static_cast<double>(state.iterations()) * Registers);
    devClose(&handle);
}
BENCHMARK(PrintfLoop)->Unit(benchmark::kMillisecond);

// The console report, and at its end each run's tool time over the printf loop's time of the same
// repetition (or of the mean when repetitions are aggregated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::vector<std::string> suffixes = {"", "_mean", "_median"};
        for (const std::string& suffix : suffixes) {
            const auto tool = times_.find("ToolRangeRead" + suffix);
            const auto loop = times_.find("PrintfLoop" + suffix);
            if (tool == times_.end() || loop == times_.end()) {
                continue;
            }
            for (size_t i = 0; i < tool->second.size() && i < loop->second.size(); ++i) {
                std::fprintf(stdout, "ToolRangeRead%s / PrintfLoop%s = %.3f\n", suffix.c_str(), suffix.c_str(),
                             tool->second[i] / loop->second[i]);
            }
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
