// The journal beside the state file ("<state>.journal", <state> the file KVSIM_STATE's links lead to): what
// a real chip keeps the moment it changes (burned fuses, the programming power) must not depend on the
// process living until it writes the state back. Each change of such a word is appended at once, one line
// in the state text's own form ("reg AAAAAAAA VVVVVVVV", "mem SPACE AAAAAAAA VVVVVVVV") written with a
// single write, so a process killed at any point (SIGKILL too) leaves whole lines, at worst a last line cut
// short. The next load applies the whole lines over the state, in order, and cuts the file back to its last
// newline; writing the state back empties the journal. An append that fails ends the process at once:
// carrying on would report work that the chip's next load no longer has.
//
// The journal is also the state's lock. The write-back replaces the state file, so a lock on it would be
// lost with the rename; the journal is only ever appended to and emptied, never replaced, so a lock on it
// holds from the load until everything is written and closed. It is tied to the state file's path (its
// links followed), not to the file now there. A process that finds the lock held says so once on stderr and
// waits. A person who removes or replaces the journal while a process holds the chip lets a second process
// in; the holder then finds another journal at the path before its write-back and ends without writing
// back, so what the second process reported is kept.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model_internal.h"

namespace kvsim {

namespace {

int journalFd = -1;
std::string* journalPath = nullptr;   // on the heap: release() runs from atexit
const Chip* journalChip = nullptr;    // the process-wide chip: no other chip writes through
pid_t journalPid = 0;                 // a forked child neither writes through nor unlocks
bool saidWaiting = false;             // once per process, however often the wait starts again

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s\n", message.c_str());
    std::exit(3);
}

// A change that the chip keeps could not be saved: the process ends here, as a kill would end it,
// so the next load finds every change up to the last whole line and nothing this process did after
// it. No write-back either: the state file keeps what it had. What the tool printed so far and the
// trace go out first.
[[noreturn]] void stopUnsaved(const std::string& reason)
{
    std::fprintf(stderr, "kvsim: cannot write the state journal %s: %s; the process ends here, as a change "
                 "the chip keeps could not be saved\n", journalPath->c_str(), reason.c_str());
    std::fflush(nullptr);
    _exit(3);
}

// The journal at the path is no longer the one this process holds, and another process may hold
// that one: writing the state back would put this process's chip over what the other reported. It
// ends as a kill would end it.
[[noreturn]] void stopReplaced()
{
    std::fprintf(stderr, "kvsim: the state journal %s was removed or replaced while this process held the "
                 "chip; the process ends here without writing the state back, as another process may "
                 "have taken the chip\n", journalPath->c_str());
    std::fflush(nullptr);
    _exit(3);
}

// Where the journal open on fd stands against the one now at path: the same file, none there, or
// another (a person removed or replaced it); Unknown (errno set) when that cannot be told.
enum class AtPath { Same, None, Other, Unknown };

AtPath journalAtPath(int fd, const std::string& path)
{
    struct stat held = {};
    struct stat named = {};
    if (fstat(fd, &held) != 0) {
        return AtPath::Unknown;
    }
    if (stat(path.c_str(), &named) != 0) {
        return errno == ENOENT ? AtPath::None : AtPath::Unknown;
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? AtPath::Same : AtPath::Other;
}

// Takes the lock on the journal open on fd, waiting while another process holds it. A process that
// has to wait says so once, naming the journal, so that a person who finds a tool standing still knows
// why (a board server holds its chip for as long as it runs) and does not remove the journal to get in.
void takeLock(int fd, const std::string& path)
{
    int operation = LOCK_EX | LOCK_NB;
    while (flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK && (operation & LOCK_NB) != 0) {
            if (!saidWaiting) {
                saidWaiting = true;
                std::fprintf(stderr, "kvsim: waiting for the chip: %s is held by another process\n", path.c_str());
            }
            operation = LOCK_EX;
        } else if (errno != EINTR) {
            giveUp("cannot lock state journal " + path + ": " + std::strerror(errno));
        }
    }
}

void append(const char* line, size_t length)
{
    if (journalFd < 0 || getpid() != journalPid) {
        return;
    }
    ssize_t put = -1;
    do {
        put = write(journalFd, line, length);
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
        stopUnsaved(std::strerror(errno));
    }
    if (static_cast<size_t>(put) != length) {
        // A file size limit or the last free block cuts a write short without an error.
        stopUnsaved("short write (" + std::to_string(put) + " of " + std::to_string(length) + " bytes)");
    }
}

}  // namespace

