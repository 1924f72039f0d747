// The controller's SMBus slave on a J3 board's pins.
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include "ftdisim/boards.h"

namespace ftdisim {

// Called on every START. A repeated START in the middle of a write hands the bytes gathered so far
// to the frames with true, where a STOP passes false. Either way the slave then waits for a fresh
// address byte and releases the data line, which is what out_ = true means throughout this file.
void SmbusSlave::start()
{
    if (state_ == State::Receive) {
        frames_.write(written_, true);
    }
    state_ = State::Address;
    bit_ = 0;
    current_ = 0;
    written_.clear();
    out_ = true;
}

// Ends a transaction. Pending written bytes are handed over before frames_.stop(), so the frames
// see the last write before the stop.
void SmbusSlave::stop()
{
    if (state_ == State::Receive) {
        frames_.write(written_, false);
    }
    state_ = State::Idle;
    frames_.stop();
    out_ = true;
}

// Samples on the rising clock. Bits 0 to 7 shift in MSB first and are skipped while the slave
// itself transmits. Bit 8 is the acknowledge slot, where a low line in Transmit means the master
// wants another byte. Setting bit_ to 9 marks the slot as seen, so the next falling edge moves on
// to the next byte.
void SmbusSlave::rise(bool line)
{
    if (state_ == State::Idle || state_ == State::Ignore) {
        return;
    }
    if (bit_ < 8) {
        if (state_ != State::Transmit) {
            current_ = static_cast<uint8_t>(current_ << 1 | (line ? 1 : 0));
        }
        if (++bit_ == 8 && state_ != State::Transmit) {
            byteReceived();
        }
    } else if (bit_ == 8) {
        if (state_ == State::Transmit) {
            masterAck_ = !line;
        }
        bit_ = 9;
    }
}

// Drives the line for the coming clock. After the ninth clock, Address moves to the state
// byteReceived chose, and Transmit either advances to the next byte or, on a NACK, goes to Ignore
// until the next START or STOP.
void SmbusSlave::fall()
{
    if (bit_ == 9) {
        bit_ = 0;
        current_ = 0;
        if (state_ == State::Address) {
            state_ = next_;
        } else if (state_ == State::Transmit) {
            if (masterAck_) {
                ++sendAt_;
            } else {
                state_ = State::Ignore;
            }
        }
    }
    switch (state_) {
    case State::Transmit: {
        // Reading past the prepared bytes sends 0xFF, so the slave leaves the line released for
        // the rest of the read.
        const uint8_t byte = sendAt_ < toSend_.size() ? toSend_[sendAt_] : 0xFF;
        out_ = bit_ < 8 ? ((byte >> (7 - bit_)) & 1) != 0 : true;
        break;
    }
    case State::Address:
    case State::Receive:
        // Pulls the line low only in the acknowledge slot (bit_ 8), and only if byteReceived
        // decided to acknowledge.
        out_ = !(bit_ == 8 && ack_);
        break;
    default:
        out_ = true;
    }
}

// The first byte after a START holds the 7-bit address and the read flag. For example, 0xA1 gives
// address 0x50 and read, and 0xA0 gives 0x50 and write. Data bytes in Receive are always
// acknowledged.
void SmbusSlave::byteReceived()
{
    if (state_ != State::Address) {
        written_.push_back(current_);
        ack_ = true;
        return;
    }
    const uint32_t address = current_ >> 1;
    const bool read = (current_ & 1) != 0;
    ack_ = frames_.answers(address);
    if (!ack_) {
        next_ = State::Ignore;
    } else if (read) {
        toSend_ = frames_.read();
        sendAt_ = 0;
        next_ = State::Transmit;
    } else {
        next_ = State::Receive;
    }
}

// Data before clock: a data change while the clock is high is a START (falling) or STOP (rising).
void J3Pins::lines(bool clock, bool masterData)
{
    // The data change is handled before the clock change. That way a START or STOP is judged
    // against the clock level from before this call. Only a change in the sensed line counts, not
    // just the master's own drive.
    if (masterData != master_) {
        const bool before = sense();
        master_ = masterData;
        const bool after = sense();
        if (clock_ && before != after) {
            if (after) {
                smbus_.stop();
            } else {
                smbus_.start();
            }
            // Any START or STOP also resets the MDIO decoder, since both share these two lines.
            mdio_.abort();
        }
    }
    if (clock != clock_) {
        clock_ = clock;
        if (clock) {
            const bool line = sense();
            // While an SMBus transaction is under way, MDIO sees no rising edges, so SMBus traffic
            // cannot be read as MDIO bits. SMBus sees every edge.
            if (!smbus_.inTransaction()) {
                mdio_.rise(line);
            }
            smbus_.rise(line);
        } else {
            mdio_.fall();
            smbus_.fall();
        }
    }
}

}  // namespace ftdisim
