/*
 * Blocks SIGPIPE in the calling thread for the guard's life and restores the thread's previous
 * mask afterwards. The constructor notes whether a SIGPIPE was already pending. Unless one was,
 * the destructor takes a pending SIGPIPE off the thread with a zero-timeout wait before restoring
 * the mask, so the signal is not delivered once unblocked.
 */
#include "sigpipe_guard.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace Beaglebone {

namespace {

sigset_t sigpipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

SigpipeGuard::SigpipeGuard()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

SigpipeGuard::~SigpipeGuard()
{
    // A SIGPIPE that was pending before belongs to someone else and stays.
    if (!wasPending_) {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t set = sigpipeOnly();
            timespec none{0, 0};
            // The zero timeout keeps this from blocking. Only EINTR retries; an empty pending set
            // ends the loop with EAGAIN.
            while (sigtimedwait(&set, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
    }
    // This comes after the drain: restoring the mask first would deliver the pending SIGPIPE.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace Beaglebone
