// The tools' signal hold: what toolHeldSignalWaiting counts is what the release makes take effect.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <thread>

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

}  // namespace

// A signal that the mask the hold found blocks (a mask is inherited across exec) is not counted, even
// when a thread that does not block it took it during the hold (the handler noted it there); the
// release leaves it pending, as the caller's mask asks, and keeps the handler for a later hold. One
// that the mask does not block counts.
TEST(ToolHeldSignals, SignalTheCallersMaskBlocksWaitsThroughTheRelease)
{
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigset_t before;
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &usr2, &before));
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
    struct sigaction action = {};
    sigaction(SIGUSR2, nullptr, &action);
    EXPECT_NE(SIG_DFL, action.sa_handler);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
