// The colour LED's animation: fades between status colours, pulses the current one.
#include <cstdio>

#include "led.h"

namespace FTDI::J3 {

namespace {

// Pulse offsets for one 2-bit channel. The row is the channel's current level (0-3) and the column
// is the step modulo 6. Every sum stays within 0-3: level 1 shows 1,0,1,1,2,1, level 3 shows
// 2,1,2,3,3,3, and level 0 never moves.
constexpr int Pulse[4][6] = {
    {0, 0, 0, 0, 0, 0},
    {0, -1, 0, 0, 1, 0},
    {-1, -1, 0, 1, 1, 1},
    {-1, -2, -1, 0, 0, 0},
};

// Transition offsets are added to the starting level, and the row is target minus start plus 3.
// Each row ends on its own difference at step 5, so a channel fading from 3 to 0 shows
// 2,1,0,0,0,0.
constexpr int Transition[7][6] = {
    {-1, -2, -3, -3, -3, -3},   // -3
    {0, -1, -2, -2, -2, -2},
    {0, 0, -1, -1, -1, -1},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 1, 1},
    {0, 0, 0, 1, 1, 2},
    {0, 0, 0, 1, 3, 3},         // +3
};

constexpr LedStatus PriorityStatuses[] = {13, 8, 4};

bool isPriority(LedStatus status)
{
    for (LedStatus p : PriorityStatuses) {
        if (p == status) {
            return true;
        }
    }
    return false;
}

uint8_t colourFrom(const int rgb[3])
{
    // Inverse of rgbFromColor, with channel 0 in bits 0-1, channel 1 in bits 2-3 and channel 2 in
    // bits 4-5. For example, levels 3,1,2 give 3 | 4 | 32 = 39.
    return static_cast<uint8_t>((rgb[0] & 3) | (rgb[1] & 3) << 2 | (rgb[2] & 3) << 4);
}

}  // namespace

const std::map<LedStatus, uint8_t> LED_4BitRGB::statusColors = {
    {0, 30}, {1, 52}, {2, 15}, {3, 57}, {4, 7},   {5, 12},  {6, 51},
    {7, 29}, {8, 7},  {9, 51}, {10, 12}, {11, 55}, {12, 7}, {13, 3},
};

// A status without a colour reads as 0 (looked up without inserting: several threads read the map).
uint8_t LED_4BitRGB::colourOf(LedStatus status)
{
    const auto it = statusColors.find(status);
    return it != statusColors.end() ? it->second : 0;
}

void LED_4BitRGB::rgbFromColor(uint8_t colour, int rgb[3])
{
    rgb[0] = colour & 3;
    rgb[1] = (colour >> 2) & 3;
    rgb[2] = (colour >> 4) & 3;
}

uint8_t LED_4BitRGB::getPulseColor(uint8_t colour, uint32_t step)
{
    int rgb[3];
    rgbFromColor(colour, rgb);
    for (int& c : rgb) {
        // Each channel picks its offset row from its own level, so it pulses around where it sits.
        c += Pulse[c][step % 6];
    }
    return colourFrom(rgb);
}

uint8_t LED_4BitRGB::getTransitionColor(uint8_t from, uint8_t to, uint32_t step)
{
    int f[3];
    int t[3];
    rgbFromColor(from, f);
    rgbFromColor(to, t);
    for (int i = 0; i < 3; ++i) {
        // The offset is always applied to the unchanged start colour, never to the previous frame.
        // Every row's step-5 entry equals its difference, so step 5 lands exactly on the target.
        f[i] += Transition[t[i] - f[i] + 3][step % 6];
    }
    return colourFrom(f);
}

LED_4BitRGB::~LED_4BitRGB()
{
    disable();   // the thread runs this class's animate(): stop it while the object is whole
}

void LED_4BitRGB::set_led(uint8_t colour)
{
    // The second byte carries the complement of the colour's six bits and the third byte carries
    // the bits themselves. A failed write is only reported, so the animation carries on.
    const uint8_t command[3] = {0x82, static_cast<uint8_t>(~colour & 0x3F), static_cast<uint8_t>(colour & 0x3F)};
    try {
        device.ftWrite(command, sizeof command);
    } catch (...) {
        std::fprintf(stderr, "%s: Problem setting led...\n", device.serial.c_str());
    }
}

