// varnosk2's per-packet work on one core: the Rx check of a received packet (its CRC-32 and the
// verdict), the building of a Tx packet, and the CRC beside zlib's crc32 on the same buffer. The
// packet rates are shown beside 10GBASE-T's line rate ("x_line": 1.0 is line rate; the goal for the
// check at 64 bytes is at least 2).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "varnosk2/crc32.h"
#include "varnosk2/packets.h"

namespace {

constexpr size_t Ring = 1024;

double lineRatePps(uint32_t length)
{
    return length == 64 ? 14.88e6 : 0.81e6;   // 64 and 1518 bytes
}

void packetCheck(benchmark::State& state)
{
    const auto length = static_cast<uint32_t>(state.range(0));
    std::srand(1);
    std::vector<uint8_t> ring(Ring * length);
    for (size_t i = 0; i < Ring; ++i) {
        packetBuild(ring.data() + i * length, length);
    }
    uint64_t corrupted = 0;
    size_t slot = 0;
    for (auto _ : state) {
        corrupted += static_cast<uint64_t>(packetCorrupted(ring.data() + slot * length, length));
        slot = (slot + 1) % Ring;
    }
    benchmark::DoNotOptimize(corrupted);
    state.counters["pps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_line"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / lineRatePps(length), benchmark::Counter::kIsRate);
}

void packetBuilding(benchmark::State& state)
{
    const auto length = static_cast<uint32_t>(state.range(0));
    std::srand(1);
    std::vector<uint8_t> buffer(length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(packetBuild(buffer.data(), length));
        benchmark::ClobberMemory();
    }
    state.counters["pps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_line"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / lineRatePps(length), benchmark::Counter::kIsRate);
}

std::vector<uint8_t> crcBuffer(size_t size)
{
    std::vector<uint8_t> buffer(size);
    for (size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return buffer;
}

void crcSlice16(benchmark::State& state)
{
    const auto buffer = crcBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(buffer.data(), buffer.size(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void crcZlib(benchmark::State& state)
{
    const auto buffer = crcBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(::crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(packetCheck)->Arg(64)->Arg(1518);
BENCHMARK(packetBuilding)->Arg(64)->Arg(1518);
BENCHMARK(crcSlice16)->Arg(64)->Arg(1518)->Arg(16352);
BENCHMARK(crcZlib)->Arg(64)->Arg(1518)->Arg(16352);

BENCHMARK_MAIN();
