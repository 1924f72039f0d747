// Running a built program from a benchmark: its output discarded, and the plug-in calls it made
// counted from the model's trace.
#pragma once

#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

// Copies what fd holds, from its start, to our standard error.
inline void benchShowKept(int fd)
{
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    }
}

// Runs program (looked up in PATH when the name has no slash) with args, standard output to /dev/null;
// true when it ended with 0. Its standard error is kept aside and shown for the first run of each
// command line and for every run that fails, after a line that says how the run ended: a stand-in
// that says on every run that it drives the model would otherwise bury the result table.
inline bool benchRun(const std::string& program, std::vector<std::string> args = {})
{
    static std::set<std::string> shown;
    std::string command = program;
    for (const std::string& a : args) {
        command += " " + a;
    }
    const int kept = memfd_create("bench-stderr", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (kept >= 0) {
        posix_spawn_file_actions_adddup2(&actions, kept, STDERR_FILENO);
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    std::string failure;
    if (spawned != 0) {
        failure = std::string("could not start: ") + std::strerror(spawned);
    } else if (waitpid(pid, &status, 0) != pid) {
        failure = std::string("could not be waited for: ") + std::strerror(errno);
    } else if (WIFSIGNALED(status)) {
        failure = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        failure = "ended with " + std::to_string(WEXITSTATUS(status));
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", command.c_str(), failure.c_str());
    }
    if (kept >= 0) {
        if (!failure.empty() || shown.insert(command).second) {
            benchShowKept(kept);
        }
        close(kept);
    }
    std::fflush(stderr);
    return failure.empty();
}

// Wall and CPU (user and system) time of runs, in milliseconds.
struct BenchTimes {
    double wallMs = 0;
    double cpuMs = 0;
};

inline double benchChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// benchRun with its times added to sum; false when the run fails.
inline bool benchTimedRun(const std::string& program, const std::vector<std::string>& args, BenchTimes& sum)
{
    const double cpuBefore = benchChildrenCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = benchRun(program, args);
    sum.wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sum.cpuMs += benchChildrenCpuMs() - cpuBefore;
    return ok;
}

// A new folder under TMPDIR (else /tmp) named prefix-XXXXXX; empty when none could be made.
inline std::string benchScratch(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The "call ..." lines of a trace file.
inline long benchCountCalls(const std::string& trace)
{
    std::ifstream in(trace);
    long calls = 0;
    for (std::string line; std::getline(in, line);) {
        calls += line.rfind("call ", 0) == 0 ? 1 : 0;
    }
    return calls;
}
