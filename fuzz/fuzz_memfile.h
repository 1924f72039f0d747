// A file in memory for the targets whose readers take a path: each input is written over the last,
// and the reader opens it as "/proc/self/fd/N". Nothing waits on a disk, and nothing stays behind,
// not even after a crash.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzMemFile {
public:
    explicit FuzzMemFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC))
    {
        if (fd_ < 0) {
            std::fprintf(stderr, "%s: cannot make a file in memory\n", name);
            std::abort();
        }
        name_ = std::to_string(fd_);
        path_ = "/proc/self/fd/" + name_;
    }
    // The file holds exactly these bytes afterwards.
    void write(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd_, 0) != 0 || (size != 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
            std::abort();
        }
    }
    const char* path() const { return path_.c_str(); }
    // Its name in /proc/self/fd, for a reader that opens it within a folder.
    const char* name() const { return name_.c_str(); }

private:
    int fd_;
    std::string name_;
    std::string path_;
};
