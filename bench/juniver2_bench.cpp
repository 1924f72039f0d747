// juniver2 -u on a 2 MiB image against sha256sum over the bytes juniver2 hashes (payloads shared by both
// headers counted twice), in the same run, as ratios of wall and CPU times. juniver2 reads the whole
// image into memory and writes and syncs all of it, sha256sum streams the hashed bytes through a small
// buffer, so the ratio moves with the machine's cost of new memory. The image comes from the test image
// maker; the hashed bytes are gathered here from the image's own fields. The files go to TMPDIR (else
// /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_run.h"
#include "clx/clx.h"

namespace {

uint32_t word(const std::vector<uint8_t>& image, size_t at)
{
    return uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 |
           uint32_t{image[at + 3]} << 24;
}

// The bytes the hash update reads, header by header, in its order.
std::vector<uint8_t> hashedBytes(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> out;
    auto add = [&](uint64_t start, uint64_t length) {
        if (length != 0 && start + length <= image.size()) {
            out.insert(out.end(), image.begin() + static_cast<long>(start),
                       image.begin() + static_cast<long>(start + length));
        }
    };
    for (size_t base = 0; base < ClxMinimumImage; base += ClxHeaderSize) {
        if (word(image, base + ClxCustomBlockLength) != 0) {
            add(word(image, base + ClxCustomBlockPointer), ClxCustomBlockHashed);
        }
        add(word(image, base + ClxMacImagePointer),
            uint64_t{word(image, base + ClxMacIramLength)} + word(image, base + ClxMacDramLength));
        add(word(image, base + ClxPhyImagePointer),
            uint64_t{word(image, base + ClxPhyIramLength)} + word(image, base + ClxPhyDramLength));
        add(word(image, base + ClxPcieSerdesCodePointer), word(image, base + ClxPcieSerdesCodeLength));
        add(word(image, base + ClxKrSerdesCodePointer), word(image, base + ClxKrSerdesCodeLength));
        add(base + ClxSecDesc, ClxSecDescSize);
        add(base + ClxNcbHashed, ClxNcbSize - ClxNcbHashed);
    }
    return out;
}

struct Files {
    std::string dir, image, output, hashed;
    size_t hashedSize = 0;
};

const Files& files()
{
    static Files f = [] {
        Files made;
        made.dir = benchScratch("kvbench-clx");
        if (made.dir.empty()) {
            return made;
        }
        made.image = made.dir + "/image.clx";
        made.output = made.dir + "/out.clx";
        made.hashed = made.dir + "/hashed.bin";
        if (!benchRun(std::string(KV_BIN_DIR) + "/clxmake", {"image", "--size", "0x200000", made.image})) {
            return made;
        }
        std::ifstream in(made.image, std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> hashed = hashedBytes(image);
        std::ofstream(made.hashed, std::ios::binary).write(reinterpret_cast<const char*>(hashed.data()),
                                                           static_cast<std::streamsize>(hashed.size()));
        made.hashedSize = hashed.size();
        return made;
    }();
    return f;
}

// Both programs in turn, each iteration; the counters are their mean wall times, the ratio of the
// wall times and the ratio of the CPU times (what the output's write and sync add to the wall time
// does not show in the CPU time).
void UpdateVsSha256sum(benchmark::State& state)
{
    const Files& f = files();
    if (f.hashedSize == 0) {
        state.SkipWithError("no image made");
        return;
    }
    const std::string juniver2 = std::string(KV_BIN_DIR) + "/juniver2";
    BenchTimes update;
    BenchTimes sha256sum;
    bool ok = true;
    for (auto _ : state) {
        ok = benchTimedRun(juniver2, {"-u", f.image, f.output}, update) && ok;
        ok = benchTimedRun("sha256sum", {f.hashed}, sha256sum) && ok;
    }
    if (!ok) {
        state.SkipWithError("a program failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["juniver2_ms"] = update.wallMs / n;
    state.counters["sha256sum_ms"] = sha256sum.wallMs / n;
    state.counters["ratio"] = update.wallMs / sha256sum.wallMs;
    state.counters["cpu_ratio"] = update.cpuMs / sha256sum.cpuMs;
    state.counters["hashed_bytes"] = static_cast<double>(f.hashedSize);
}
BENCHMARK(UpdateVsSha256sum)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Files& f = files();
    if (!f.dir.empty()) {
        std::remove(f.image.c_str());
        std::remove(f.output.c_str());
        std::remove(f.hashed.c_str());
        rmdir(f.dir.c_str());
    }
    return 0;
}
