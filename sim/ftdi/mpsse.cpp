// The MPSSE command processor: the opcodes the adapter boards use, with AN_108's meanings.
#include "ftdisim/mpsse.h"

#include <algorithm>

namespace ftdisim {

namespace {

constexpr uint8_t BadCommand = 0xFA;

}  // namespace

unsigned mpsseParameterCount(uint8_t opcode, bool hasOpenDrain)
{
    switch (opcode) {
    case 0x11: case 0x20: case 0x80: case 0x82: case 0x86:
        return 2;
    case 0x13:
        return 2;   // bit count and the data byte
    case 0x22:
        return 1;
    case 0x9E:
        return hasOpenDrain ? 2 : 0;
    default:
        return 0;
    }
}

Mpsse::Mpsse(PinBoard& board, MpsseEvents* events, bool hasOpenDrain)
    : board_(board), events_(events), hasOpenDrain_(hasOpenDrain)
{
    reset();
}

void Mpsse::reset()
{
    lowValue_ = lowDir_ = highValue_ = highDir_ = 0;
    openDrainLow_ = openDrainHigh_ = 0;
    divisor_ = 0;
    clock60_ = false;
    threePhase_ = false;
    active_ = false;
    remaining_ = 0;
    exchangeCommandBytes_ = exchangeReplyBytes_ = 0;
    applyLines();
}

void Mpsse::applyLines()
{
    // A pin that is an input, or an open-drain pin set high, leaves the line to the pull-up.
    const bool clock = (lowDir_ & 0x01) == 0 || (lowValue_ & 0x01) != 0;
    const bool data = (lowDir_ & 0x02) == 0 || (lowValue_ & 0x02) != 0;
    board_.lines(clock, data);
}

void Mpsse::setLow(uint8_t value, uint8_t direction)
{
    lowValue_ = value;
    lowDir_ = direction;
    applyLines();
}

// Data leaves on the falling edge: each bit is set up while the clock is low, then the clock rises
// (where the slaves sample) and falls again. With the clock idling high the two edges come the
// other way round.
void Mpsse::clockOut(uint8_t bits, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        const bool bit = (bits & (0x80 >> i)) != 0;
        lowValue_ = static_cast<uint8_t>(bit ? lowValue_ | 0x02 : lowValue_ & ~0x02);
        applyLines();
        lowValue_ ^= 0x01;
        applyLines();
        lowValue_ ^= 0x01;
        applyLines();
    }
}

// Data is sampled on the rising edge and shifted in from bit 0, so n bits end in the low n bits.
uint8_t Mpsse::clockIn(unsigned count)
{
    uint8_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        lowValue_ ^= 0x01;
        applyLines();
        bool sampled = board_.sense();
        if ((lowValue_ & 0x01) == 0) {   // idle-high clock: this edge fell, the next one samples
            lowValue_ ^= 0x01;
            applyLines();
            sampled = board_.sense();
        } else {
            lowValue_ ^= 0x01;
            applyLines();
        }
        value = static_cast<uint8_t>(value << 1 | (sampled ? 1 : 0));
    }
    return value;
}

void Mpsse::addBusTime(Fifos& fifos, int64_t now, unsigned bits)
{
    const double master = clock60_ ? 60e6 : 12e6;
    const double hz = master / (2.0 * (divisor_ + 1));
    const double ns = bits * 1e9 / hz * (threePhase_ ? 1.5 : 1.0);
    fifos.busyUntil = std::max(fifos.busyUntil, now) + static_cast<int64_t>(ns);
}

void Mpsse::reply(Fifos& fifos, uint8_t byte)
{
    fifos.replies.push_back({byte, fifos.busyUntil});
    ++exchangeReplyBytes_;
}

