// The MAC firmware's log window: the sequence word 0x13800 (bit 0 set while the firmware writes) and
// the 2044-byte ring 0x13804-0x13FFF, written by the firmware from a script of records, and the
// firmware heartbeat (0x13610 bits 31:16) that drops when the firmware restarts.
//
// The script (knob "fwlog.script": a file of records back to back, as the firmware writes them) is
// played one poll at a time: each read of 0x13610 writes the next "fwlog.rate" records (1) and
// counts the heartbeat up by one. The firmware keeps the ring parseable: a record that does not fit
// before the ring's end starts over at offset 0 after 0xFF filler, and an older record that a new
// one overwrites in part is erased whole with 0xFF. A restart ("fwlog.restart": script indices)
// refills the ring with 0xFF, starts writing at offset 0 and sets the heartbeat to 1.
//
// The ring lives in space "fwlog" by byte offset, stored inverted so that an erased ring (all 0xFF)
// costs nothing in the state; the firmware's own counters lie beside it from 0x1000.
//
// Events: "ev fwlog record I TR 0xTTTT at OFFSET (L bytes)", "ev fwlog restart before record I".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boot_internal.h"
#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr uint32_t SequenceWord = 0x13800;
constexpr uint32_t RingFirst = 0x13804;
constexpr uint32_t RingLast = 0x13FFF;
constexpr uint32_t RingBytes = 2044;
constexpr uint32_t HeartbeatWord = 0x13610;
constexpr std::string_view Space = "fwlog";
constexpr uint32_t NextIndex = 0x1000;      // the script record the firmware writes next
constexpr uint32_t WritePosition = 0x1004;  // where it goes in the ring
constexpr uint32_t OldCursor = 0x1008;      // the first byte of older records not yet overwritten
constexpr uint32_t RestartsDone = 0x100C;   // script index + 1 of the last restart carried out
constexpr uint32_t HeaderSize = 6;

struct Script {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;   // of each record
};

// The script file, read once per process.
const Script& loadScript(const std::string& path)
{
    static Script script;
    if (script.path == path) {
        return script;
    }
    script = Script{path, {}, {}};
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            script.bytes.insert(script.bytes.end(), chunk, chunk + n);
        }
        std::fclose(file);
    }
    for (size_t pos = 0; pos + HeaderSize <= script.bytes.size();) {
        const uint32_t length = static_cast<uint32_t>(script.bytes[pos] << 8 | script.bytes[pos + 1]);
        if (length < HeaderSize || length > RingBytes || pos + length > script.bytes.size()) {
            break;
        }
        script.offsets.push_back(static_cast<uint32_t>(pos));
        pos += length;
    }
    return script;
}

uint8_t ringByte(const Chip& chip, uint32_t offset)
{
    return static_cast<uint8_t>(~chip.spaceRead(Space, offset & ~3u) >> (8 * (offset & 3)));
}

void setRingByte(Chip& chip, uint32_t offset, uint8_t value)
{
    const uint32_t shift = 8 * (offset & 3);
    uint32_t word = ~chip.spaceRead(Space, offset & ~3u);
    word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
    chip.spaceWrite(Space, offset & ~3u, ~word);
}

void erase(Chip& chip, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        setRingByte(chip, i, 0xFF);
    }
}

bool inList(const std::string& list, uint32_t index)
{
    size_t pos = 0;
    while (pos < list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        uint64_t value = 0;
        if (parseNumber(std::string_view(list).substr(pos, comma - pos), &value) && value == index) {
            return true;
        }
        pos = comma + 1;
    }
    return false;
}

void setHeartbeat(Chip& chip, uint32_t value)
{
    chip.poke(HeartbeatWord, (chip.peek(HeartbeatWord) & 0xFFFF) | (value & 0xFFFF) << 16);
}

void bumpSequence(Chip& chip) { chip.poke(SequenceWord, (chip.peek(SequenceWord) + 2) & ~1u); }

void restart(Chip& chip, uint32_t index)
{
    erase(chip, 0, RingBytes);
    chip.spaceWrite(Space, WritePosition, 0);
    chip.spaceWrite(Space, OldCursor, 0);
    chip.spaceWrite(Space, RestartsDone, index + 1);
    setHeartbeat(chip, 1);
    bumpSequence(chip);
    chip.event("fwlog", "restart before record %u", index);
}

