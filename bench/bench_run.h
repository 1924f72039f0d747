// Running a built program from a benchmark: its output discarded, and the plug-in calls it made
// counted from the model's trace.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// Runs program with args, standard output to /dev/null; true when it ended with 0.
inline bool benchRun(const std::string& program, std::vector<std::string> args = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    bool ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ok = ok && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok;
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
