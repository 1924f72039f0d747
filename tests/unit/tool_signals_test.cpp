// The tools' signal hold: what toolHeldSignalWaiting counts is what the release makes take effect.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "kv/tool.h"

namespace {

// Takes the signal off this thread if it is pending (nothing is left to end the test); whether it was.
bool takePending(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    const timespec now = {0, 0};
    return sigtimedwait(&set, nullptr, &now) == signal;
}

// The stops of one process: what it had written to its pipe at each, then at its end.
struct Stops {
    std::vector<std::string> atStop;   // at each stop (by another signal than SIGTSTP: which), after which
                                       // it is continued
    int status = -1;                   // its wait status at its end
    std::string atEnd;
};

std::string drain(int fd)
{
    std::string text;
    char c;
    while (read(fd, &c, 1) == 1) {
        text += c;
    }
    return text;
}

// Runs body in a child in a process group of its own within this session, its parent outside the group
// (a group with no such parent is orphaned, and the kernel discards its stops), continuing it at each
// stop, until it ends or a minute has gone (then it is killed); body writes to the descriptor it is
// given.
Stops runStopped(void (*body)(int fd))
{
    Stops stops;
    int fds[2];
    if (pipe(fds) != 0) {
        return stops;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    setpgid(pid, pid);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string written;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WUNTRACED | WNOHANG);
        written += drain(fds[0]);
        if (got == pid && WIFSTOPPED(status)) {
            stops.atStop.push_back(WSTOPSIG(status) == SIGTSTP
                                       ? written
                                       : written + " (stopped by " + std::to_string(WSTOPSIG(status)) + ")");
            kill(pid, SIGCONT);
        } else if (got == pid) {
            stops.status = status;
            break;
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stops.atEnd = written + drain(fds[0]);
    close(fds[0]);
    return stops;
}

void mark(int fd, char c)
{
    if (write(fd, &c, 1) != 1) {
        _exit(2);
    }
}

// Raises these signals in turn in a thread that does not block them, as a plug-in's thread started
// before the hold (a thread started during it would block them as the holding thread does).
void raiseInAThread(std::initializer_list<int> signals)
{
    std::thread([signals] {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : signals) {
            sigaddset(&set, signal);
        }
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        for (int signal : signals) {
            raise(signal);
        }
    }).join();
}

// Until no thread has this signal pending, or a minute has gone: whether it was taken.
bool takenByAThread(int signal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, signal) != 1) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

// A signal that the mask the hold found blocks (a mask is inherited across exec) is not counted, even
// when a thread that does not block it took it during the hold (the handler noted it there); the
// release leaves it pending, as the caller's mask asks, and keeps the handler for a later hold. One
// that the mask does not block counts. A terminal stop that the caller's mask kept pending from before
// the hold is pending after it.
TEST(ToolHeldSignals, SignalTheCallersMaskBlocksWaitsThroughTheRelease)
{
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigset_t terminal;
    sigemptyset(&terminal);
    sigaddset(&terminal, SIGTTOU);
    sigset_t before;
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &usr2, &before));
    pthread_sigmask(SIG_BLOCK, &terminal, nullptr);
    raise(SIGTTOU);   // waits in the caller's mask, through the hold's ignoring it too
    ToolHeldSignals held;
    toolHoldSignals(&held);
    ASSERT_TRUE(held.active);
    std::thread([&usr2] {
        pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
        raise(SIGUSR2);
    }).join();
    EXPECT_FALSE(toolHeldSignalWaiting(&held));
    raise(SIGUSR1);
    EXPECT_TRUE(toolHeldSignalWaiting(&held));
    EXPECT_TRUE(takePending(SIGUSR1));   // before the release would end the test by it
    toolReleaseSignals(&held);
    EXPECT_TRUE(takePending(SIGUSR2));
    EXPECT_TRUE(takePending(SIGTTOU));
    struct sigaction action = {};
    sigaction(SIGUSR2, nullptr, &action);
    EXPECT_NE(SIG_DFL, action.sa_handler);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A stop waits for the release, wherever it lands, and never counts as waiting; outside a hold it stops
