// The MPSSE of one FTDI channel: a command processor between the channel's input buffer (bytes the
// host sent) and its reply buffer (bytes the host will read), driving the low data pins. Commands run
// only while their reply bytes fit, so a full reply buffer pauses execution as on the chip, and every
// clocked bit takes bus time at the clock the host set: a reply byte becomes readable when its last
// bit has been clocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace ftdisim {

// What the low data pins are wired to. The engine reports each change of the clock pin and of the
// level the master leaves on the data line (1 where the pin is an input or drives high: the line is a
// wired-AND), data before clock; sense() is the line as the data-in pin reads it.
class PinBoard {
public:
    virtual ~PinBoard() = default;
    virtual void lines(bool clock, bool masterData) = 0;
    virtual bool sense() const = 0;
};

struct Reply {
    uint8_t byte;
    int64_t readyAt;   // steady-clock ns at which the host can read it
};

// The channel's two buffers, shared by whatever processes the input (MPSSE or a byte pipe).
struct Fifos {
    std::deque<uint8_t> input;
    std::deque<Reply> replies;
    size_t capacity = 4096;   // each buffer: FT2232H 4 KB, FT232H 1 KB
    int64_t busyUntil = 0;    // bus time: when the last command's bits are all clocked
};

// Reports of the engine: a send-immediate (the end of one host exchange) and an unknown opcode.
class MpsseEvents {
public:
    virtual ~MpsseEvents() = default;
    virtual void sendImmediate(uint64_t commandBytes, uint64_t replyBytes) = 0;
    virtual void badCommand(uint8_t opcode) = 0;
    virtual void highPins(uint8_t value, uint8_t direction) = 0;
};

class Mpsse {
public:
    // hasOpenDrain: the chip knows 0x9E (FT232H); an FT2232H answers it as an unknown opcode.
    Mpsse(PinBoard& board, MpsseEvents* events, bool hasOpenDrain);

    // Runs the input while the commands' replies fit; now is steady-clock ns.
    void run(Fifos& fifos, int64_t now);
    // The state after a bit-mode change or a reset: no command under way, pins as the chip leaves them.
    void reset();

    uint8_t lowValue() const { return lowValue_; }
    uint8_t lowDirection() const { return lowDir_; }
    uint8_t highValue() const { return highValue_; }
    uint8_t highDirection() const { return highDir_; }
    uint32_t divisor() const { return divisor_; }
    bool threePhase() const { return threePhase_; }
    bool masterClock60() const { return clock60_; }
    uint8_t openDrainLow() const { return openDrainLow_; }

private:
    bool startCommand(Fifos& fifos, int64_t now);
    bool step(Fifos& fifos, int64_t now);
    void setLow(uint8_t value, uint8_t direction);
    void clockOut(uint8_t bits, unsigned count);
    uint8_t clockIn(unsigned count);
    void addBusTime(Fifos& fifos, int64_t now, unsigned bits);
    void reply(Fifos& fifos, uint8_t byte);
    void applyLines();

    PinBoard& board_;
    MpsseEvents* events_;
    bool hasOpenDrain_;

    uint8_t lowValue_ = 0, lowDir_ = 0, highValue_ = 0, highDir_ = 0;
    uint8_t openDrainLow_ = 0, openDrainHigh_ = 0;
    uint32_t divisor_ = 0;
    bool clock60_ = false, threePhase_ = false;

    // The command under way: its opcode and the bytes (or bits) still to clock.
    uint8_t opcode_ = 0;
    uint32_t remaining_ = 0;
    bool active_ = false;
    uint64_t exchangeCommandBytes_ = 0, exchangeReplyBytes_ = 0;
};

// The number of parameter bytes that follow an opcode before it can start (0x11's data bytes stream).
unsigned mpsseParameterCount(uint8_t opcode, bool hasOpenDrain);

}  // namespace ftdisim