void journalLock(const std::string& statePath)
{
    journalClose();
    const std::string path = statePath + ".journal";
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            giveUp("cannot open state journal " + path + ": " + std::strerror(errno));
        }
        takeLock(fd, path);
        // Nothing of ours removes the journal, but a person may have while this process waited: the
        // lock counts only on the file at the path.
        const AtPath at = journalAtPath(fd, path);
        if (at == AtPath::Unknown) {
            giveUp("cannot check state journal " + path + ": " + std::strerror(errno));
        }
        if (at == AtPath::Same) {
            journalFd = fd;
            journalPath = new std::string(path);
            journalPid = getpid();
            return;
        }
        close(fd);
    }
}

void journalKeepHold()
{
    if (journalFd < 0 || getpid() != journalPid) {
        return;
    }
    switch (journalAtPath(journalFd, *journalPath)) {
    case AtPath::Same:
        return;
    case AtPath::Other:
        stopReplaced();
    case AtPath::Unknown:
        stopUnsaved(std::strerror(errno));
    case AtPath::None:
        break;
    }
    // Removed, and nobody has made another yet: one made here, and locked without waiting, is this
    // process's alone, so the write-back can go on and a removal with no second process loses nothing.
    // A process that opened it first holds the chip now.
    const int fd = open(journalPath->c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            stopReplaced();
        }
        stopUnsaved(std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        stopReplaced();
    }
    flock(journalFd, LOCK_UN);
    close(journalFd);
    journalFd = fd;
}

void journalStart(Chip& chip, bool apply)
{
    if (apply) {
        std::string text;
        if (!readAll(journalFd, &text)) {
            giveUp("cannot read state journal " + *journalPath + ": " + std::strerror(errno));
        }
        std::string why;
        if (!chip.applyJournal(text, &why)) {
            giveUp("bad state journal " + *journalPath + ", " + why);
        }
        // A last line cut short by a kill goes, or this process's first line would be glued onto it.
        const size_t lineEnd = text.rfind('\n');
        const size_t whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        if (whole != text.size() && ftruncate(journalFd, static_cast<off_t>(whole)) != 0) {
            giveUp("cannot cut state journal " + *journalPath + ": " + std::strerror(errno));
        }
    }
    journalChip = &chip;
}

void journalClear()
{
    // Left as it is, the journal only repeats what the state now holds: its last line for each word
    // is the word's value.
    if (journalFd >= 0 && getpid() == journalPid && ftruncate(journalFd, 0) != 0) {
        std::fprintf(stderr, "kvsim: cannot empty the state journal %s: %s\n", journalPath->c_str(),
                     std::strerror(errno));
    }
}

void journalClose()
{
    if (journalFd >= 0) {
        if (getpid() == journalPid) {
            flock(journalFd, LOCK_UN);
        }
        close(journalFd);
    }
    journalFd = -1;
    delete journalPath;
    journalPath = nullptr;
    journalChip = nullptr;
}

void writeThroughRegister(const Chip& chip, uint32_t address)
{
    if (&chip != journalChip) {
        return;
    }
    char line[32];
    const int length = std::snprintf(line, sizeof line, "reg %08X %08X\n", address, chip.peek(address));
    append(line, static_cast<size_t>(length));
}

void writeThroughSpace(const Chip& chip, std::string_view space, uint32_t address)
{
    if (&chip != journalChip) {
        return;
    }
    char line[80];
    const int length = std::snprintf(line, sizeof line, "mem %.*s %08X %08X\n", static_cast<int>(space.size()),
                                     space.data(), address, chip.spaceRead(space, address));
    append(line, static_cast<size_t>(length));
}

}  // namespace kvsim
