// The revevo driver's ioctls, answered from the tree: DMA regions are folders of plain files, an
// interrupt request is answered at once. Kept free of C++ run-time state, since it also runs inside
// the LD_PRELOAD shim of programs that are not built with the sanitizers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "revevo/ioctl.h"

namespace revevo {

namespace {

// standinIoctl matches these request values exactly; any other value on a revevo node ends in
// EINVAL.
constexpr unsigned long AllocMem = 0x80085101;
constexpr unsigned long FreeMem = 0x40085102;
constexpr unsigned long RequestInterrupt = 0xC0085103;
constexpr unsigned long CancelInterrupts = 0xC0085104;

constexpr uint32_t Page = 4096;
// Region ids are searched from 1 up to this bound.
constexpr uint32_t MaxRegionId = 4096;

// size is read, and id is written back only on success.
struct AllocRequest {
    uint32_t size;
    uint32_t id;
};

// status and result0..2 are filled by interrupt; the first three fields are inputs.
struct InterruptRequest {
    uint32_t vector;
    uint32_t firstRequest;
    uint64_t timeout;
    uint32_t status;
    uint32_t padding;
    uint64_t result0;
    uint64_t result1;
    uint64_t result2;
};

struct ErrnoName {
    const char* name;
    int value;
};

// The same table serves both ways: a fail-file word to an errno, and an errno to the name that is
// logged.
constexpr ErrnoName ErrnoNames[] = {{"ENOMEM", ENOMEM}, {"ETIME", ETIME},   {"EIO", EIO},    {"EINVAL", EINVAL},
                                    {"EBUSY", EBUSY},   {"EFAULT", EFAULT}, {"EINTR", EINTR}};

const char* errnoName(int value)
{
    for (const ErrnoName& e : ErrnoNames) {
        if (e.value == value) {
            return e.name;
        }
    }
    // Values not in the table are logged as "EINVAL".
    return "EINVAL";
}

// The node's name when fd is a file opened as /dev/revevo*; false otherwise.
bool nodeName(int fd, char* name, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[256];
    // readlink does not end the text with a NUL, hence the spare byte and the terminator set
    // below.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) {
        return false;
    }
    path[n] = '\0';
    // The path must start "/dev/revevo" and have no '/' after "/dev/". The name is the rest, e.g.
    // "/dev/revevo0" gives "revevo0".
    if (std::strncmp(path, "/dev/revevo", 11) != 0 || std::strchr(path + 5, '/') != nullptr) {
        return false;
    }
    // A node name too long for the caller's buffer is no node of ours.
    const int written = std::snprintf(name, size, "%s", path + 5);
    return written >= 0 && static_cast<size_t>(written) < size;
}

// A file of the tree's ioctl folder; false when REVEVO_TREE is not set.
bool controlPath(const char* file, char* path, size_t size)
{
    const char* tree = std::getenv("REVEVO_TREE");
    // An empty REVEVO_TREE counts as unset, which turns off both the log and the fail file.
    if (tree == nullptr || tree[0] == '\0') {
        return false;
    }
    std::snprintf(path, size, "%s/ioctl/%s", tree, file);
    return true;
}

// Lets the compiler check the arguments against the format.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...)
{
    char path[4096];
    if (!controlPath("log", path, sizeof path)) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    // n is the untruncated length. Clamping to 510 keeps room for the newline in the 512-byte
    // buffer: a 600-character line becomes 510 characters plus '\n'. The buffer is written by
    // length, not as a NUL-ended string.
    size_t length = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[length++] = '\n';
    // The file is opened and closed for each line, so no open file is kept between calls.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const ssize_t written = write(fd, line, length);
        (void)written;
        close(fd);
    }
}

// The action the fail file gives for this operation: an errno, or a word; empty when none.
void failAction(const char* op, char* action, size_t size)
{
    action[0] = '\0';
    char path[4096];
    if (!controlPath("fail", path, sizeof path)) {
        return;
    }
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return;
    }
    char line[128];
    // Every line is checked, so the last matching line wins: "alloc ENOMEM" followed by "alloc
    // small" gives "small". Lines with fewer than two words are skipped. Words are cut to 31
    // characters, and lines longer than 127 characters are read in pieces.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char word[32];
        char what[32];
        if (std::sscanf(line, "%31s %31s", word, what) == 2 && std::strcmp(word, op) == 0) {
            std::snprintf(action, size, "%s", what);
        }
    }
    std::fclose(f);
}

// The errno an action names; 0 when it names none.
int actionErrno(const char* action)
{
    for (const ErrnoName& e : ErrnoNames) {
        if (std::strcmp(e.name, action) == 0) {
            return e.value;
        }
    }
    // Words such as "small", "nodir" and "nommap" give 0, so allocate handles them itself.
    return 0;
}

int failWith(int error)
{
    // Follows ioctl's convention: -1 with errno set.
    errno = error;
    return -1;
}

bool writeText(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const size_t length = std::strlen(text);
    // Succeeds only when the whole text goes out in one write.
    const bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return ok;
}

// A null file gives the region's folder. These paths under /sys/class reach the tree once
// enterNamespace has bound it there.
void regionPath(const char* node, uint32_t id, const char* file, char* path, size_t size)
{
    if (file == nullptr) {
        std::snprintf(path, size, "/sys/class/revevo/%s/mem/%u", node, id);
    } else {
        std::snprintf(path, size, "/sys/class/revevo/%s/mem/%u/%s", node, id, file);
    }
}