void LED_4BitRGB::animate()
{
    using std::chrono::milliseconds;
    // current is where a fade starts, target is where it ends, and computed is the frame last
    // produced. All three begin at status 0's colour.
    uint8_t current = colourOf(0);
    uint8_t target = current;
    uint8_t computed = current;
    uint8_t lastStepTarget = target;
    uint32_t step = 0;
    bool errorMode = false;
    std::vector<LedStatus> errorList;
    size_t cycle = 0;
    // Both sets are handed to takeChanges only while the mutex is held; the rest of each pass
    // reads them unlocked.
    std::set<LedStatus> active;
    std::set<LedStatus> pending;
    set_led(current);
    // A deadline of now makes the first wait_until return at once, so the first frame is computed
    // immediately.
    Clock::time_point deadline = Clock::now();

    // After a hold in error mode the target moves to the next error status.
    auto nextError = [&] {
        if (!errorList.empty()) {
            cycle = (cycle + 1) % errorList.size();
            target = colourOf(errorList[cycle]);
        }
    };

    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait_until(lock, deadline);
        if (stopRequested) {
            // The lock is dropped before the final write so the device write does not hold the
            // mutex.
            lock.unlock();
            set_led(colourOf(0));
            stopped = true;
            return;
        }
        const bool activeChange = takeChanges(active, pending);
        lock.unlock();

        if (activeChange) {
            errorList.clear();
            // active is a std::set, so errorList holds the priority statuses in ascending order
            // and the cycle visits them in that order.
            for (LedStatus status : active) {
                if (isPriority(status)) {
                    errorList.push_back(status);
                }
            }
            if (!errorList.empty()) {
                if (!errorMode) {
                    errorMode = true;
                    step = 0;
                    // Entering error mode starts the fade from the frame now on the LED and heads
                    // for the first error's colour.
                    current = computed;
                    cycle = 0;
                    target = colourOf(errorList[0]);
                }
                // Keeps cycle a valid index when the list shrinks; for example, cycle 2 with two
                // errors left becomes 0.
                cycle %= errorList.size();
            } else {
                // Once no priority status is left the LED shows the statuses again.
                errorMode = false;
                if (!active.empty()) {
                    target = colourOf(*active.begin());
                    // At step 0 the last pulse or fade has finished and current is already the
                    // settled colour. Mid-animation, the new fade starts from the frame on the
                    // LED.
                    if (step != 0) {
                        current = computed;
                    }
                    step = 0;
                }
            }
        }
        // A wake-up before the deadline that left the target unchanged waits again without a step.
        // Status changes that keep the colour therefore do not speed the animation up, and pending
        // flashes also wait for the deadline.
        if (target == lastStepTarget && Clock::now() < deadline) {
            lock.lock();
            continue;
        }

        milliseconds delay;
        // At the target there are six pulse frames 40 ms apart (steps 0-5), then a hold of 1000
        // ms, or 550 ms in error mode, after which error mode moves to the next error.
        if (current == target) {
            computed = getPulseColor(current, step);
            if (step < 5) {
                delay = milliseconds(40);
                ++step;
            } else {
                delay = milliseconds(errorMode ? 550 : 1000);
                step = 0;
                if (errorMode) {
                    nextError();
                }
            }
        } else {
            // Otherwise the fade has six frames 100 ms apart (75 ms in error mode). After step 5
            // the target becomes current and is held for 1000 or 500 ms.
            computed = getTransitionColor(current, target, step);
            if (step < 5) {
                delay = milliseconds(errorMode ? 75 : 100);
                ++step;
            } else {
                current = target;
                delay = milliseconds(errorMode ? 500 : 1000);
                step = 0;
                if (errorMode) {
                    nextError();
                }
            }
        }
        lastStepTarget = target;
        if (errorMode) {
            pending.clear();
        }
        // Each pending status gets one 100 ms flash in place of the computed frame. The step moves
        // back one so that frame is computed again on the next pass; a step already reset to 0
        // stays 0.
        if (!pending.empty()) {
            set_led(colourOf(*pending.begin()));
            pending.erase(pending.begin());
            delay = milliseconds(100);
            step = step > 0 ? step - 1 : 0;
        } else {
            set_led(computed);
        }
        // The delay counts from after the write, so write time does not shorten it.
        deadline = Clock::now() + delay;
        lock.lock();
    }
}

}  // namespace FTDI::J3
