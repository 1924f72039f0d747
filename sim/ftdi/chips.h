// The FTDI chips that the stand-in libusb presents, built from the knob "ftdi.chips", and the state
// of their channels: the two buffers, the bit mode, and what processes the bytes (the MPSSE over a
// J3 board's pins, or a Tessel board behind a byte pipe).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftdisim/boards.h"
#include "ftdisim/mpsse.h"

namespace ftdisim {

enum class Wiring { None, J3, Tessel };

class Channel : public MpsseEvents {
public:
    Channel(kvsim::Chip& chip, std::string tag, Wiring wiring, bool ft232h, size_t capacity);

    // Bytes from the host: as many as the input buffer takes (the rest must wait). Returns the count.
    size_t accept(const uint8_t* data, size_t length, int64_t now);
    // Runs whatever processes the input.
    void run(int64_t now);
    // Reply bytes readable at now, at most length of them.
    size_t take(uint8_t* data, size_t length, int64_t now);
    // When the next reply becomes readable (INT64_MAX when there is none, or while it is held back).
    int64_t nextReady() const;
    void purgeInput() { fifos_.input.clear(); }
    void purgeReplies()
    {
        fifos_.replies.clear();
        heldReads_ = 0;
    }
    void reset();   // purges both buffers
    void setBitMode(uint8_t mode);
    uint8_t bitMode() const { return mode_; }

    uint8_t latency = 16;
    bool claimed = false;
    const std::string& tag() const { return tag_; }
    uint64_t exchanges() const { return exchanges_; }

    void sendImmediate(uint64_t commandBytes, uint64_t replyBytes) override;
    void badCommand(uint8_t opcode) override;
    void highPins(uint8_t value, uint8_t direction) override;

private:
    kvsim::Chip& chip_;
    std::string tag_;
    Fifos fifos_;
    std::unique_ptr<PinBoard> pins_;
    std::unique_ptr<Mpsse> mpsse_;
    std::unique_ptr<TesselBoard> tessel_;
    uint8_t mode_ = 0;
    uint64_t exchanges_ = 0;
    // The reads that found the next reply byte held back (knob ftdi.read.hold) since a byte was last read.
    uint64_t heldReads_ = 0;
};

struct ChipInfo {
    bool ft232h = false;
    std::string serial;
    std::string description;
    std::vector<Wiring> wiring;   // one entry per channel
};

// "TYPE,SERIAL,DESCRIPTION,WIRING[,WIRING]" entries separated by ';' (TYPE FT232H or FT2232H; wiring
// j3, tessel or none per channel). Entries that do not parse are left out and named in *rejected.
std::vector<ChipInfo> parseChips(const std::string& text, std::vector<std::string>* rejected);

extern const char* const DefaultChips;

}  // namespace ftdisim
