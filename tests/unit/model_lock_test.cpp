// Two processes around a write-back: the second waits until the first has written the state, emptied
// the journal and let go, however long that takes. The first is stopped at a chosen point of its
// write-back, after the state is renamed into place and before the journal is emptied: this program's
// own ftruncate, which the model's journal calls, stops the process there when asked to.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

volatile sig_atomic_t stopAtEmptying = 0;

}  // namespace

extern "C" int ftruncate(int fd, off_t length) noexcept
{
    using Real = int (*)(int, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
    if (stopAtEmptying != 0 && length == 0) {
        raise(SIGSTOP);
    }
    return real(fd, length);
}

namespace {

using kvsim::Chip;
using namespace modeltest;

// Whether process pid waits for a lock on the file with that inode (a "->" line of /proc/locks).
bool waitsForLock(pid_t pid, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string field;
        while (fields >> field && field != "->") {
        }
        std::string kind, mode, access, owner, file;
        if (field == "->" && fields >> kind >> mode >> access >> owner >> file && owner == std::to_string(pid) &&
            file.substr(file.rfind(':') + 1) == std::to_string(inode)) {
            return true;
        }
    }
    return false;
}

// Children that a failed case leaves behind are killed, stopped or not.
struct Children {
    pid_t pids[2] = {-1, -1};
    ~Children()
    {
        for (pid_t pid : pids) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
};

TEST_F(ProcessModel, ASecondProcessWaitsUntilTheWriteBackIsDone)
{
    if (access("/proc/locks", R_OK) != 0) {
        GTEST_SKIP() << "no /proc/locks to see a waiting process";
    }
    useState();
    kvsim::model();
    kvsim::release();
    Children children;

    // The first process changes the chip and stops in its write-back, the state already replaced.
    pid_t& first = children.pids[0];
    first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        Chip& chip = kvsim::model();
        chip.poke(0x3A0, 0x55);
        chip.write32(0x3360, 0x00000001);
        stopAtEmptying = 1;
        _exit(kvsim::release() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    ASSERT_NE(readFile(state_).find("reg 00003360 00000001\n"), std::string::npos);
    ASSERT_NE(readFile(state_ + ".journal"), "");

    // The second burns what the chip keeps and is killed before its own write-back; it says when it
    // has the chip.
    int loaded[2];
    ASSERT_EQ(pipe(loaded), 0);
    pid_t& second = children.pids[1];
    second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        Chip& chip = kvsim::model();
        const char mark = 'L';
        if (write(loaded[1], &mark, 1) != 1) {
            _exit(1);
        }
        chip.write32(0x3360, 0x01000001);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    close(loaded[1]);
    struct stat journal = {};
    ASSERT_EQ(stat((state_ + ".journal").c_str(), &journal), 0);
    pollfd ready = {loaded[0], POLLIN, 0};
    for (int waited = 0; !waitsForLock(second, journal.st_ino); waited += 10) {
        ASSERT_EQ(poll(&ready, 1, 10), 0) << "the second process took the chip while the first held it";
        ASSERT_LT(waited, 60000) << "the second process never waited for the lock";
    }

    ASSERT_EQ(kill(first, SIGCONT), 0);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    first = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char mark = 0;
    EXPECT_EQ(read(loaded[0], &mark, 1), 1);
    close(loaded[0]);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    second = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The first's write-back and the second's journal both hold.
    Chip& chip = kvsim::model();
    EXPECT_EQ(chip.peek(0x3A0), 0x55u);
    EXPECT_EQ(chip.peek(0x3360), 0x01000001u);
}

}  // namespace