// the process at once, and once continued its handler is back: a later hold holds a stop again. A
// SIGCONT after a noted stop cancels it: taken by a thread that does not block it (the handler), or
// left pending while every thread blocks it.
TEST(ToolHeldSignals, StopWaitsAndItsHandlerIsBackForTheNextHold)
{
    const Stops stops = runStopped([](int fd) {
        ToolHeldSignals first;
        toolHoldSignals(&first);
        toolReleaseSignals(&first);
        mark(fd, 'a');
        raise(SIGTSTP);   // outside a hold: stops here
        ToolHeldSignals second;
        toolHoldSignals(&second);
        raiseInAThread({SIGTSTP});   // noted there
        raise(SIGTSTP);              // blocked here: pending too, and one stop for both
        if (toolHeldSignalWaiting(&second)) {
            _exit(3);
        }
        mark(fd, 'b');
        toolReleaseSignals(&second);   // stops here
        mark(fd, 'c');
        ToolHeldSignals third;
        toolHoldSignals(&third);
        raiseInAThread({SIGTSTP, SIGCONT});
        toolReleaseSignals(&third);
        ToolHeldSignals fourth;
        toolHoldSignals(&fourth);
        raiseInAThread({SIGTSTP});
        kill(getpid(), SIGCONT);   // blocked in the only thread left
        toolReleaseSignals(&fourth);
        struct sigaction action = {};
        sigaction(SIGCONT, nullptr, &action);
        if (action.sa_handler != SIG_DFL) {
            _exit(4);
        }
        mark(fd, 'd');
    });
    EXPECT_EQ((std::vector<std::string>{"a", "ab"}), stops.atStop);
    EXPECT_TRUE(WIFEXITED(stops.status) && WEXITSTATUS(stops.status) == 0) << stops.status;
    EXPECT_EQ("abcd", stops.atEnd);
}

namespace {

int continuedFd = -1;

void onOwnContinue(int)
{
    const char c = 'h';
    if (write(continuedFd, &c, 1) != 1) {
        _exit(5);
    }
}

}  // namespace

// A SIGCONT handler of the process's own is left alone during a hold: it runs when SIGCONT comes
// during the hold, and is SIGCONT's action after the release. The hold cannot see that SIGCONT, so a
// stop noted before it is not forgotten: the process stops at the release.
TEST(ToolHeldSignals, OwnContinueHandlerRunsAndTheNotedStopStopsAtTheRelease)
{
    const Stops stops = runStopped([](int fd) {
        continuedFd = fd;
        struct sigaction own = {};
        own.sa_handler = onOwnContinue;
        sigemptyset(&own.sa_mask);
        own.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &own, nullptr);
        ToolHeldSignals held;
        toolHoldSignals(&held);
        raiseInAThread({SIGTSTP, SIGCONT});   // the stop noted there, then the process's handler runs
        mark(fd, 'b');
        toolReleaseSignals(&held);   // stops here; the parent's SIGCONT runs the handler again
        struct sigaction action = {};
        sigaction(SIGCONT, nullptr, &action);
        if (action.sa_handler != onOwnContinue) {
            _exit(4);
        }
        mark(fd, 'c');
    });
    EXPECT_EQ((std::vector<std::string>{"hb"}), stops.atStop);
    EXPECT_TRUE(WIFEXITED(stops.status) && WEXITSTATUS(stops.status) == 0) << stops.status;
    EXPECT_EQ("hbhc", stops.atEnd);
}

// A thread that no one made to block the terminal's stops (as a library starts one, with every signal
// as its creator had it, here none blocked): SIGTTOU and SIGTTIN sent to the process during a hold land
// there and stop nothing. Once every thread blocks them, one sent during the hold waits, and stops the
// process at the release; continued, it goes on.
TEST(ToolHeldSignals, TerminalStopsStopNothingDuringTheHoldWhicheverThreadTakesThem)
{
    const Stops stops = runStopped([](int fd) {
        int wake[2];
        if (pipe(wake) != 0) {
            _exit(6);
        }
        std::atomic<bool> started{false};
        std::thread library([&] {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            started = true;
            char c;
            while (read(wake[0], &c, 1) < 0) {
            }
        });
        while (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ToolHeldSignals held;
        toolHoldSignals(&held);
        for (int signal : {SIGTTOU, SIGTTIN}) {
            kill(getpid(), signal);   // the holding thread blocks it: it goes to the other one
            if (!takenByAThread(signal)) {
                _exit(7);
            }
        }
        mark(fd, 'a');
        mark(wake[1], 'x');
        library.join();
        kill(getpid(), SIGTTOU);   // the holding thread is the only one: it waits
        mark(fd, 'b');
        toolReleaseSignals(&held);   // stops here
        mark(fd, 'c');
    });
    EXPECT_EQ((std::vector<std::string>{"ab (stopped by " + std::to_string(SIGTTOU) + ")"}), stops.atStop);
    EXPECT_TRUE(WIFEXITED(stops.status) && WEXITSTATUS(stops.status) == 0) << stops.status;
    EXPECT_EQ("abc", stops.atEnd);
}
