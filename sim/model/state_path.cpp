// The name the chip's files are made from. A symbolic link to the state file is one more name for the
// same chip, so every file of the chip (the journal and its lock, the write-back, the flash array, the
// boot store) is named from the file the links lead to, never from the link: two processes that reach
// one state through two names then wait for one lock. Only the last part of the path needs following:
// a folder reached through a link is the same folder, and the files beside the state land in it
// whatever the folder is called.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "model_internal.h"

namespace kvsim {

bool resolveStatePath(const std::string& given, std::string* resolved)
{
    std::string path = given;
    // The kernel's own limit on links followed in one path.
    for (int links = 0; links < 40; ++links) {
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0) {
            // Not a link (EINVAL), or nothing there yet (ENOENT): a state made at that name, also at
            // the end of a dangling link, is the file the chip's files go beside.
            if (errno == EINVAL || errno == ENOENT) {
                *resolved = path;
                return true;
            }
            return false;
        }
        if (static_cast<size_t>(length) == sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string to(target, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        // A relative target is taken from the link's own folder, as the kernel takes it.
        path = (!to.empty() && to.front() == '/') || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

}  // namespace kvsim
