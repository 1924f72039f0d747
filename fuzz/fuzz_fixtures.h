// The fixture files that a target's corpus names. Each process makes a folder of its own for them
// (mkdtemp under $TMPDIR, else /tmp: mode 0700, a name nobody can have taken), creates every file new
// in it (never following or reusing something already there), and at exit removes the files it made
// and then the folder, nothing else. A fixture that cannot be made ends the run loudly: a replay on
// missing fixtures would pass while checking nothing. A crash, a kill or an interrupt leaves the folder.
//
// An input names a fixture by its bare name ("good.mem"); the word becomes the fixture's path when the
// command line is built, so the parser opens a real file and libFuzzer's working directory, where it
// writes its findings, is left alone. That path goes through the folder's descriptor, held open for
// the run ("/proc/self/fd/N/good.mem"), never through the folder's name: whoever owns $TMPDIR can
// rename the folder and put a link of their own under its name, and a run as root would then read a
// file of their choosing. (A folder renamed so stays behind, emptied at exit, and what stands under
// its name is left alone.)
//
// A target makes its fixtures in LLVMFuzzerInitialize: libFuzzer calls it before it closes standard
// error for -close_fd_mask, so that a fixture that cannot be made is said, not just a deadly signal.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct FuzzFixture {
    const char* name;   // a plain file name: no '/'
    std::string content;
};

class FuzzFixtures {
public:
    FuzzFixtures(const char* tag, std::initializer_list<FuzzFixture> files) : owner_(getpid())
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        folder_ = base + "/kvfuzz-" + tag + ".XXXXXX";
        if (mkdtemp(folder_.data()) == nullptr) {
            fail("cannot make a folder under", base);
        }
        made_ = true;
        dir_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_ < 0) {
            fail("cannot open the folder", folder_);
        }
        // The folder mkdtemp made, not one that another user put under its name before the open: only
        // this user (or root) can make a folder that this user owns.
        struct stat folder {};
        if (fstat(dir_, &folder) != 0) {
            fail("cannot read the owner of", folder_);
        }
        if (folder.st_uid != geteuid()) {
            made_ = false;   // not ours: left as it is
            fail("cannot use the folder", folder_, "another user owns it");
        }
        handedFolder_ = "/proc/self/fd/" + std::to_string(dir_);
        for (const FuzzFixture& file : files) {
            const int fd = openat(dir_, file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                fail("cannot create", shown(file.name));
            }
            names_.emplace_back(file.name);
            if (!writeAll(fd, file.content)) {
                fail("cannot write", shown(file.name));
            }
            checkHanded(fd, file.name);
            if (close(fd) != 0) {
                fail("cannot write", shown(file.name));
            }
        }
    }
    ~FuzzFixtures() { removeMade(); }
    FuzzFixtures(const FuzzFixtures&) = delete;
    FuzzFixtures& operator=(const FuzzFixtures&) = delete;

    // The word as it stands, or the path of the fixture it names.
    std::string resolve(const std::string& word) const
    {
        for (const std::string& name : names_) {
            if (word == name) {
                return handed(name);
            }
        }
        return word;
    }

private:
    std::string handed(const std::string& name) const { return handedFolder_ + "/" + name; }
    std::string shown(const std::string& name) const { return folder_ + "/" + name; }

    // The path a parser gets must reach the file just made (it does not where /proc is missing).
    void checkHanded(int made, const std::string& name)
    {
        const std::string path = handed(name);
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            fail("cannot open", path);
        }
        struct stat want {};
        struct stat got {};
        const bool same = fstat(made, &want) == 0 && fstat(fd, &got) == 0 && want.st_dev == got.st_dev &&
                          want.st_ino == got.st_ino;
        close(fd);
        if (!same) {
            fail("cannot reach", shown(name) + " as " + path, "another file is there");
        }
    }

    static bool writeAll(int fd, const std::string& content)
    {
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // why: the reason, else the last call's error.
    [[noreturn]] void fail(const char* what, const std::string& where, const char* why = nullptr)
    {
        if (why == nullptr) {
            why = std::strerror(errno);
        }
        std::fprintf(stderr, "fuzz fixtures: %s %s: %s\n", what, where.c_str(), why);
        removeMade();
        std::abort();
    }

    // Only in the process that made them: a child that exits normally leaves them to its parent.
    void removeMade()
    {
        if (getpid() != owner_ || !made_) {
            return;
        }
        made_ = false;
        struct stat folder {};
        bool known = false;
        if (dir_ >= 0) {
            for (const std::string& name : names_) {
                unlinkat(dir_, name.c_str(), 0);
            }
            known = fstat(dir_, &folder) == 0;
            close(dir_);
            dir_ = -1;
        }
        // Only the folder this run made: one that the owner of $TMPDIR put under its name after moving
        // it away is theirs, even when empty.
        struct stat named {};
        if (known && lstat(folder_.c_str(), &named) == 0 && named.st_dev == folder.st_dev &&
            named.st_ino == folder.st_ino) {
            rmdir(folder_.c_str());   // fails, and leaves it, if anything else is in it
        }
    }

    pid_t owner_;
    std::string folder_;
    std::string handedFolder_;   // the folder through its descriptor
    bool made_ = false;
    int dir_ = -1;
    std::vector<std::string> names_;
};
