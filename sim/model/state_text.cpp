// The chip's state as text, one item per line, so it can be read, diffed and edited by hand:
//
//   kvsim-state 1              the format and its version, always the first line
//   reg AAAAAAAA VVVVVVVV      a MAC register other than 0 (hex address, hex value)
//   cfg OOO VVVVVVVV           a configuration-space dword other than 0 (hex offset, hex value)
//   mem SPACE AAAAAAAA VVVVVVVV  a word other than 0 of a named memory space (hex address, hex value)
//   knob NAME VALUE            a knob; VALUE is the rest of the line, spaces included
//
// Empty lines and lines starting with '#' are ignored. Whatever the file does not list is 0 (or,
// for a knob, unset); the units are not part of the state, they keep theirs in registers, spaces
// and knobs.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

static constexpr std::string_view StateHeader = "kvsim-state";
static constexpr uint64_t StateVersion = 1;

std::string Chip::toText() const
{
    char line[64];
    std::snprintf(line, sizeof line, "%.*s %u\n", static_cast<int>(StateHeader.size()),
                  StateHeader.data(), static_cast<unsigned>(StateVersion));
    std::string text = line;
    for (const auto& [address, value] : registers_) {
        std::snprintf(line, sizeof line, "reg %08X %08X\n", address, value);
        text += line;
    }
    for (uint32_t offset = 0; offset < ConfigSpaceSize; offset += 4) {
        uint32_t value = configDword(config_, offset);
        if (value != 0) {
            std::snprintf(line, sizeof line, "cfg %03X %08X\n", offset, value);
            text += line;
        }
    }
    for (const auto& [name, words] : spaces_) {
        for (const auto& [address, value] : words) {
            std::snprintf(line, sizeof line, " %08X %08X\n", address, value);
            text += "mem " + name + line;
        }
    }
    for (const auto& [name, value] : knobs_) {
        text += "knob " + name + " " + value + "\n";
    }
    return text;
}

bool parseHexDigits(std::string_view text, size_t maxDigits, uint32_t* value)
{
    if (text.empty() || text.size() > maxDigits || maxDigits > 8) {
        return false;
    }
    uint32_t result = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        result = result << 4 | digit;
    }
    *value = result;
    return true;
}

namespace {

// Splits off the word before the next space; the rest follows that one space.
std::string_view nextWord(std::string_view* rest)
{
    size_t space = rest->find(' ');
    std::string_view word = rest->substr(0, space);
    rest->remove_prefix(space == std::string_view::npos ? rest->size() : space + 1);
    return word;
}

// Hex without prefix, 1 to 8 digits: the numbers toText writes.
bool parseHex32(std::string_view text, uint32_t* value)
{
    return parseHexDigits(text, 8, value);
}

// The text with anything unprintable as '?', for a message.
std::string printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    return out;
}

// Reads "KIND HEX HEX" (the kind already split off) into two numbers; false on anything else.
bool parsePair(std::string_view rest, uint32_t* first, uint32_t* second)
{
    std::string_view a = nextWord(&rest);
    std::string_view b = nextWord(&rest);
    return rest.empty() && parseHex32(a, first) && parseHex32(b, second);
}

}  // namespace

