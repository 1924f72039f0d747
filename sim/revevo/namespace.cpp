// The private mount namespace of a DIAG test: the tree is bound over /sys/class, and /dev becomes a
// tmpfs of the namespace's own that holds the real /dev's entries (each bound in) and the tree's
// device nodes. Nothing of this is seen outside the namespace.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "revevo/tree.h"

namespace revevo {

namespace {

bool entered = false;
bool classBound = false;

bool fail(std::string* error, const std::string& what)
{
    *error = what + ": " + std::strerror(errno);
    return false;
}

bool bindOnto(const std::string& source, const std::string& target, bool directory, std::string* error)
{
    if (directory) {
        if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
            return fail(error, "cannot make " + target);
        }
    } else {
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return fail(error, "cannot make " + target);
        }
        close(fd);
    }
    const unsigned long flags = MS_BIND | (directory ? MS_REC : 0);
    if (mount(source.c_str(), target.c_str(), nullptr, flags, nullptr) != 0) {
        return fail(error, "cannot bind " + source + " over " + target);
    }
    return true;
}

// Copies one entry of the real /dev (seen at stage) into the namespace's /dev.
bool copyDevEntry(const std::string& stage, const char* name, std::string* error)
{
    const std::string source = stage + "/" + name;
    const std::string target = std::string("/dev/") + name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) {
        return true;  // gone meanwhile
    }
    if (S_ISLNK(st.st_mode)) {
        char link[4096];
        const ssize_t n = readlink(source.c_str(), link, sizeof link - 1);
        if (n < 0) {
            return fail(error, "cannot read " + source);
        }
        link[n] = '\0';
        if (symlink(link, target.c_str()) != 0) {
            return fail(error, "cannot link " + target);
        }
        return true;
    }
    return bindOnto(source, target, S_ISDIR(st.st_mode), error);
}

// Replaces /dev by a tmpfs holding the real /dev's entries, so that nodes can be added to it.
bool privateDev(std::string* error)
{
    char stage[] = "/tmp/revevo-dev-XXXXXX";
    if (mkdtemp(stage) == nullptr) {
        return fail(error, "cannot make a staging folder");
    }
    bool ok = true;
    if (mount("/dev", stage, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        ok = fail(error, "cannot bind /dev");
    } else if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) {
        ok = fail(error, "cannot mount a tmpfs on /dev");
    } else {
        DIR* dir = opendir(stage);
        if (dir == nullptr) {
            ok = fail(error, "cannot list /dev");
        } else {
            for (struct dirent* e = readdir(dir); ok && e != nullptr; e = readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    ok = copyDevEntry(stage, e->d_name, error);
                }
            }
            closedir(dir);
        }
    }
    // The entries are bound on their own now; the staging view of /dev goes.
    umount2(stage, MNT_DETACH);
    rmdir(stage);
    return ok;
}

// Takes the previous tree's nodes out of /dev and binds this tree's in.
bool bindNodes(const std::string& root, std::string* error)
{
    if (DIR* dev = opendir("/dev")) {
        for (struct dirent* e = readdir(dev); e != nullptr; e = readdir(dev)) {
            if (std::strncmp(e->d_name, "revevo", 6) == 0) {
                const std::string node = std::string("/dev/") + e->d_name;
                umount2(node.c_str(), MNT_DETACH);
                unlink(node.c_str());
            }
        }
        closedir(dev);
    }
    const std::string nodes = root + "/dev";
    DIR* dir = opendir(nodes.c_str());
    if (dir == nullptr) {
        return fail(error, "cannot list " + nodes);
    }
    bool ok = true;
    for (struct dirent* e = readdir(dir); ok && e != nullptr; e = readdir(dir)) {
        if (std::strncmp(e->d_name, "revevo", 6) == 0) {
            ok = bindOnto(nodes + "/" + e->d_name, std::string("/dev/") + e->d_name, false, error);
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool enterNamespace(const std::string& root, std::string* error)
{
    if (!entered) {
        if (unshare(CLONE_NEWNS) != 0) {
            return fail(error, "cannot make a private mount namespace (the DIAG tests need root)");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return fail(error, "cannot make the mounts private");
        }
        if (!privateDev(error)) {
            return false;
        }
        entered = true;
    }
    if (classBound) {
        umount2("/sys/class", MNT_DETACH);
        classBound = false;
    }
    const std::string classes = root + "/sys/class";
    if (mount(classes.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) != 0) {
        return fail(error, "cannot bind " + classes + " over /sys/class");
    }
    classBound = true;
    if (!bindNodes(root, error)) {
        return false;
    }
    setenv("REVEVO_TREE", root.c_str(), 1);
    return true;
}

}  // namespace revevo
