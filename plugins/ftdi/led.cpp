// The status LED's common part: statuses, events and the thread's start and stop.
#include "led.h"

#include "plugin_thread.h"

namespace FTDI::J3 {

LED::LED(FTDI::Device& device_) : device(device_) {}

// This runs after a derived part is gone, so animating subclasses stop their thread in their own
// destructors before this point.
LED::~LED()
{
    disable();
}

// Adding a status that is already active neither marks a change nor wakes the thread.
void LED::set_status(LedStatus status)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!activeStatuses.insert(status).second) {
            return;
        }
        activeChanged = true;
    }
    wake.notify_all();
}

// Clearing a status that is not active leaves the thread asleep.
void LED::clear_status(LedStatus status)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (activeStatuses.erase(status) == 0) {
            return;
        }
        activeChanged = true;
    }
    wake.notify_all();
}

// An event already pending collapses into the earlier one.
void LED::event(LedStatus status)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!events.insert(status).second) {
            return;
        }
        eventsChanged = true;
    }
    wake.notify_all();
}

// The caller must hold the mutex. A status set that ends up the same as the thread's copy reports
// no change, even though the flag was set.
bool LED::takeChanges(std::set<LedStatus>& active, std::set<LedStatus>& pending)
{
    bool changed = false;
    if (activeChanged) {
        activeChanged = false;
        if (activeStatuses != active) {
            active = activeStatuses;
            changed = true;
        }
    }
    if (eventsChanged) {
        eventsChanged = false;
        pending.insert(events.begin(), events.end());
        events.clear();
    }
    return changed;
}

// Any running thread is joined before the flags are reset, so only one animation thread exists at
// a time.
void LED::enable()
{
    disable();
    stopRequested = false;
    stopped = false;
    PluginThreadStart start;
    thread = std::thread([this] { animate(); });
}

// When the thread is already stopped, only the status and event sets are cleared. The sets are
// cleared after the join, so the thread never sees them emptied mid-turn.
void LED::disable()
{
    if (!stopped) {
        stopRequested = true;
        if (thread.joinable()) {
            thread.join();
        }
        stopped = true;
    }
    std::lock_guard<std::mutex> guard(mutex);
    activeStatuses.clear();
    events.clear();
}

}  // namespace FTDI::J3
