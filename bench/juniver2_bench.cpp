// juniver2 -u on a 2 MiB image against sha256sum over the bytes juniver2 hashes (payloads shared by both
// headers counted twice), in the same run: the goal is a ratio of at most 1.5. The image comes from the
// test image maker; the hashed bytes are gathered here from the image's own fields.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clx/clx.h"

extern char** environ;

namespace {

bool run(std::vector<std::string> args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return ok && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        char dir[] = "/tmp/kvbench-clx-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return made;
        }
        made.dir = dir;
        made.image = made.dir + "/image.clx";
        made.output = made.dir + "/out.clx";
        made.hashed = made.dir + "/hashed.bin";
        if (!run({std::string(KV_BIN_DIR) + "/clxmake", "image", "--size", "0x200000", made.image})) {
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

double timed(const std::vector<std::string>& args, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = run(args) && *ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both programs in turn, each iteration; the counters are their mean times and the ratio.
void UpdateVsSha256sum(benchmark::State& state)
{
    const Files& f = files();
    if (f.hashedSize == 0) {
        state.SkipWithError("no image made");
        return;
    }
    const std::vector<std::string> juniver2 = {std::string(KV_BIN_DIR) + "/juniver2", "-u", f.image, f.output};
    const std::vector<std::string> sha256sum = {"sha256sum", f.hashed};
    double juniver2Ms = 0;
    double sha256sumMs = 0;
    bool ok = true;
    for (auto _ : state) {
        juniver2Ms += timed(juniver2, &ok);
        sha256sumMs += timed(sha256sum, &ok);
    }
    if (!ok) {
        state.SkipWithError("a program failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["juniver2_ms"] = juniver2Ms / n;
    state.counters["sha256sum_ms"] = sha256sumMs / n;
    state.counters["ratio"] = juniver2Ms / sha256sumMs;
    state.counters["hashed_bytes"] = static_cast<double>(f.hashedSize);
}
BENCHMARK(UpdateVsSha256sum)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
