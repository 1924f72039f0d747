// The stand-in's FTDI chips and their channels.
#include "chips.h"

#include <algorithm>
#include <sstream>

#include <kvsim/model.h>

namespace ftdisim {

const char* const DefaultChips = "FT232H,FT01,J3U I2C MDIO,j3;FT2232H,TS01,Tessel,none,tessel";

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

bool parseWiring(const std::string& word, Wiring* wiring)
{
    if (word == "j3") {
        *wiring = Wiring::J3;
    } else if (word == "tessel") {
        *wiring = Wiring::Tessel;
    } else if (word == "none") {
        *wiring = Wiring::None;
    } else {
        return false;
    }
    return true;
}

// The serial and description strings the chip's descriptors carry (D2XX adds a channel letter).
constexpr size_t MaxSerial = 14;
constexpr size_t MaxDescription = 61;

}  // namespace

std::vector<ChipInfo> parseChips(const std::string& text, std::vector<std::string>* rejected)
{
    std::vector<ChipInfo> chips;
    for (const std::string& entry : split(text, ';')) {
        const std::vector<std::string> fields = split(entry, ',');
        ChipInfo info;
        bool ok = fields.size() >= 4 && (fields[0] == "FT232H" || fields[0] == "FT2232H");
        if (ok) {
            info.ft232h = fields[0] == "FT232H";
            info.serial = fields[1];
            info.description = fields[2];
            const size_t channels = info.ft232h ? 1 : 2;
            ok = fields.size() <= 3 + channels && !info.serial.empty() && info.serial.size() <= MaxSerial &&
                 info.description.size() <= MaxDescription;
            for (size_t i = 0; ok && i < channels; ++i) {
                Wiring wiring = Wiring::None;
                ok = 3 + i >= fields.size() || parseWiring(fields[3 + i], &wiring);
                info.wiring.push_back(wiring);
            }
        }
        if (ok) {
            chips.push_back(info);
        } else if (rejected != nullptr) {
            rejected->push_back(entry);
        }
    }
    return chips;
}

Channel::Channel(kvsim::Chip& chip, std::string tag, Wiring wiring, bool ft232h, size_t capacity)
    : chip_(chip), tag_(std::move(tag))
{
    fifos_.capacity = capacity;
    if (wiring == Wiring::J3) {
        pins_ = std::make_unique<J3Pins>(chip, tag_);
    } else {
        pins_ = std::make_unique<NoPins>();
    }
    mpsse_ = std::make_unique<Mpsse>(*pins_, this, ft232h);
    if (wiring == Wiring::Tessel) {
        tessel_ = std::make_unique<TesselBoard>(chip, tag_);
    }
}

void Channel::sendImmediate(uint64_t commandBytes, uint64_t replyBytes)
{
    ++exchanges_;
    chip_.event("ftdi", "%s send immediate after %llu command bytes, %llu reply bytes", tag_.c_str(),
                static_cast<unsigned long long>(commandBytes), static_cast<unsigned long long>(replyBytes));
}

void Channel::badCommand(uint8_t opcode)
{
    chip_.event("ftdi", "%s bad command 0x%02X", tag_.c_str(), opcode);
}

void Channel::highPins(uint8_t value, uint8_t direction)
{
    chip_.event("ftdi", "%s high pins 0x%02X direction 0x%02X", tag_.c_str(), value, direction);
}

void Channel::reset()
{
    fifos_.input.clear();
    purgeReplies();
}

void Channel::setBitMode(uint8_t mode)
{
    mode_ = mode;
    mpsse_->reset();
    chip_.event("ftdi", "%s bit mode 0x%02X", tag_.c_str(), mode);
}

size_t Channel::accept(const uint8_t* data, size_t length, int64_t now)
{
    const size_t room = fifos_.capacity - std::min(fifos_.capacity, fifos_.input.size());
    const size_t n = std::min(room, length);
    fifos_.input.insert(fifos_.input.end(), data, data + n);
    run(now);
    return n;
}

void Channel::run(int64_t now)
{
    if (mode_ == 0x02) {
        mpsse_->run(fifos_, now);
    } else if (tessel_ != nullptr) {
        tessel_->run(fifos_, now);
    } else {
        fifos_.input.clear();   // a UART with nothing on its pins
    }
}

size_t Channel::take(uint8_t* data, size_t length, int64_t now)
{
    size_t n = 0;
    uint64_t drop = chip_.knobNumber("ftdi.reply.drop", 0);
    const uint64_t shortRead = chip_.knobNumber("ftdi.read.short", 0);
    if (shortRead != 0) {
        length = std::min<size_t>(length, shortRead);
    }
    const bool stalled = chip_.knobNumber("ftdi.read.stall", 0) == 1;
    // "ftdi.read.hold" = K: each reply byte comes only at the read after K reads that found it due and
    // held it back, one byte a read: a slow reply counted in reads, whatever the time they take.
    const uint64_t hold = chip_.knobNumber("ftdi.read.hold", 0);
    if (hold != 0 && !stalled && !fifos_.replies.empty() && fifos_.replies.front().readyAt <= now) {
        if (heldReads_ < hold) {
            ++heldReads_;
            return 0;
        }
        length = std::min<size_t>(length, 1);
    }
    while (!stalled && n < length && !fifos_.replies.empty() && fifos_.replies.front().readyAt <= now) {
        const uint8_t byte = fifos_.replies.front().byte;
        fifos_.replies.pop_front();
        heldReads_ = 0;
        if (drop > 0) {
            --drop;
            chip_.setKnob("ftdi.reply.drop", drop > 0 ? std::to_string(drop) : "");
            chip_.event("ftdi", "%s reply byte 0x%02X dropped", tag_.c_str(), byte);
            continue;
        }
        data[n++] = byte;
    }
    if (n > 0) {
        run(now);   // reply space freed: a paused command may go on
    }
    return n;
}

int64_t Channel::nextReady() const
{
    // A byte held back is not ready: the read that finds it so ends on the latency timer, as an empty
    // read of a chip does.
    if (fifos_.replies.empty() || heldReads_ < chip_.knobNumber("ftdi.read.hold", 0)) {
        return INT64_MAX;
    }
    return fifos_.replies.front().readyAt;
}

}  // namespace ftdisim
