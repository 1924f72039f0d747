// Preloaded by fixture_check.py into a fuzz target: plays the owner of $TMPDIR who, between the
// target's mkdtemp and its open of the new folder, moves the folder aside and puts a folder of their
// own under its name. With FOLDER_SWAP_UID set, each mkdtemp that succeeds renames its folder to
// "<name>.moved" and makes an empty folder "<name>" that this user id owns.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) char* mkdtemp(char* name)
{
    using Real = char* (*)(char*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkdtemp"));
    const char* uid = std::getenv("FOLDER_SWAP_UID");
    if (real == nullptr || real(name) == nullptr) {
        return nullptr;
    }
    if (uid != nullptr) {
        const std::string moved = std::string(name) + ".moved";
        const auto owner = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
        if (rename(name, moved.c_str()) != 0 || mkdir(name, 0700) != 0 ||
            chown(name, owner, static_cast<gid_t>(-1)) != 0) {
            std::perror("folder_swap");
            std::abort();
        }
    }
    return name;
}
