// Knobs: named settings and faults kept with the state, and the number syntax they share with kvsim.
#include "kvsim/model.h"

namespace kvsim {

bool parseNumber(std::string_view text, uint64_t* value)
{
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        if (result > (UINT64_MAX - digit) / base) {
            return false;   // does not fit in 64 bits
        }
        result = result * base + digit;
    }
    *value = result;
    return true;
}

bool isKnobName(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // Printable, and neither the space that ends the name in the state file nor the '=' that
        // ends it on kvsim's command line.
        if (c <= ' ' || c > '~' || c == '=') {
            return false;
        }
    }
    return true;
}

std::string Chip::knob(std::string_view name, std::string_view fallback) const
{
    auto it = knobs_.find(name);
    return std::string(it == knobs_.end() ? fallback : std::string_view(it->second));
}

bool Chip::hasKnob(std::string_view name) const
{
    return knobs_.find(name) != knobs_.end();
}

uint64_t Chip::knobNumber(std::string_view name, uint64_t fallback) const
{
    auto it = knobs_.find(name);
    uint64_t value = 0;
    if (it == knobs_.end() || !parseNumber(it->second, &value)) {
        return fallback;
    }
    return value;
}

void Chip::setKnob(std::string_view name, std::string_view value)
{
    if (!isKnobName(name)) {
        return;
    }
    std::string clean;
    clean.reserve(value.size());
    for (char c : value) {
        if (c != '\n' && c != '\r') {
            clean.push_back(c);
        }
    }
    if (clean.empty()) {
        auto it = knobs_.find(name);
        if (it != knobs_.end()) {
            knobs_.erase(it);
        }
    } else {
        knobs_.insert_or_assign(std::string(name), std::move(clean));
    }
}

}  // namespace kvsim
