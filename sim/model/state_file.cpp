// The process-wide chip and its life between processes: loaded from KVSIM_STATE under an exclusive
// lock on first use, written back by release() (at exit too), so that processes take turns on one
// chip and a fuse burned by one tool is read by the next. What must outlive a killed process goes
// through the state journal as it changes (state_journal.cpp).
//
// The write-back never rewrites the file in place: the text goes to "<file>.new" beside it and is
// renamed over it, so a write-back cut short (no space left, a file size limit) leaves the
// old state whole, and the journal is emptied only once the new state is in place. The lock is on the
// file at the path, so a process that waited for it on a file replaced meanwhile takes it again on
// the new one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "flash_unit.h"
#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

namespace {

// On the heap and never destroyed by static destruction: release() runs from atexit, after which
// statics of other files may already be gone.
Chip* loadedChip = nullptr;
int stateFd = -1;            // holds the lock while the chip is loaded
std::string* statePath = nullptr;
std::string* stateTarget = nullptr;   // the file the path leads to (a symbolic link stays one)
pid_t loaderPid = 0;         // a forked child must neither write the state back nor unlock it
bool atexitRegistered = false;

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s\n", message.c_str());
    std::exit(3);
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Puts text in place of the state file held (heldFd, the file at target) with its mode; false (errno
// set) when it could not, and then the old file is still there, whole.
bool writeBack(int heldFd, const std::string& target, const std::string& text)
{
    const std::string temporary = target + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat held = {};
    // No sync: a lack of space shows in the write or the close, and the model's state need not outlive
    // a crash of the machine (a sync would cost every tool run milliseconds).
    bool ok = fstat(heldFd, &held) == 0 && fchmod(fd, held.st_mode & 07777) == 0 && writeAll(fd, text);
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

// Opens KVSIM_STATE (creating it) and takes its lock on the file that is at the path once the lock
// is held: a write-back may have replaced the one this process waited on.
int openLocked(const char* path)
{
    for (;;) {
        const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            giveUp(std::string("cannot open state file ") + path + ": " + std::strerror(errno));
        }
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(fd);
                giveUp(std::string("cannot lock state file ") + path + ": " + std::strerror(error));
            }
        }
        struct stat held = {};
        struct stat named = {};   // stays 0 when the file was removed: opened anew
        if (fstat(fd, &held) != 0 || (stat(path, &named) != 0 && errno != ENOENT)) {
            int error = errno;
            close(fd);
            giveUp(std::string("cannot check state file ") + path + ": " + std::strerror(error));
        }
        if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        close(fd);
    }
}

// Opens and locks KVSIM_STATE (when set), reads it unless fromFactory, opens KVSIM_TRACE, and makes
// the result the process-wide chip. Any failure ends the process: going on would lose or fake state.
void load(bool fromFactory)
{
    auto chip = std::make_unique<Chip>();
    int fd = -1;
    const char* path = std::getenv("KVSIM_STATE");
    if (path != nullptr && path[0] != '\0') {
        fd = openLocked(path);
        if (!fromFactory) {
            std::string text;
            if (!readAll(fd, &text)) {
                int error = errno;
                close(fd);
                giveUp(std::string("cannot read state file ") + path + ": " + std::strerror(error));
            }
            std::string why;
            if (!text.empty() && !chip->fromText(text, &why)) {
                close(fd);
                giveUp(std::string("bad state file ") + path + ", " + why);
            }
        }
        journalOpen(path, *chip, fromFactory);
    }
    const char* trace = std::getenv("KVSIM_TRACE");
    if (trace != nullptr && trace[0] != '\0' && !openTrace(trace)) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        giveUp(std::string("cannot open trace file ") + trace + ": " + std::strerror(error));
    }

    loadedChip = chip.release();
    stateFd = fd;
    delete statePath;
    delete stateTarget;
    statePath = nullptr;
    stateTarget = nullptr;
    if (fd >= 0) {
        statePath = new std::string(path);
        char* real = realpath(path, nullptr);
        stateTarget = new std::string(real != nullptr ? real : path);
        std::free(real);
    }
    loaderPid = getpid();
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit([] { release(); });
    }
}

}  // namespace

bool readAll(int fd, std::string* text)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
}

Chip& model()
{
    if (loadedChip == nullptr) {
        load(false);
    }
    return *loadedChip;
}

void resetToFactory()
{
    if (loadedChip == nullptr) {
        load(true);
    } else {
        *loadedChip = Chip();
        journalClear();
    }
    flashArrayReset();
}

bool release()
{
    if (loadedChip == nullptr) {
        return true;
    }
    bool saved = true;
    bool owner = getpid() == loaderPid;
    if (stateFd >= 0 && owner) {
        if (writeBack(stateFd, *stateTarget, loadedChip->toText())) {
            journalClear();   // all of it is in the state now
        } else {
            saved = false;   // the old state and the journal still hold what the chip must keep
            std::fprintf(stderr, "kvsim: cannot write state file %s: %s\n", statePath->c_str(),
                         std::strerror(errno));
        }
    }
    journalClose();
    closeTrace();
    flashArrayRelease();
    if (stateFd >= 0) {
        if (owner) {
            flock(stateFd, LOCK_UN);
        }
        close(stateFd);
        stateFd = -1;
    }
    delete statePath;
    statePath = nullptr;
    delete stateTarget;
    stateTarget = nullptr;
    delete loadedChip;
    loadedChip = nullptr;
    return saved;
}

}  // namespace kvsim
