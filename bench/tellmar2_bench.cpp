// A whole default tellmar2 run against the controller model: its wall time, and the number of
// plug-in calls it makes (counted from the model's trace), reported as a counter.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// Runs tellmar2 with its output discarded; true when it ended with 0.
bool runTellmar2(const std::string& program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    bool ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ok = ok && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok;
}

long countCalls(const std::string& trace)
{
    std::ifstream in(trace);
    long calls = 0;
    for (std::string line; std::getline(in, line);) {
        calls += line.rfind("call ", 0) == 0 ? 1 : 0;
    }
    return calls;
}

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
        if (!runTellmar2(program)) {
            state.SkipWithError("tellmar2 failed");
            break;
        }
        state.PauseTiming();
        calls = countCalls(trace);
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
