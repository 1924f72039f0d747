// fostrel2 -f decoding a 50 MB binary log with the test catalogue, text to /dev/null, against `cat` of
// the same file in the same run as the floor: MB/s and records/s. The tool flushes its text after
// every record, one write call each, which bounds the rate far below cat's. The log comes from the
// tests' record maker.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

constexpr long LogBytes = 50'000'000;

struct Log {
    std::string dir, path;
    double records = 0;
};

const Log& log()
{
    static Log made = [] {
        Log l;
        char dir[] = "/tmp/kvbench-fwlog-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return l;
        }
        l.dir = dir;
        l.path = l.dir + "/big.bin";
        const std::string maker = std::string(KV_SOURCE_DIR) + "/tests/tools/fwlogmake.py";
        if (!benchRun("/usr/bin/python3", {maker, "big", l.path, std::to_string(LogBytes)})) {
            return l;
        }
        std::ifstream in(l.path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t pos = 0; pos + 2 <= bytes.size(); pos += static_cast<size_t>(bytes[pos] << 8 | bytes[pos + 1])) {
            l.records += 1;
        }
        return l;
    }();
    return made;
}

void DecodeVsCat(benchmark::State& state)
{
    const Log& l = log();
    if (l.records == 0) {
        state.SkipWithError("no log made");
        return;
    }
    const std::string catalogue = std::string(KV_SOURCE_DIR) + "/tests/data/fostrel2/mdbgconstants.yaml";
    BenchTimes decode;
    BenchTimes cat;
    bool ok = true;
    for (auto _ : state) {
        ok = benchTimedRun(std::string(KV_BIN_DIR) + "/fostrel2", {"-p=" + catalogue, "-f", l.path}, decode) && ok;
        ok = benchTimedRun("/bin/cat", {l.path}, cat) && ok;
    }
    if (!ok) {
        state.SkipWithError("a program failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(LogBytes) / 1e6;
    state.counters["decode_MB_per_s"] = mb / (decode.wallMs / n / 1000);
    state.counters["decode_records_per_s"] = l.records / (decode.wallMs / n / 1000);
    state.counters["cat_MB_per_s"] = mb / (cat.wallMs / n / 1000);
    state.counters["records"] = l.records;
}
BENCHMARK(DecodeVsCat)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Log& l = log();
    if (!l.dir.empty()) {
        std::remove(l.path.c_str());
        rmdir(l.dir.c_str());
    }
    return 0;
}
