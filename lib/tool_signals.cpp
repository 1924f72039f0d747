// Holding the signals that would end a tool half-way through something it must finish (the eFuse
// programming power switched on), and Ctrl-Z's stop: they wait while held and take effect once released.
//
// A process-directed signal goes to any thread that does not block it, and the plug-ins start threads
// of their own (the J3 LED animation, a Beaglebone session's keep-alive) that block none of these. So
// blocking in the holding thread is not enough: each of these signals whose action is the default gets
// a handler that, during a hold, only notes the signal, and outside a hold takes the default action at
// once. The holding thread also blocks them, so none of its own waits is cut short.
//
// A stop (SIGTSTP) ends nothing: it is never counted as waiting, and at the release the tool stops as
// itself (never SIGSTOP, so that a stop for an orphaned process group is discarded as without a hold);
// once continued, its handler is back for a later hold. SIGCONT cancels a stop still pending in the
// kernel, but not one a handler noted: during a hold SIGCONT has a handler that forgets a noted stop.
// SIGTTOU and SIGTTIN get no handler, as a thread's write to a terminal that stops background output
// would raise SIGTTOU again and again while holding standard error's lock: the holding thread blocks
// them, so its own lines still go out (a thread that blocks SIGTTOU may write, by the terminal's rules)
// and a background run stops at its first line after. A plug-in's threads block them for their whole
// life (plugins/common/plugin_thread.h): a line of theirs (a keep-alive's message) never stops the
// tool, and so do the threads a library starts where the plug-in makes its context under the same guard
// (libusb's event thread). But a library may start a thread that nobody can list (in a later version,
// or another library), with a mask that blocks neither, and a SIGTTOU sent to the process (another
// process of the job writing to the terminal, kill) that lands there would stop the tool with the power
// up. So the hold also sets both to be ignored, where their action is the default: a write then goes
// out and a read gets EIO as with a block, and one sent to the process is dropped where a thread that
// does not block it takes it. One that every thread blocks stays pending (the kernel keeps a blocked
// signal whatever its action): the release puts the action back before it unblocks, so that one stops
// the tool at the release, as a held Ctrl-Z does, with the power off.
#include <pthread.h>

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
// The signals whose handler is ours: only these take effect at the release.
sigset_t taken;
// SIGCONT's action before the hold gave it ours, while ours is in place.
struct sigaction continueBefore;
bool continueOurs = false;
// The terminal's stops, which a hold ignores where it found their default action.
constexpr int TerminalStops[] = {SIGTTOU, SIGTTIN};
bool terminalIgnored[2] = {};
struct sigaction terminalBefore[2];
// Pending when the hold ignored it: the caller's mask kept it waiting, and the ignore discarded it.
bool terminalPendingBefore[2] = {};

constexpr uint64_t bit(int signal)
{
    return uint64_t{1} << (signal - 1);
}

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which nothing can hold,
// and the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS): a fault cannot wait. And Ctrl-Z's
// stop.
sigset_t heldSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                       SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGTSTP}) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    return set;
}

// What the holding thread blocks: the held signals, the terminal's stops (no handler) and SIGCONT,
// whose handler would cut its waits short.
sigset_t blockedSet()
{
    sigset_t set = heldSet();
    for (int signal : {SIGTTOU, SIGTTIN, SIGCONT}) {
        sigaddset(&set, signal);
    }
    return set;
}

void takeDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    struct sigaction before;
    sigaction(signal, &action, &before);
    if (signal != SIGTSTP) {
        // In the handler the signal is blocked: it ends the process as the handler returns.
        raise(signal);
        return;
    }
    // The process stops within raise, with this thread not blocking the stop (in the handler it is
    // blocked), and goes on from there at SIGCONT; then the handler is as it was.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigset_t mask;
    pthread_sigmask(SIG_UNBLOCK, &stop, &mask);
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTSTP, &before, nullptr);
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (holding.load()) {
        noted.fetch_or(bit(signal));
        if (holding.load()) {
            errno = savedErrno;
            return;
        }
        // A release between the two reads: whoever takes the note back acts on it, the release or here.
        if ((noted.fetch_and(~bit(signal)) & bit(signal)) == 0) {
            errno = savedErrno;
            return;
        }
    }
    takeDefaultAction(signal);
    errno = savedErrno;
}

// A SIGCONT during a hold: a stop noted before it is forgotten, as the kernel forgets a pending one.
void onContinue(int)
{
    noted.fetch_and(~bit(SIGTSTP));
}

