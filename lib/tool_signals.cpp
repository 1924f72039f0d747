// Holding the signals that would end a tool half-way through something it must finish (the eFuse
// programming power switched on): they wait while held and take effect once released.
//
// A process-directed signal goes to any thread that does not block it, and the plug-ins start threads
// of their own (the J3 LED animation, a Beaglebone session's keep-alive) that block nothing. So blocking
// in the holding thread is not enough: each of these signals whose action is the default gets a handler
// that, during a hold, only notes the signal, and outside a hold restores the default action and
// raises it again at once. The holding thread also blocks them, so none of its own waits is cut short.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "kv/tool.h"

namespace {

std::atomic<bool> holding{false};
// Bit n - 1 for signal n noted during the hold.
std::atomic<uint64_t> noted{0};
bool installed = false;
// The signals whose handler is ours: only these end the tool at the release.
sigset_t taken;

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which nothing can hold,
// and the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS): a fault cannot wait.
sigset_t heldSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                       SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR}) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    return set;
}

void raiseWithDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // In the handler the signal is blocked: it ends the process as the handler returns.
    raise(signal);
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (holding.load()) {
        noted.fetch_or(uint64_t{1} << (signal - 1));
        // A release between the two reads may have missed the note: then it takes effect here.
        if (holding.load()) {
            errno = savedErrno;
            return;
        }
    }
    raiseWithDefaultAction(signal);
    errno = savedErrno;
}

// Once per process, for the signals whose action is still the default: one ignored (a background job's
// SIGINT) or caught by someone else keeps what it has.
void installHandlers(const sigset_t& set)
{
    if (installed) {
        return;
    }
    installed = true;
    sigemptyset(&taken);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (sigismember(&set, signal) != 1) {
            continue;
        }
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal, &action, nullptr) == 0) {
            sigaddset(&taken, signal);
        }
    }
}

// Whether the release makes this signal take effect: its handler is ours (one ignored, such as nohup's
// SIGHUP, or caught by someone else ends nothing), and the mask the release restores does not block it
// (a mask is inherited across exec: a signal the caller blocks waits, as the caller asked).
bool releaseDelivers(const ToolHeldSignals* held, int signal)
{
    return sigismember(&taken, signal) == 1 && sigismember(&held->previous, signal) != 1;
}

}  // namespace

void toolHoldSignals(ToolHeldSignals* held)
{
    if (held->active) {
        return;
    }
    const sigset_t set = heldSet();
    installHandlers(set);
    holding.store(true);
    held->active = sigprocmask(SIG_BLOCK, &set, &held->previous) == 0;
    if (!held->active) {
        holding.store(false);
    }
}

bool toolHeldSignalWaiting(const ToolHeldSignals* held)
{
    if (!held->active) {
        return false;
    }
    // A blocked signal stays pending even when it is ignored (the kernel keeps it, as the action may
    // change before the unblocking): only what the release delivers counts.
    const uint64_t came = noted.load();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        const bool waiting = (signal <= 64 && (came >> (signal - 1) & 1) != 0) || sigismember(&pending, signal) == 1;
        if (waiting && releaseDelivers(held, signal)) {
            return true;
        }
    }
    return false;
}

void toolReleaseSignals(ToolHeldSignals* held)
{
    if (!held->active) {
        return;
    }
    // What was printed goes out before a signal held meanwhile ends the process.
    std::fflush(stdout);
    held->active = false;
    holding.store(false);
    const uint64_t came = noted.exchange(0);
    // One blocked here and still pending takes effect through the handler at the unblocking.
    sigprocmask(SIG_SETMASK, &held->previous, nullptr);
    for (int signal = 1; signal <= 64; ++signal) {
        if ((came >> (signal - 1) & 1) == 0) {
            continue;
        }
        if (releaseDelivers(held, signal)) {
            raiseWithDefaultAction(signal);
        } else {
            // Noted in a thread that does not block it, but blocked by the restored mask: it stays
            // pending here, as one that reached no thread does, and the handler stays for a later hold.
            raise(signal);
        }
    }
}
