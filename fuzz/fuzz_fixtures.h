// A folder of fixture files that a target's corpus names by path. It is made at the first input and
// removed, with what it holds, when the process exits, so that neither a fuzzing session nor a replay
// leaves it behind. A run that crashes leaves it; the next run takes it over.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

// True the first time (the caller then writes the files), false after.
inline bool fuzzFixtureFolder(const char* path)
{
    static const char* made = nullptr;
    if (made != nullptr) {
        return false;
    }
    made = path;
    mkdir(path, 0700);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    return true;
}