// Whether the signal's action is the default (its current action in current).
bool actionIsDefault(int signal, struct sigaction* current)
{
    return sigaction(signal, nullptr, current) == 0 && current->sa_handler == SIG_DFL &&
           (current->sa_flags & SA_SIGINFO) == 0;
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
        if (!actionIsDefault(signal, &current)) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onSignal;
        // A SIGCONT that comes while a stop is being noted is handled after the note, as it came after.
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGCONT);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal, &action, nullptr) == 0) {
            sigaddset(&taken, signal);
        }
    }
}

// For the hold, when its stop is ours: SIGCONT's own action is the default or ignored (the same for
// SIGCONT, which continues the process either way); one caught by someone else is left alone.
void installContinue()
{
    if (sigismember(&taken, SIGTSTP) != 1) {
        return;
    }
    struct sigaction current = {};
    if (sigaction(SIGCONT, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGCONT, &action, nullptr) == 0) {
        continueBefore = current;
        continueOurs = true;
    }
}

// For the hold, SIGTTOU and SIGTTIN ignored where their action is the default (one ignored or caught by
// someone else stops nothing without us).
void ignoreTerminalStops()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int i = 0; i < 2; ++i) {
        const int signal = TerminalStops[i];
        struct sigaction current = {};
        terminalIgnored[i] = false;
        if (!actionIsDefault(signal, &current)) {
            continue;
        }
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        terminalIgnored[i] = sigaction(signal, &ignore, nullptr) == 0;
        terminalBefore[i] = current;
        terminalPendingBefore[i] = terminalIgnored[i] && sigismember(&pending, signal) == 1;
    }
}

// The action the hold found back, before the unblocking: a stop that every thread blocked during the
// hold is still pending, and it stops the tool at the unblocking rather than being dropped.
void restoreTerminalStops()
{
    for (int i = 0; i < 2; ++i) {
        if (terminalIgnored[i]) {
            sigaction(TerminalStops[i], &terminalBefore[i], nullptr);
        }
    }
}

// Once the caller's mask is back: a stop that it kept pending from before the hold is pending again.
void repostTerminalStops(const ToolHeldSignals* held)
{
    for (int i = 0; i < 2; ++i) {
        if (terminalPendingBefore[i] && sigismember(&held->previous, TerminalStops[i]) == 1) {
            raise(TerminalStops[i]);
        }
        terminalIgnored[i] = terminalPendingBefore[i] = false;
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
    installHandlers(heldSet());
    installContinue();
    holding.store(true);
    const sigset_t set = blockedSet();
    held->active = sigprocmask(SIG_BLOCK, &set, &held->previous) == 0;
    if (!held->active) {
        holding.store(false);
        return;
    }
    ignoreTerminalStops();
}

bool toolHeldSignalWaiting(const ToolHeldSignals* held)
{
    if (!held->active) {
        return false;
    }
    // A blocked signal stays pending even when it is ignored (the kernel keeps it, as the action may
    // change before the unblocking): only what the release delivers counts, and never a stop.
    const uint64_t came = noted.load();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (signal == SIGTSTP) {
            continue;
        }
        const bool waiting = (signal <= 64 && (came & bit(signal)) != 0) || sigismember(&pending, signal) == 1;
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
    // What was printed goes out before a signal held meanwhile ends or stops the process.
    std::fflush(stdout);
    held->active = false;
    holding.store(false);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (continueOurs) {
        // A SIGCONT still pending here found every thread blocking it, so no thread that could note a
        // stop after it (one that does not block SIGCONT would have taken it): it came after any stop
        // noted. Once the action is back, the unblocking discards it.
        if (sigismember(&pending, SIGCONT) == 1) {
            noted.fetch_and(~bit(SIGTSTP));
        }
        continueOurs = false;
        sigaction(SIGCONT, &continueBefore, nullptr);
    }
    const uint64_t came = noted.exchange(0);
    restoreTerminalStops();
    // One blocked here and still pending takes effect through the handler at the unblocking (a terminal
    // stop by its default action).
    sigprocmask(SIG_SETMASK, &held->previous, nullptr);
    repostTerminalStops(held);
    for (int signal = 1; signal <= 64; ++signal) {
        // Noted and pending too: it takes effect once, at the unblocking (a stop twice would stop the
        // tool again at once when continued).
        if ((came & bit(signal)) == 0 || sigismember(&pending, signal) == 1) {
            continue;
        }
        if (releaseDelivers(held, signal)) {
            takeDefaultAction(signal);
        } else {
            // Noted in a thread that does not block it, but blocked by the restored mask: it stays
            // pending here, as one that reached no thread does, and the handler stays for a later hold.
            raise(signal);
        }
    }
}