bool Chip::fromText(const std::string& text, std::string* error)
{
    std::map<uint32_t, uint32_t> registers;
    std::array<uint8_t, ConfigSpaceSize> config{};
    std::array<bool, ConfigSpaceSize / 4> configSeen{};
    std::map<std::string, std::string, std::less<>> knobs;
    std::map<std::string, Space, std::less<>> spaces;
    bool versionSeen = false;

    auto fail = [error](size_t lineNumber, const std::string& why) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        }
        return false;
    };

    std::string_view rest(text);
    size_t lineNumber = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        ++lineNumber;

        if (!versionSeen) {
            std::string_view words = line;
            std::string_view header = nextWord(&words);
            uint64_t version = 0;
            if (header != StateHeader || !parseNumber(words, &version)) {
                return fail(lineNumber, "expected \"kvsim-state 1\"");
            }
            if (version != StateVersion) {
                return fail(lineNumber, "unsupported state version " + std::string(words));
            }
            versionSeen = true;
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.find('\r') != std::string_view::npos) {
            return fail(lineNumber, "carriage return in line");
        }
        std::string_view words = line;
        std::string_view kind = nextWord(&words);
        if (kind == "reg") {
            uint32_t address = 0;
            uint32_t value = 0;
            if (!parsePair(words, &address, &value)) {
                return fail(lineNumber, "expected \"reg ADDRESS VALUE\" in hex");
            }
            if (registers.count(address) != 0) {
                return fail(lineNumber, "register listed twice");
            }
            registers[address] = value;
        } else if (kind == "cfg") {
            uint32_t offset = 0;
            uint32_t value = 0;
            if (!parsePair(words, &offset, &value)) {
                return fail(lineNumber, "expected \"cfg OFFSET VALUE\" in hex");
            }
            if (offset % 4 != 0 || offset >= ConfigSpaceSize) {
                return fail(lineNumber, "configuration offset not a dword below 0x1000");
            }
            if (configSeen[offset / 4]) {
                return fail(lineNumber, "configuration dword listed twice");
            }
            configSeen[offset / 4] = true;
            for (uint32_t i = 0; i < 4; ++i) {
                config[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            }
        } else if (kind == "mem") {
            std::string_view name = nextWord(&words);
            uint32_t address = 0;
            uint32_t value = 0;
            if (!isSpaceName(name) || !parsePair(words, &address, &value)) {
                return fail(lineNumber, "expected \"mem SPACE ADDRESS VALUE\", a space name and hex numbers");
            }
            Space& space = spaces[std::string(name)];
            if (space.count(address) != 0) {
                return fail(lineNumber, "memory word listed twice");
            }
            space[address] = value;
        } else if (kind == "knob") {
            std::string_view name = nextWord(&words);
            if (!isKnobName(name) || words.empty()) {
                return fail(lineNumber, "expected \"knob NAME VALUE\"");
            }
            if (knobs.find(name) != knobs.end()) {
                return fail(lineNumber, "knob listed twice");
            }
            knobs.emplace(std::string(name), std::string(words));
        } else {
            return fail(lineNumber, "unknown line kind \"" + printable(kind.substr(0, 32)) + "\"");
        }
    }
    if (!versionSeen) {
        return fail(lineNumber + 1, "expected \"kvsim-state 1\"");
    }

    // Registers and words of 0 are not stored (see poke and spaceWrite).
    for (auto it = registers.begin(); it != registers.end();) {
        it = it->second == 0 ? registers.erase(it) : std::next(it);
    }
    for (auto named = spaces.begin(); named != spaces.end();) {
        Space& words = named->second;
        for (auto it = words.begin(); it != words.end();) {
            it = it->second == 0 ? words.erase(it) : std::next(it);
        }
        named = words.empty() ? spaces.erase(named) : std::next(named);
    }
    registers_ = std::move(registers);
    spaces_ = std::move(spaces);
    config_ = config;
    knobs_ = std::move(knobs);
    return true;
}

bool Chip::applyJournal(std::string_view text, std::string* error)
{
    struct Change {
        std::string space;   // empty: a register
        uint32_t address;
        uint32_t value;
    };
    std::vector<Change> changes;
    size_t lineNumber = 0;
    // Whole lines only: a last line without its newline was cut short by a kill.
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        std::string_view words = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        const std::string_view kind = nextWord(&words);
        Change change = {};
        bool ok = false;
        if (kind == "reg") {
            ok = parsePair(words, &change.address, &change.value);
        } else if (kind == "mem") {
            const std::string_view name = nextWord(&words);
            change.space = name;
            ok = isSpaceName(name) && parsePair(words, &change.address, &change.value);
        }
        if (!ok) {
            if (error != nullptr) {
                *error = "line " + std::to_string(lineNumber) +
                         ": expected \"reg ADDRESS VALUE\" or \"mem SPACE ADDRESS VALUE\" in hex";
            }
            return false;
        }
        changes.push_back(change);
    }
    for (const Change& change : changes) {
        if (change.space.empty()) {
            poke(change.address, change.value);
        } else {
            spaceWrite(change.space, change.address, change.value);
        }
    }
    return true;
}

}  // namespace kvsim
