// The journal beside the state file ("<KVSIM_STATE>.journal"): what a real chip keeps the moment it
// changes (burned fuses, the programming power) must not depend on the process living until it
// writes the state back. Each change of such a word is appended at once, one line in the state
// text's own form ("reg AAAAAAAA VVVVVVVV", "mem SPACE AAAAAAAA VVVVVVVV") written with a single
// write, so a process killed at any point (SIGKILL too) leaves whole lines, at worst a last line cut
// short. The next load applies the whole lines over the state, in order, and cuts the file back to
// its last newline; writing the state back empties the journal. Guarded by the state file's lock
// like the state itself, and tied to the state file's path, not to the file now there.
#include <fcntl.h>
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
const Chip* journalChip = nullptr;   // the process-wide chip: no other chip writes through
pid_t journalPid = 0;                 // a forked child writes nothing through
bool writeFailed = false;

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s\n", message.c_str());
    std::exit(3);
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
    if (put != static_cast<ssize_t>(length) && !writeFailed) {
        writeFailed = true;   // said once; the state is still written back at a normal end
        std::fprintf(stderr, "kvsim: cannot write the state journal: %s\n", std::strerror(errno));
    }
}

}  // namespace

void journalOpen(const std::string& statePath, Chip& chip, bool fromFactory)
{
    journalClose();
    const std::string path = statePath + ".journal";
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        giveUp("cannot open state journal " + path + ": " + std::strerror(errno));
    }
    if (fromFactory) {
        if (ftruncate(fd, 0) != 0) {
            giveUp("cannot empty state journal " + path + ": " + std::strerror(errno));
        }
    } else {
        std::string text;
        if (!readAll(fd, &text)) {
            giveUp("cannot read state journal " + path + ": " + std::strerror(errno));
        }
        std::string why;
        if (!chip.applyJournal(text, &why)) {
            giveUp("bad state journal " + path + ", " + why);
        }
        // A last line cut short by a kill goes, or this process's first line would be glued onto it.
        const size_t lineEnd = text.rfind('\n');
        const size_t whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        if (whole != text.size() && ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            giveUp("cannot cut state journal " + path + ": " + std::strerror(errno));
        }
    }
    journalFd = fd;
    journalChip = &chip;
    journalPid = getpid();
    writeFailed = false;
}

void journalClear()
{
    if (journalFd >= 0 && getpid() == journalPid && ftruncate(journalFd, 0) != 0) {
        std::fprintf(stderr, "kvsim: cannot empty the state journal: %s\n", std::strerror(errno));
    }
}

void journalClose()
{
    if (journalFd >= 0) {
        close(journalFd);
    }
    journalFd = -1;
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
