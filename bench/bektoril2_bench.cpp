// bektoril2 against the controller model: the wall time of a whole run (open, identification, the
// 2 MiB streamed read, the production check; the trace off), and the flash interface transactions
// per 4 bytes of the read (counted once, from a traced run: every HW_API call is one register access
// of the interface). Goal: at most 3 transactions per 4 bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_run.h"

namespace {

long countApiCalls(const std::string& trace)
{
    std::ifstream in(trace);
    long calls = 0;
    for (std::string line; std::getline(in, line);) {
        calls += line.rfind("call HW_API_", 0) == 0 ? 1 : 0;
    }
    return calls;
}

void WholeRun(benchmark::State& state)
{
    const std::string bin = KV_BIN_DIR;
    char dir[] = "/tmp/kvbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string d = dir;
    const std::string key = d + "/key.der", image = d + "/image.clx", trace = d + "/trace";
    setenv("KVSIM_STATE", (d + "/state").c_str(), 1);
    unsetenv("KVSIM_TRACE");
    bool ready = benchRun(bin + "/clxmake", {"key", key}) &&
                 benchRun(bin + "/clxmake", {"image", "--key", key, image}) &&
                 benchRun(bin + "/kvsim", {"load-flash", image});
    setenv("KVSIM_TRACE", trace.c_str(), 1);
    ready = ready && benchRun(bin + "/bektoril2");
    const long calls = countApiCalls(trace);
    unsetenv("KVSIM_TRACE");
    std::remove(trace.c_str());
    if (!ready) {
        state.SkipWithError("bektoril2 failed on the loaded image");
    }
    for (auto _ : state) {
        if (!benchRun(bin + "/bektoril2")) {
            state.SkipWithError("bektoril2 failed");
            break;
        }
    }
    // Everything the run sent through the interface, identification and close included, per 4 bytes read.
    state.counters["transactions_per_4_bytes"] = static_cast<double>(calls) / (0x200000 / 4);
    for (const char* name : {"/key.der", "/image.clx", "/state", "/state.flash"}) {
        std::remove((d + name).c_str());
    }
    rmdir(dir);
}

}  // namespace

BENCHMARK(WholeRun)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
