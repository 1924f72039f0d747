// revevo: the stand-in revevo driver from the shell.
//
//   revevo tree DIR [COUNT]      builds a tree of COUNT (1 to 64, default 1) standard devices in DIR
//   revevo run DIR PROGRAM ARGS  runs PROGRAM in a private mount namespace with DIR's tree bound over
//                                /sys/class and /dev/revevo*, and the ioctl stand-in preloaded
//
// run needs root. When the namespace cannot be made it says why and exits with 2: a DIAG test must
// fail then, never pass without having run.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "revevo/tree.h"

namespace {

constexpr int Usage = 1;
constexpr int NoNamespace = 2;

int usage()
{
    std::fprintf(stderr, "usage: revevo tree DIR [COUNT] | revevo run DIR PROGRAM [ARGS...]\n");
    return Usage;
}

// The folder this program lies in: the ioctl shim lies beside it.
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        *slash = '\0';
    }
    return path;
}

void appendVariable(const char* name, const std::string& value, char separator)
{
    const char* old = std::getenv(name);
    const std::string joined = old != nullptr && old[0] != '\0' ? std::string(old) + separator + value : value;
    setenv(name, joined.c_str(), 1);
}

int tree(const char* dir, const char* countText)
{
    unsigned long count = 1;
    if (countText != nullptr) {
        char* end = nullptr;
        errno = 0;
        count = std::strtoul(countText, &end, 10);
        if (errno != 0 || end == countText || *end != '\0' || count < 1 || count > 64) {
            return usage();
        }
    }
    std::vector<revevo::Device> devices;
    for (unsigned n = 0; n < count; ++n) {
        devices.push_back(revevo::standardDevice(n));
    }
    std::string error;
    if (!revevo::buildTree(dir, devices, &error)) {
        std::fprintf(stderr, "revevo: %s\n", error.c_str());
        return Usage;
    }
    return 0;
}

int run(const char* dir, char** command)
{
    char root[PATH_MAX];
    if (realpath(dir, root) == nullptr) {
        std::fprintf(stderr, "revevo: no tree at %s: %s\n", dir, std::strerror(errno));
        return Usage;
    }
    std::string error;
    if (!revevo::enterNamespace(root, &error)) {
        std::fprintf(stderr, "revevo: %s\n", error.c_str());
        return NoNamespace;
    }
    appendVariable("LD_PRELOAD", ownFolder() + "/revevo_ioctl.so", ' ');
    // The shim comes before the sanitizer's run-time library in the programs built with it.
    appendVariable("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    execvp(command[0], command);
    std::fprintf(stderr, "revevo: cannot run %s: %s\n", command[0], std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "tree") == 0 && argc <= 4) {
        return tree(argv[2], argc == 4 ? argv[3] : nullptr);
    }
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        return run(argv[2], argv + 3);
    }
    return usage();
}
