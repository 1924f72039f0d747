// A whole yarrowin2 eye scan of the factory lane against the controller model: its wall time (the
// trace off), and the plug-in calls one scan makes (counted once, from a traced run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_run.h"

namespace {

void WholeScan(benchmark::State& state)
{
    const std::string program = std::string(KV_BIN_DIR) + "/yarrowin2";
    char dir[] = "/tmp/kvbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string trace = std::string(dir) + "/trace";
    const std::string json = std::string(dir) + "/eye.json";
    unsetenv("KVSIM_STATE");   // every run starts from the factory chip
    setenv("KVSIM_TRACE", trace.c_str(), 1);
    const bool counted = benchRun(program, {"--lane", "0", "-o", json});
    const long calls = benchCountCalls(trace);
    std::remove(trace.c_str());
    unsetenv("KVSIM_TRACE");
    if (!counted) {
        state.SkipWithError("yarrowin2 failed");
    }
    for (auto _ : state) {
        if (!benchRun(program, {"--lane", "0", "-o", json})) {
            state.SkipWithError("yarrowin2 failed");
            break;
        }
    }
    state.counters["plugin_calls"] = static_cast<double>(calls);
    std::remove(json.c_str());
    rmdir(dir);
}
BENCHMARK(WholeScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
