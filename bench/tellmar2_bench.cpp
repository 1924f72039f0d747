// A whole default tellmar2 run against the controller model: its wall time, and the number of
// plug-in calls it makes (counted from the model's trace), reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_run.h"

namespace {

void DefaultRun(benchmark::State& state)
{
    const std::string program = std::string(KV_BIN_DIR) + "/tellmar2";
    char dir[] = "/tmp/kvbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string trace = std::string(dir) + "/trace";
    unsetenv("KVSIM_STATE");   // every run starts from the factory chip
    setenv("KVSIM_TRACE", trace.c_str(), 1);
    long calls = 0;
    for (auto _ : state) {
        std::remove(trace.c_str());
        if (!benchRun(program)) {
            state.SkipWithError("tellmar2 failed");
            break;
        }
        state.PauseTiming();
        calls = benchCountCalls(trace);
        state.ResumeTiming();
    }
    state.counters["plugin_calls"] = static_cast<double>(calls);
    std::remove(trace.c_str());
    rmdir(dir);
    unsetenv("KVSIM_TRACE");
}
BENCHMARK(DefaultRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
