// Two single-colour LEDs blinking in patterns (no board description selects this kind yet).
#include <cstdio>

#include "led.h"

namespace FTDI::J3 {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// Bit numbers within the high pin byte: LED 0 on bit 2 and LED 1 on bit 4.
const std::vector<uint8_t> LED_2BlinkingLEDs::addresses = {2, 4};

// Each status has one list per LED, and an empty list leaves that LED's pattern running. For
// example, status 1 gives LED 0 50 ms on, 50 off, 900 on, repeating every second. Status 0's {0,
// 0} plays once and holds its last phase, which is off. {50, 0} flashes once for 50 ms and then
// stays off.
const std::map<LedStatus, std::vector<std::vector<uint32_t>>> LED_2BlinkingLEDs::statusPatterns = {
    {0, {{0, 0}, {0, 0}}},
    {1, {{50, 50, 900}, {}}},
    {2, {{}, {50, 0}}},
    {3, {{}, {100, 0}}},
    {4, {{500, 500}, {}}},
    {5, {{0, 50, 25, 50, 875}, {}}},
    {6, {{}, {50, 0}}},
    {7, {{}, {100, 0}}},
    {8, {{500, 500}, {}}},
    {9, {{0, 50, 25, 50, 25, 50, 850}, {0, 0}}},
    {10, {{}, {50, 0}}},
    {11, {{}, {100, 0}}},
    {12, {{500, 500}, {}}},
    {13, {{500, 500}, {500, 500}}},
};

// LEDs past the end of the given lists, or with empty lists, keep both their pattern and their
// start time.
void BlinkingLedPattern::set_patterns(const std::vector<std::vector<uint32_t>>& lists, TimePoint now)
{
    for (size_t i = 0; i < lists.size() && i < lists_.size(); ++i) {
        if (!lists[i].empty()) {
            lists_[i] = lists[i];
            starts_[i] = now;
        }
    }
}

TimePoint BlinkingLedPattern::get_states(std::vector<bool>& states, TimePoint now) const
{
    TimePoint next = TimePoint::max();
    states.assign(lists_.size(), false);
    for (size_t i = 0; i < lists_.size(); ++i) {
        const std::vector<uint32_t>& list = lists_[i];
        if (list.empty()) {
            continue;
        }
        uint64_t total = 0;
        for (uint32_t d : list) {
            total += d;
        }
        // A list totalling 0 never repeats, even if its last entry is non-zero.
        const bool repeats = list.back() != 0 && total > 0;
        uint64_t elapsed = static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(now - starts_[i]).count());
        TimePoint cycleStart = starts_[i];
        if (repeats) {
            // The start is moved to the current cycle. Example: {50, 50, 900} at 2530 ms elapsed
            // gives start + 2000 and 530 ms into the cycle. That falls in phase 2 (ending at
            // 1000), so the LED is on and its next change is at start + 3000.
            cycleStart += milliseconds(elapsed / total * total);
            elapsed %= total;
        } else if (elapsed >= total) {
            states[i] = (list.size() - 1) % 2 == 0;   // the last phase's state is held
            continue;
        }
        uint64_t end = 0;
        // Zero-length phases are skipped because their end does not pass elapsed. For {0, 50, ...}
        // at 10 ms, phase 1 (off) is the one selected.
        for (size_t phase = 0; phase < list.size(); ++phase) {
            end += list[phase];
            if (elapsed < end) {
                states[i] = phase % 2 == 0;
                const TimePoint change = cycleStart + milliseconds(end);
                // The returned time is the earliest change across all LEDs. It stays at max when
                // every LED is holding.
                next = change < next ? change : next;
                break;
            }
        }
    }
    return next;
}

LED_2BlinkingLEDs::~LED_2BlinkingLEDs()
{
    disable();
}

// Uses the same 0x82 form as set_led: the complement of the mask, then the mask. A failed write is
// reported and swallowed, so the animation thread keeps running.
void LED_2BlinkingLEDs::show(const std::vector<bool>& states)
{
    uint8_t mask = 0;
    for (size_t i = 0; i < states.size() && i < addresses.size(); ++i) {
        if (states[i]) {
            mask = static_cast<uint8_t>(mask | 1u << addresses[i]);
        }
    }
    const uint8_t command[3] = {0x82, static_cast<uint8_t>(~mask), mask};
    try {
        device.ftWrite(command, sizeof command);
    } catch (...) {
        std::fprintf(stderr, "%s: Problem setting led...\n", device.serial.c_str());
    }
}

// The thread starts by showing status 0, both LEDs off, and sleeps until the first change or
// deadline.
void LED_2BlinkingLEDs::animate()
{
    BlinkingLedPattern pattern(addresses.size());
    std::vector<bool> states;
    std::set<LedStatus> active;
    std::set<LedStatus> pending;
    LedStatus shown = 0;
    pattern.set_patterns(statusPatterns.at(0), Clock::now());
    Clock::time_point deadline = pattern.get_states(states, Clock::now());
    show(states);

    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // wait_until returns false only when the deadline passes with no stop, status change or
        // event.
        const bool timedOut = !wake.wait_until(lock, deadline, [&] {
            return stopRequested || activeChanged || eventsChanged;
        });
        // Stopping shows status 0 (both off) before marking the LED stopped, so a stopped LED is
        // always dark.
        if (stopRequested) {
            lock.unlock();
            pattern.set_patterns(statusPatterns.at(0), Clock::now());
            pattern.get_states(states, Clock::now());
            show(states);
            stopped = true;
            return;
        }
        const bool activeChange = takeChanges(active, pending);
        // The lock is released while pins are written, so callers of set_status never wait on USB.
        lock.unlock();
        const Clock::time_point now = Clock::now();
        if (activeChange) {
            // Statuses 13, 8 and 4 win in that order. Otherwise the lowest active status is
            // chosen, since the set is ordered, and with nothing active the choice is 0.
            LedStatus choice = active.empty() ? 0 : *active.begin();
            for (LedStatus priority : {13u, 8u, 4u}) {
                if (active.count(priority) != 0) {
                    choice = priority;
                    break;
                }
            }
            // An unchanged choice that is still active keeps its pattern running without a
            // restart. With no active statuses, 0 is not in the set, so the idle pattern is
            // restarted.
            if (choice != shown || !active.count(choice)) {
                shown = choice;
                // A status without a pattern shows status 0's pattern.
                pattern.set_patterns(statusPatterns.count(choice) ? statusPatterns.at(choice) : statusPatterns.at(0), now);
            }
        } else if (timedOut && !pending.empty()) {
            // An event's patterns are shown once, then dropped.
            const LedStatus status = *pending.begin();
            // One event is consumed per timed-out wake. Events wait while status changes keep
            // arriving.
            pending.erase(pending.begin());
            if (statusPatterns.count(status) != 0) {
                pattern.set_patterns(statusPatterns.at(status), now);
            }
        }
        // The deadline is recomputed on every turn, including turns where no pattern changed.
        deadline = pattern.get_states(states, now);
        show(states);
        lock.lock();
    }
}

}  // namespace FTDI::J3
