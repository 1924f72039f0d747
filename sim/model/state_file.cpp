// The process-wide chip and its life between processes: loaded from KVSIM_STATE under an exclusive
// lock on first use, written back by release() (at exit too), so that processes take turns on one
// chip and a fuse burned by one tool is read by the next. What must outlive a killed process goes
// through the state journal as it changes (state_journal.cpp).
#include <fcntl.h>
#include <sys/file.h>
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
pid_t loaderPid = 0;         // a forked child must neither write the state back nor unlock it
bool atexitRegistered = false;

[[noreturn]] void giveUp(const std::string& message)
{
    std::fprintf(stderr, "kvsim: %s\n", message.c_str());
    std::exit(3);
}

bool writeAll(int fd, const std::string& text)
{
    if (ftruncate(fd, 0) != 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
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

// Opens and locks KVSIM_STATE (when set), reads it unless fromFactory, opens KVSIM_TRACE, and makes
// the result the process-wide chip. Any failure ends the process: going on would lose or fake state.
void load(bool fromFactory)
{
    auto chip = std::make_unique<Chip>();
    int fd = -1;
    const char* path = std::getenv("KVSIM_STATE");
    if (path != nullptr && path[0] != '\0') {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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
    statePath = fd >= 0 ? new std::string(path) : nullptr;
    loaderPid = getpid();
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit(release);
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

void release()
{
    if (loadedChip == nullptr) {
        return;
    }
    bool owner = getpid() == loaderPid;
    if (stateFd >= 0 && owner) {
        if (writeAll(stateFd, loadedChip->toText())) {
            journalClear();   // all of it is in the state now
        } else {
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
    delete loadedChip;
    loadedChip = nullptr;
}

}  // namespace kvsim
