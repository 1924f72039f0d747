// Where a plug-in starts a thread of its own (the J3 LED animation, a Beaglebone session's keep-alive,
// the board finder's listener), or makes a library's context that may start one (libftdi1's ftdi_new,
// whose libusb_init starts libusb's event thread with the caller's mask). A tool holds its signals
// while the eFuse programming power is up (lib/tool_signals.cpp), but SIGTTOU and SIGTTIN have no
// handler there: a line that a thread which does not block SIGTTOU writes to a terminal under
// `stty tostop` stops the whole background tool, power up or not. So each such thread blocks both for its
// whole life: by the terminal's rules a thread that blocks SIGTTOU may write (and one that blocks
// SIGTTIN gets EIO from a read instead of a stop). Every other signal keeps the creating thread's mask,
// so a held signal that lands in the new thread still reaches the handler that notes it.
#pragma once

#include <pthread.h>
#include <signal.h>

// Blocks the terminal's stops in the creating thread while it starts a thread, which takes that mask
// from its first instruction on; the creator's own mask is back when the guard ends.
class PluginThreadStart {
public:
    PluginThreadStart()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTOU);
        sigaddset(&stops, SIGTTIN);
        pthread_sigmask(SIG_BLOCK, &stops, &creator_);
    }
    ~PluginThreadStart()
    {
        pthread_sigmask(SIG_SETMASK, &creator_, nullptr);
    }
    PluginThreadStart(const PluginThreadStart&) = delete;
    PluginThreadStart& operator=(const PluginThreadStart&) = delete;

private:
    sigset_t creator_;
};