bool Mpsse::startCommand(Fifos& fifos, int64_t now)
{
    const uint8_t op = fifos.input.front();
    const unsigned params = mpsseParameterCount(op, hasOpenDrain_);
    if (fifos.input.size() < 1 + params) {
        return false;
    }
    auto param = [&](unsigned i) { return fifos.input[1 + i]; };
    auto free = fifos.capacity - std::min(fifos.capacity, fifos.replies.size());

    switch (op) {
    case 0x11:
    case 0x20:
        opcode_ = op;
        remaining_ = (uint32_t{param(0)} | uint32_t{param(1)} << 8) + 1;
        active_ = true;
        break;
    case 0x13:
        clockOut(param(1), (param(0) & 7u) + 1);
        addBusTime(fifos, now, (param(0) & 7u) + 1);
        break;
    case 0x22:
        if (free < 1) {
            return false;
        }
        addBusTime(fifos, now, (param(0) & 7u) + 1);
        reply(fifos, clockIn((param(0) & 7u) + 1));
        break;
    case 0x80:
        setLow(param(0), param(1));
        break;
    case 0x82:
        highValue_ = param(0);
        highDir_ = param(1);
        if (events_ != nullptr) {
            events_->highPins(highValue_, highDir_);
        }
        break;
    case 0x81:
    case 0x83: {
        if (free < 1) {
            return false;
        }
        uint8_t pins;
        if (op == 0x81) {
            pins = static_cast<uint8_t>((lowValue_ & lowDir_) | (~lowDir_ & 0xFB));
            pins = static_cast<uint8_t>(board_.sense() ? pins | 0x04 : pins & ~0x04);
        } else {
            pins = static_cast<uint8_t>((highValue_ & highDir_) | ~highDir_);
        }
        reply(fifos, pins);
        break;
    }
    case 0x85:
    case 0x8C:
    case 0x8D:
    case 0x8A:
    case 0x97:
        if (op == 0x8C || op == 0x8D) {
            threePhase_ = op == 0x8C;
        }
        if (op == 0x8A) {
            clock60_ = true;
        }
        break;
    case 0x86:
        divisor_ = uint32_t{param(0)} | uint32_t{param(1)} << 8;
        break;
    case 0x87:
        if (events_ != nullptr) {
            events_->sendImmediate(exchangeCommandBytes_ + 1, exchangeReplyBytes_);
        }
        exchangeCommandBytes_ = 0;
        exchangeReplyBytes_ = 0;
        fifos.input.pop_front();
        return true;
    default:
        if (op == 0x9E && hasOpenDrain_) {
            openDrainLow_ = param(0);
            openDrainHigh_ = param(1);
            break;
        }
        // The chip answers what it does not know with 0xFA and the opcode, and takes the next byte
        // as a new command.
        if (free < 2) {
            return false;
        }
        reply(fifos, BadCommand);
        reply(fifos, op);
        if (events_ != nullptr) {
            events_->badCommand(op);
        }
        break;
    }
    exchangeCommandBytes_ += 1 + params;
    fifos.input.erase(fifos.input.begin(), fifos.input.begin() + 1 + params);
    return true;
}

// One byte of the streaming command under way; false when it must wait for input or reply space.
bool Mpsse::step(Fifos& fifos, int64_t now)
{
    if (opcode_ == 0x11) {
        if (fifos.input.empty()) {
            return false;
        }
        clockOut(fifos.input.front(), 8);
        addBusTime(fifos, now, 8);
        fifos.input.pop_front();
        ++exchangeCommandBytes_;
    } else {
        if (fifos.replies.size() >= fifos.capacity) {
            return false;
        }
        addBusTime(fifos, now, 8);
        reply(fifos, clockIn(8));
    }
    if (--remaining_ == 0) {
        active_ = false;
    }
    return true;
}

void Mpsse::run(Fifos& fifos, int64_t now)
{
    for (;;) {
        if (active_) {
            if (!step(fifos, now)) {
                return;
            }
            continue;
        }
        if (fifos.input.empty() || !startCommand(fifos, now)) {
            return;
        }
    }
}

}  // namespace ftdisim
