// MDIO reads over the Beaglebone RPC path, inside the private network of tests/bb/bbnet.py:
//   python3 tests/bb/bbnet.py run --bin build/release/bin -- build/release/bench/bb_mdio_bench
// single reads (one RPC each) and a queued block of 873 reads (one RPC per block).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call_policy.h"
#include "phy_session.h"
#include "setup.h"

using namespace Beaglebone;

namespace {

// Created in main before the benchmarks run and reset after them, so readBlock always works on an
// open session.
std::unique_ptr<PhySession> session;

void readBlock(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<u_int> addresses(count);
    for (size_t i = 0; i < count; ++i) {
        // Each address keeps the session prefix and the 0x1E0100 bits, and the low four bits cycle
        // through 0 to 15: index 17 gives 1.
        addresses[i] = session->addressPrefix | 0x1E0100u | static_cast<u_int>(i % 16);
    }
    // Allocated once, outside the timed loop; result.data points into it, so every RPC writes its
    // values here.
    std::vector<u_int> values(count);
    for (auto _ : state) {
        MDIO_Read_Param arg{};
        arg.session = session->sessionWord();
        arg.addresses = {static_cast<u_int>(count), addresses.data()};
        MDIO_Read_Result result{};
        result.data = {static_cast<u_int>(count), values.data()};
        // One RPC per iteration whatever the count, so Arg(873) sets a whole block against the
        // single read of Arg(1).
        DO_RPC(&mdio_read_1, arg, result, *session, BoardConnection::clientId::Mdio);
        benchmark::DoNotOptimize(values.data());
    }
    // kIsRate divides the total reads of all iterations by the elapsed time.
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}
BENCHMARK(readBlock)->Arg(1)->Arg(873)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Only the first whitespace-separated entry, written as name=address, is used.
    const char* boards = std::getenv("KVBB_BOARDS");
    if (boards == nullptr) {
        std::fprintf(stderr, "run this benchmark through tests/bb/bbnet.py (it needs its own network)\n");
        return 1;
    }
    std::istringstream in(boards);
    std::string first;
    in >> first;
    MdioExclusive cfg;
    cfg.simple = true;
    cfg.shared = true;
    // Split at the first '='; with no '=', npos plus one wraps to 0, so both parts are the whole
    // entry.
    session = std::make_unique<PhySession>(AddressResponse(first.substr(0, first.find('=')), first.substr(first.find('=') + 1)), cfg);
    Setup::openConnection(*session);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    session.reset();
    return 0;
}
