// Named memory spaces: sparse 32-bit words off the MAC bus, kept with the state like registers.
#include "kvsim/model.h"

namespace kvsim {

bool isSpaceName(std::string_view name)
{
    constexpr size_t MaxLength = 32;
    if (name.empty() || name.size() > MaxLength) {
        return false;
    }
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

uint32_t Chip::spaceRead(std::string_view space, uint32_t address) const
{
    auto named = spaces_.find(space);
    if (named == spaces_.end()) {
        return 0;
    }
    auto word = named->second.find(address);
    return word == named->second.end() ? 0 : word->second;
}

void Chip::spaceWrite(std::string_view space, uint32_t address, uint32_t value)
{
    if (!isSpaceName(space)) {
        return;
    }
    // As with registers, only words other than 0 are stored, and a space without any is dropped,
    // so the state text stays canonical.
    auto named = spaces_.find(space);
    if (value == 0) {
        if (named != spaces_.end()) {
            named->second.erase(address);
            if (named->second.empty()) {
                spaces_.erase(named);
            }
        }
        return;
    }
    if (named == spaces_.end()) {
        named = spaces_.emplace(std::string(space), Space{}).first;
    }
    named->second[address] = value;
}

}  // namespace kvsim