// Writes script record index into the ring, with the faults the knobs ask for.
void writeRecord(Chip& chip, const Script& script, uint32_t index)
{
    const uint8_t* record = script.bytes.data() + script.offsets[index];
    const uint32_t length = static_cast<uint32_t>(record[0] << 8 | record[1]);
    uint32_t pos = chip.spaceRead(Space, WritePosition);
    uint32_t cursor = chip.spaceRead(Space, OldCursor);
    if (pos + length > RingBytes) {
        erase(chip, pos, RingBytes);
        pos = 0;
        cursor = 0;
    }
    const uint32_t end = pos + length;
    while (cursor < end && cursor < RingBytes) {
        if (ringByte(chip, cursor) == 0xFF || cursor + HeaderSize > RingBytes) {
            ++cursor;
            continue;
        }
        const uint32_t old = static_cast<uint32_t>(ringByte(chip, cursor) << 8 | ringByte(chip, cursor + 1));
        cursor += old < HeaderSize ? HeaderSize : old;   // an empty record took its header
    }
    cursor = cursor > RingBytes ? RingBytes : cursor;
    erase(chip, end, cursor);
    for (uint32_t i = 0; i < length; ++i) {
        setRingByte(chip, pos + i, record[i]);
    }
    const uint64_t empty = chip.knobNumber("fwlog.empty", 0xFFFFFFFF);
    const uint64_t overrun = chip.knobNumber("fwlog.overrun", 0xFFFFFFFF);
    if (index == empty) {
        setRingByte(chip, pos, 0);
        setRingByte(chip, pos + 1, 0);
    } else if (index == overrun) {
        const uint32_t claimed = RingBytes - pos + 4;
        setRingByte(chip, pos, static_cast<uint8_t>(claimed >> 8));
        setRingByte(chip, pos + 1, static_cast<uint8_t>(claimed));
    }
    chip.spaceWrite(Space, WritePosition, end);
    chip.spaceWrite(Space, OldCursor, cursor);
    chip.spaceWrite(Space, NextIndex, index + 1);
    bumpSequence(chip);
    chip.event("fwlog", "record %u TR 0x%04X at %u (%u bytes)", index,
               static_cast<unsigned>(record[2] | record[3] << 8), pos, length);
}

// The firmware's next step: a restart when the script asks for one here, then the next record;
// false when the script has no record left.
bool step(Chip& chip, const Script& script)
{
    const uint32_t index = chip.spaceRead(Space, NextIndex);
    if (chip.spaceRead(Space, RestartsDone) <= index && inList(chip.knob("fwlog.restart"), index)) {
        restart(chip, index);
    }
    if (index >= script.offsets.size()) {
        return false;
    }
    writeRecord(chip, script, index);
    return true;
}

// A count knob: "forever", or the reads it still lasts; true while it lasts (and counts one down).
bool takeCount(Chip& chip, const char* name)
{
    const std::string value = chip.knob(name);
    if (value.empty()) {
        return false;
    }
    if (value == "forever") {
        return true;
    }
    const uint64_t left = chip.knobNumber(name, 0);
    chip.setKnob(name, left > 1 ? std::to_string(left - 1) : std::string());
    return left > 0;
}

class FwLogUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        const std::string path = chip.knob("fwlog.script");
        if (address == HeartbeatWord) {
            if (path.empty()) {
                return fwHeartbeatRead(chip);   // no log script: the firmware's own heartbeat
            }
            const Script& script = loadScript(path);
            setHeartbeat(chip, (chip.peek(HeartbeatWord) >> 16) + 1);
            for (uint64_t n = chip.knobNumber("fwlog.rate", 1); n > 0; --n) {
                step(chip, script);
            }
            return chip.peek(address);
        }
        if (address == SequenceWord) {
            if (takeCount(chip, "fwlog.odd")) {
                return chip.peek(address) | 1;
            }
            if (takeCount(chip, "fwlog.torn")) {
                // The firmware writes while the reader copies the ring.
                if (path.empty() || !step(chip, loadScript(path))) {
                    bumpSequence(chip);
                }
            }
            return chip.peek(address);
        }
        const uint32_t offset = address - RingFirst;
        return ~chip.spaceRead(Space, offset & ~3u);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address >= RingFirst) {
            chip.spaceWrite(Space, (address - RingFirst) & ~3u, ~value);
        } else {
            chip.poke(address, value);
        }
    }
};

}  // namespace

void attachFwLog(Chip& chip)
{
    auto unit = std::make_shared<FwLogUnit>();
    chip.attach(SequenceWord, RingLast, unit);
    chip.attach(HeartbeatWord, HeartbeatWord, unit);
}

}  // namespace kvsim
