// The SPI flash's array: 16 MiB kept in a binary file beside the state file ("<state>.flash", <state> the
// file KVSIM_STATE's links lead to), mapped shared so that what one process programs the next one reads,
// and never written as text.
// Without KVSIM_STATE the array lives in this process only: a private mapping of an erased array made
// once, so that one let go and mapped again (a fuzz target does so between inputs) is erased again at
// the cost of the pages used, not of 16 MiB. A new or reset array is erased (0xFF).
// The file is created at the first flash access, so a chip whose flash nobody touches costs nothing.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flash_unit.h"
#include "model_internal.h"

namespace kvsim {

namespace {

uint8_t* mapped = nullptr;
int arrayFd = -1;
int erasedFd = -1;   // the erased array that the process's own array maps privately

std::string arrayPath()
{
    const std::string state = chipFilesPath();
    return state.empty() ? std::string() : state + ".flash";
}

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s: %s\n", message.c_str(), std::strerror(errno));
    std::exit(3);
}

}  // namespace

uint8_t* flashArray()
{
    if (mapped != nullptr) {
        return mapped;
    }
    const std::string path = arrayPath();
    if (path.empty()) {
        if (erasedFd < 0) {
            erasedFd = memfd_create("kvsim-flash", MFD_CLOEXEC);
            void* erased = MAP_FAILED;
            if (erasedFd >= 0 && ftruncate(erasedFd, static_cast<off_t>(FlashArrayBytes)) == 0) {
                erased = mmap(nullptr, FlashArrayBytes, PROT_READ | PROT_WRITE, MAP_SHARED, erasedFd, 0);
            }
            if (erased == MAP_FAILED) {
                giveUp("cannot allocate the flash array");
            }
            std::memset(erased, 0xFF, FlashArrayBytes);
            munmap(erased, FlashArrayBytes);
        }
        void* memory = mmap(nullptr, FlashArrayBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, erasedFd, 0);
        if (memory == MAP_FAILED) {
            giveUp("cannot allocate the flash array");
        }
        mapped = static_cast<uint8_t*>(memory);
        return mapped;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        giveUp("cannot open flash array " + path);
    }
    const auto had = static_cast<size_t>(info.st_size);
    if (had != FlashArrayBytes && ftruncate(fd, static_cast<off_t>(FlashArrayBytes)) != 0) {
        giveUp("cannot size flash array " + path);
    }
    void* memory = mmap(nullptr, FlashArrayBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        giveUp("cannot map flash array " + path);
    }
    mapped = static_cast<uint8_t*>(memory);
    arrayFd = fd;
    if (had < FlashArrayBytes) {
        std::memset(mapped + had, 0xFF, FlashArrayBytes - had);
    }
    return mapped;
}

void flashArrayRelease()
{
    if (mapped != nullptr) {
        munmap(mapped, FlashArrayBytes);
        mapped = nullptr;
    }
    if (arrayFd >= 0) {
        close(arrayFd);
        arrayFd = -1;
    }
}

void flashArrayReset()
{
    if (mapped != nullptr) {
        std::memset(mapped, 0xFF, FlashArrayBytes);
        return;
    }
    // Not mapped yet: an empty file is an erased array at its next use.
    const std::string path = arrayPath();
    if (!path.empty() && truncate(path.c_str(), 0) != 0 && errno != ENOENT) {
        giveUp("cannot reset flash array " + path);
    }
}

}  // namespace kvsim
