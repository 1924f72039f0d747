// Packets per second through varnosk2's MAC_DMA loopback against the controller model, at 64 and
// 1518 bytes: the whole tool (revevo run, the DIAG plug-in's model build, a 2-second test) and, in the
// same run, the model's own cost: its DMA engine driven in process over host memory with the same
// ring, so the difference is what the tool and the plug-in add.
#include <benchmark/benchmark.h>
#include <kvsim/model.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_run.h"

namespace {

constexpr uint32_t Ring = 512;
constexpr uint32_t TrafficSeconds = 2;

std::string scratch()
{
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/varnosk2-bench-XXXXXX";
        dir = mkdtemp(name) != nullptr ? name : "/tmp";
        benchRun(KV_BIN_DIR "/revevo", {"tree", dir + "/tree", "1"});
    }
    return dir;
}

// The Sent count of a varnosk2 report, 0 when there is none.
uint64_t sentOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    return std::regex_search(s, m, std::regex(R"(    Sent\s+:\s+(\d+))")) ? std::stoull(m[1]) : 0;
}

void wholeTool(benchmark::State& state)
{
    const std::string length = std::to_string(state.range(0));
    const std::string dir = scratch();
    const std::string out = dir + "/out.txt";
    setenv("LD_LIBRARY_PATH", KV_FAKES_DIR "/diag-model", 1);
    setenv("KVSIM_STATE", (dir + "/state").c_str(), 1);
    unsetenv("KVSIM_TRACE");
    uint64_t sent = 0;
    for (auto _ : state) {
        const std::string command = std::string(KV_BIN_DIR "/revevo run ") + dir + "/tree " + KV_BIN_DIR +
                                    "/varnosk2 -l MAC_DMA -p " + length + " -r " + std::to_string(Ring) + " -t " +
                                    std::to_string(TrafficSeconds) +
                                    " --seed 1 --rest_timeout 1 --throughput 0.000001 > " + out + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("varnosk2 did not pass (revevo run needs root)");
            return;
        }
        sent += sentOf(out);
    }
    unsetenv("LD_LIBRARY_PATH");
    state.counters["pps"] = static_cast<double>(sent) / (static_cast<double>(state.iterations()) * TrafficSeconds);
}

// Host memory of the in-process engine: one block at bus address Base.
constexpr uint64_t Base = 0x100000000ull;
std::vector<uint8_t> host;

uint8_t* hostMemory(uint64_t bus, uint64_t length)
{
    if (bus < Base || bus - Base > host.size() || length > host.size() - (bus - Base)) {
        return nullptr;
    }
    return host.data() + (bus - Base);
}

void put64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

void put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void modelEngine(benchmark::State& state)
{
    const auto length = static_cast<uint32_t>(state.range(0));
    unsetenv("KVSIM_STATE");
    unsetenv("KVSIM_TRACE");
    const uint32_t bufferSize = (length + 1023) / 1024 * 1024;
    // Tx descriptors, Rx descriptors, Tx buffers, Rx buffers.
    host.assign(2 * 16 * Ring + static_cast<size_t>(Ring) * (length + bufferSize), 0);
    const uint64_t txDescriptors = Base, rxDescriptors = Base + 16 * Ring;
    const uint64_t txBuffers = Base + 32 * Ring, rxBuffers = txBuffers + static_cast<uint64_t>(Ring) * length;
    for (uint32_t i = 0; i < Ring; ++i) {
        uint8_t* tx = hostMemory(txDescriptors + 16 * i, 16);
        put64(tx, txBuffers + static_cast<uint64_t>(i) * length);
        put32(tx + 8, 1u | length << 4 | 1u << 21);
        put64(hostMemory(rxDescriptors + 16 * i, 16), rxBuffers + static_cast<uint64_t>(i) * bufferSize);
    }
    kvsim::setDmaResolver(hostMemory);
    kvsim::Chip& chip = kvsim::model();
    chip.write32(0x7000, chip.read32(0x7000) | 0x40);
    chip.write32(0x5000, chip.read32(0x5000) | 0x40);
    chip.write32(0x7C00, static_cast<uint32_t>(txDescriptors));
    chip.write32(0x7C04, static_cast<uint32_t>(txDescriptors >> 32));
    chip.write32(0x7C08, 0x80000000u | (Ring / 8) << 3);
    chip.write32(0x5B00, static_cast<uint32_t>(rxDescriptors));
    chip.write32(0x5B04, static_cast<uint32_t>(rxDescriptors >> 32));
    chip.write32(0x5B18, bufferSize / 1024);
    chip.write32(0x5B08, 0x80000000u | (Ring / 8) << 3);
    chip.write32(0x5B10, Ring - 1);
    const uint64_t before = chip.peek(0x6800);
    for (auto _ : state) {
        // A kick as the tool makes it, then every Rx descriptor handed back.
        const uint32_t head = chip.read32(0x7C0C) & 0x1FFF;
        chip.write32(0x7C10, (head + Ring - 1) % Ring);
        const uint32_t rxHead = chip.read32(0x5B0C) & 0x1FFF;
        for (uint32_t i = 0; i < Ring; ++i) {
            std::memset(hostMemory(rxDescriptors + 16 * i + 8, 8), 0, 8);
        }
        chip.write32(0x5B10, (rxHead + Ring - 1) % Ring);
    }
    const uint64_t packets = chip.peek(0x6800) - before;
    chip.write32(0x7C08, 0);
    chip.write32(0x5B08, 0);
    kvsim::setDmaResolver(nullptr);
    kvsim::release();
    state.counters["pps"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(wholeTool)->Arg(64)->Arg(1518)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(modelEngine)->Arg(64)->Arg(1518)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