int allocate(const char* node, AllocRequest* request)
{
    char action[32];
    failAction("alloc", action, sizeof action);
    const uint32_t size = request->size;
    // An errno action wins. Otherwise a size of 0 fails with EINVAL.
    if (int error = actionErrno(action); error != 0 || size == 0) {
        error = error != 0 ? error : EINVAL;
        logLine("alloc %s size=%u = %s", node, size, errnoName(error));
        return failWith(error);
    }
    char folder[512];
    uint32_t id = 1;
    struct stat st;
    // Takes the lowest id whose folder does not exist, so freed ids are reused.
    for (; id < MaxRegionId; ++id) {
        regionPath(node, id, nullptr, folder, sizeof folder);
        if (stat(folder, &st) != 0) {
            break;
        }
    }
    // Rounds up to whole pages in 64 bits, so sizes near 4 GiB do not wrap. Example: 5000 gives
    // (5000 + 4095) / 4096 * 4096 = 8192.
    uint64_t realSize = (static_cast<uint64_t>(size) + Page - 1) / Page * Page;
    if (std::strcmp(action, "small") == 0) {
        // Not rounded: 5000 gives 2500.
        realSize = size / 2;  // a driver that gives less than it was asked for
    }
    // With "nodir" the call still succeeds with an id. Since no folder is made, the next alloc
    // picks the same id.
    if (std::strcmp(action, "nodir") != 0) {
        // Any mkdir failure is reported as ENOMEM.
        if (mkdir(folder, 0755) != 0) {
            logLine("alloc %s size=%u = ENOMEM", node, size);
            return failWith(ENOMEM);
        }
        char path[600];
        char text[32];
        regionPath(node, id, "paddr", path, sizeof path);
        // Example: id 3 gives "0x300000000\n".
        std::snprintf(text, sizeof text, "0x%llx\n", static_cast<unsigned long long>(id) << 32);
        writeText(path, text);
        regionPath(node, id, "real_size", path, sizeof path);
        std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(realSize));
        writeText(path, text);
        if (std::strcmp(action, "nommap") != 0) {
            regionPath(node, id, "mmap", path, sizeof path);
            // The file is sized to realSize. Failures of open, ftruncate and writeText are
            // ignored, and the alloc still succeeds.
            const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const int sized = ftruncate(fd, static_cast<off_t>(realSize));
                (void)sized;
                close(fd);
            }
        }
    }
    request->id = id;
    logLine("alloc %s size=%u = %u", node, size, id);
    return 0;
}

int freeRegion(const char* node, unsigned long argument)
{
    char action[32];
    failAction("free", action, sizeof action);
    // The id comes as the argument's value itself, cut to 32 bits, not through a pointer.
    const uint32_t id = static_cast<uint32_t>(argument);
    if (const int error = actionErrno(action); error != 0) {
        logLine("free %s id=%u = %s", node, id, errnoName(error));
        return failWith(error);
    }
    char path[600];
    constexpr const char* Files[] = {"mmap", "paddr", "real_size"};
    // Missing files are ignored, so "nommap" regions can be freed too. An unknown id makes rmdir
    // fail, which gives EINVAL.
    for (const char* file : Files) {
        regionPath(node, id, file, path, sizeof path);
        unlink(path);
    }
    regionPath(node, id, nullptr, path, sizeof path);
    if (rmdir(path) != 0) {
        logLine("free %s id=%u = EINVAL", node, id);
        return failWith(EINVAL);
    }
    logLine("free %s id=%u = 0", node, id);
    return 0;
}

int interrupt(const char* node, InterruptRequest* r)
{
    char action[32];
    failAction("request", action, sizeof action);
    if (const int error = actionErrno(action); error != 0) {
        logLine("request %s vector=%u first=%u timeout=%llu = %s", node, r->vector, r->firstRequest,
                static_cast<unsigned long long>(r->timeout), errnoName(error));
        return failWith(error);
    }
    // Answered at once, whatever the timeout.
    r->status = 1;
    r->result0 = r->vector;
    r->result1 = r->firstRequest;
    r->result2 = r->timeout;
    logLine("request %s vector=%u first=%u timeout=%llu = %u", node, r->vector, r->firstRequest,
            static_cast<unsigned long long>(r->timeout), r->status);
    return 0;
}

int cancel(const char* node)
{
    char action[32];
    failAction("cancel", action, sizeof action);
    if (const int error = actionErrno(action); error != 0) {
        logLine("cancel %s = %s", node, errnoName(error));
        return failWith(error);
    }
    // Nothing is pending, so canceling only logs.
    logLine("cancel %s = 0", node);
    return 0;
}

}  // namespace

int standinIoctl(int fd, unsigned long request, void* argument)
{
    char node[64];
    if (!nodeName(fd, node, sizeof node)) {
        // Goes straight to the system call, since ioctl_inprocess.cpp replaces the C library's
        // ioctl, and calling ioctl here would come back into this function.
        return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
    }
    switch (request) {
    case AllocMem:
        return argument != nullptr ? allocate(node, static_cast<AllocRequest*>(argument)) : failWith(EFAULT);
    case FreeMem:
        // No null check is needed: a null argument is id 0, which allocate never hands out, so it
        // ends in EINVAL unless a folder 0 exists.
        return freeRegion(node, reinterpret_cast<unsigned long>(argument));
    case RequestInterrupt:
        return argument != nullptr ? interrupt(node, static_cast<InterruptRequest*>(argument))
                                   : failWith(EFAULT);
    case CancelInterrupts:
        return cancel(node);
    default:
        // An unknown request on a revevo node is logged and fails here instead of reaching the
        // kernel.
        logLine("ioctl %s 0x%lx = EINVAL", node, request);
        return failWith(EINVAL);
    }
}

}  // namespace revevo
