// Whole default tellmar2 runs against the controller model, with the model's trace on: through the
// PCI stand-in (the default device) and through brisklinkFTDI on the J3 board of the stand-in libusb
// (-d FT01:I2C), with the I2C clock at its default of 400 kHz and at 3 MHz (where the simulated bus
// time nearly vanishes, so what is left is the exchanges' own cost), on a board with the colour LED
// and on one without (the close waits for the colour LED's animation thread, up to 1 s, so that
// board's runs are bound by the LED rather than by the bus). The PCI run reports its plug-in calls,
// the J3 runs their USB exchanges (the chip's send-immediate events), counted from the trace.
// With KV_BENCH_BEFORE_BIN naming the bin folder of another build, its tellmar2 and plug-ins run the
// J3 cases too, so two builds compare in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The J3 runs' chip: the factory chip whose stand-in libusb shows one J3 board, "J3U ..." with the
// colour LED or "J3 ..." without.
bool useJ3Board(const std::string& dir, bool colourLed)
{
    setenv("KVSIM_STATE", (dir + "/state").c_str(), 1);
    setenv("LD_LIBRARY_PATH", KV_USB_STANDIN_DIR, 1);
    return benchRun(std::string(KV_BIN_DIR) + "/kvsim",
                    {"set", std::string("ftdi.chips=FT232H,FT01,") + (colourLed ? "J3U" : "J3") + " I2C MDIO,j3"});
}

struct J3Board {
    bool colourLed = true;
    long i2cClock = 0;   // 0 for the board's default, or the I2C clock in Hz
};

// j3: the board of a J3 run; none for the default device.
void runTellmar2(benchmark::State& state, const std::string& binDir, const std::vector<std::string>& args,
                 const J3Board* j3 = nullptr)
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
    if (j3 != nullptr && !useJ3Board(dir, j3->colourLed)) {
        state.SkipWithError("the J3 board could not be set up");
    }
    if (j3 != nullptr && j3->i2cClock != 0) {
        setenv("I2C_CLOCK_HZ", std::to_string(j3->i2cClock).c_str(), 1);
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
    if (j3 != nullptr) {
        state.counters["usb_exchanges"] = static_cast<double>(exchanges);
    } else {
        state.counters["plugin_calls"] = static_cast<double>(calls);
    }
    std::filesystem::remove_all(dir);
    unsetenv("KVSIM_STATE");
    unsetenv("KVSIM_TRACE");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("I2C_CLOCK_HZ");
}

void runJ3(benchmark::State& state, const std::string& binDir)
{
    const J3Board board{state.range(1) != 0, state.range(0)};
    runTellmar2(state, binDir, {"-d", "FT01:I2C"}, &board);
}

// The J3 cases: the default clock and 3 MHz, each on the board with the colour LED and on the one without.
void j3Cases(benchmark::internal::Benchmark* b)
{
    b->ArgsProduct({{0, 3000000}, {1, 0}})->ArgNames({"i2c_hz", "colour_led"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void DefaultRun(benchmark::State& state)
{
    runTellmar2(state, KV_BIN_DIR, {});
}
BENCHMARK(DefaultRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void J3I2cRun(benchmark::State& state)
{
    runJ3(state, KV_BIN_DIR);
}
BENCHMARK(J3I2cRun)->Apply(j3Cases);

}  // namespace

int main(int argc, char** argv)
{
    if (const char* before = std::getenv("KV_BENCH_BEFORE_BIN")) {
        const std::string binDir = before;
        benchmark::RegisterBenchmark("J3I2cRunBefore", [binDir](benchmark::State& state) {
            runJ3(state, binDir);
        })->Apply(j3Cases);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
