// Whole default tellmar2 runs against the controller model, with the model's trace on: through the
// PCI stand-in (the default device) and through brisklinkFTDI on the J3 board of the stand-in libusb
// (-d FT01:I2C), with the I2C clock at its default of 400 kHz and at 3 MHz (where the simulated bus
// time nearly vanishes, so what is left is the exchanges' own cost). The PCI run reports its plug-in
// calls, the J3 runs their USB exchanges (the chip's send-immediate events), counted from the trace.
// With KV_BENCH_BEFORE_BIN naming the bin folder of another build, its tellmar2 and plug-ins run the
// J3 cases too, so two builds compare in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

long countExchanges(const std::string& trace)
{
    std::ifstream in(trace);
    long exchanges = 0;
    for (std::string line; std::getline(in, line);) {
        exchanges += line.find(" send immediate ") != std::string::npos ? 1 : 0;
    }
    return exchanges;
}

// i2cClock: 0 for the J3 board's default, or the I2C clock in Hz.
void runTellmar2(benchmark::State& state, const std::string& binDir, const std::vector<std::string>& args, bool usb,
                 long i2cClock = 0)
{
    const std::string program = binDir + "/tellmar2";
    char dir[] = "/tmp/kvbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string trace = std::string(dir) + "/trace";
    unsetenv("KVSIM_STATE");   // every run starts from the factory chip
    setenv("KVSIM_TRACE", trace.c_str(), 1);
    if (usb) {
        setenv("LD_LIBRARY_PATH", KV_USB_STANDIN_DIR, 1);
    }
    if (i2cClock != 0) {
        setenv("I2C_CLOCK_HZ", std::to_string(i2cClock).c_str(), 1);
    }
    long calls = 0;
    long exchanges = 0;
    for (auto _ : state) {
        std::remove(trace.c_str());
        if (!benchRun(program, args)) {
            state.SkipWithError("tellmar2 failed");
            break;
        }
        state.PauseTiming();
        calls = benchCountCalls(trace);
        exchanges = countExchanges(trace);
        state.ResumeTiming();
    }
    if (usb) {
        state.counters["usb_exchanges"] = static_cast<double>(exchanges);
    } else {
        state.counters["plugin_calls"] = static_cast<double>(calls);
    }
    std::remove(trace.c_str());
    rmdir(dir);
    unsetenv("KVSIM_TRACE");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("I2C_CLOCK_HZ");
}

void DefaultRun(benchmark::State& state)
{
    runTellmar2(state, KV_BIN_DIR, {}, false);
}
BENCHMARK(DefaultRun)->Unit(benchmark::kMillisecond);

void J3I2cRun(benchmark::State& state)
{
    runTellmar2(state, KV_BIN_DIR, {"-d", "FT01:I2C"}, true, state.range(0));
}
BENCHMARK(J3I2cRun)->Arg(0)->Arg(3000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (const char* before = std::getenv("KV_BENCH_BEFORE_BIN")) {
        const std::string binDir = before;
        benchmark::RegisterBenchmark("J3I2cRunBefore", [binDir](benchmark::State& state) {
            runTellmar2(state, binDir, {"-d", "FT01:I2C"}, true, state.range(0));
        })->Arg(0)->Arg(3000000)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
