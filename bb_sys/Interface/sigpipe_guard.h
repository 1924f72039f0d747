// Keeps a write to a TCP peer that closed from killing the process: SIGPIPE is blocked in the calling
// thread for the guard's life, and one raised meanwhile is taken off the thread's pending set. The
// process's disposition of SIGPIPE is never touched.
#pragma once

#include <signal.h>

namespace Beaglebone {

class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t previous_;
    bool wasPending_ = false;
};

}  // namespace Beaglebone
