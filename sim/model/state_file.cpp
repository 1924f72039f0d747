// The process-wide chip and its life between processes: loaded from KVSIM_STATE under an exclusive
// lock on first use, written back by release() (at exit too), so that processes take turns on one
// chip and a fuse burned by one tool is read by the next. What must outlive a killed process goes
// through the state journal as it changes (state_journal.cpp), whose file is also the lock: taken
// before the state is read, let go only after it is written back and every file is closed.
//
// The write-back never rewrites the file in place: the text goes to "<file>.new" beside it and is
// renamed over it, so a write-back cut short (no space left, a file size limit) leaves the
// old state whole, and the journal is emptied only once the new state is in place.
#include <fcntl.h>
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
mode_t stateMode = 0;        // the state file's mode as loaded, given to the one written back
std::string* statePath = nullptr;     // as KVSIM_STATE gives it, for messages
std::string* stateTarget = nullptr;   // the file its links lead to: every file of the chip goes beside it
pid_t loaderPid = 0;         // a forked child must not write the state back
bool atexitRegistered = false;

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s\n", message.c_str());
    std::exit(3);
}

// KVSIM_STATE as the name of the chip's files (resolveStatePath); a loop of links ends the process.
std::string resolvedState(const char* path)
{
    std::string target;
    if (!resolveStatePath(path, &target)) {
        giveUp(std::string("cannot follow state file ") + path + ": " + std::strerror(errno));
    }
    return target;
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

// Puts text in place of the state file at target, with that mode; false (errno set) when it could not,
// and then the old file is still there, whole.
bool writeBack(const std::string& target, mode_t mode, const std::string& text)
{
    const std::string temporary = target + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // No sync: a lack of space shows in the write or the close, and the model's state need not outlive
    // a crash of the machine (a sync would cost every tool run milliseconds).
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text);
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

// Opens and locks KVSIM_STATE (when set), reads it unless fromFactory, opens KVSIM_TRACE, and makes
// the result the process-wide chip. Any failure ends the process: going on would lose or fake state.
void load(bool fromFactory)
{
    auto chip = std::make_unique<Chip>();
    mode_t mode = 0;
    const char* path = std::getenv("KVSIM_STATE");
    std::string target;
    if (path != nullptr && path[0] != '\0') {
        // Once, before the lock: a link renamed meanwhile must not part the lock from the state.
        target = resolvedState(path);
        journalLock(target);   // waits while another process has the chip
        const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct stat held = {};
        if (fd < 0 || fstat(fd, &held) != 0) {
            giveUp(std::string("cannot open state file ") + path + ": " + std::strerror(errno));
        }
        mode = held.st_mode & 07777;
        std::string text;
        if (!fromFactory && !readAll(fd, &text)) {
            giveUp(std::string("cannot read state file ") + path + ": " + std::strerror(errno));
        }
        close(fd);
        std::string why;
        if (!text.empty() && !chip->fromText(text, &why)) {
            giveUp(std::string("bad state file ") + path + ", " + why);
        }
        // From the factory the journal stays as it is until the factory state is in place: a reset
        // that cannot be saved leaves the old chip whole, its journal included.
        journalStart(*chip, !fromFactory);
    }
    const char* trace = std::getenv("KVSIM_TRACE");
    if (trace != nullptr && trace[0] != '\0' && !openTrace(trace)) {
        giveUp(std::string("cannot open trace file ") + trace + ": " + std::strerror(errno));
    }

    loadedChip = chip.release();
    stateMode = mode;
    delete statePath;
    delete stateTarget;
    statePath = nullptr;
    stateTarget = nullptr;
    if (path != nullptr && path[0] != '\0') {
        statePath = new std::string(path);
        stateTarget = new std::string(target);
    }
    loaderPid = getpid();
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit([] { release(); });
    }
}

// Writes the chip back to KVSIM_STATE when this process loaded it from there, then empties the
// journal; false, said on stderr, when it could not: the old state and the journal then still hold
// what the chip must keep.
bool saveLoaded()
{
    if (statePath == nullptr || getpid() != loaderPid) {
        return true;
    }
    journalKeepHold();   // ends the process when another may have the chip
    if (!writeBack(*stateTarget, stateMode, loadedChip->toText())) {
        std::fprintf(stderr, "kvsim: cannot write state file %s: %s\n", statePath->c_str(), std::strerror(errno));
        return false;
    }
    journalClear();   // all of it is in the state now
    return true;
}

// Lets go of the loaded chip without saving it: the trace and the flash array are closed first and
// the lock (the journal) last, so the next process finds everything in place.
void unload()
{
    closeTrace();
    flashArrayRelease();
    journalClose();
    delete statePath;
    statePath = nullptr;
    delete stateTarget;
    stateTarget = nullptr;
    delete loadedChip;
    loadedChip = nullptr;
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

std::string chipFilesPath()
{
    if (stateTarget != nullptr) {
        return *stateTarget;
    }
    const char* path = std::getenv("KVSIM_STATE");
    if (path == nullptr || path[0] == '\0') {
        return {};
    }
    return resolvedState(path);
}

Chip& model()
{
    if (loadedChip == nullptr) {
        load(false);
    }
    return *loadedChip;
}

bool resetToFactory()
{
    if (loadedChip == nullptr) {
        load(true);
    } else {
        *loadedChip = Chip();
    }
    if (!saveLoaded()) {
        unload();   // the next use loads the old chip again: state, journal and flash as they were
        return false;
    }
    flashArrayReset();
    return true;
}

bool release()
{
    if (loadedChip == nullptr) {
        return true;
    }
    const bool saved = saveLoaded();
    unload();
    return saved;
}

}  // namespace kvsim
