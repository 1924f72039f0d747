// The chip's storage and dispatch: MAC registers with units attached to ranges, configuration
// space and knobs.
#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

Chip::Chip()
{
    applyFactoryState(*this);
}

Unit* Chip::unitAt(uint32_t address) const
{
    // The newest attachment wins where ranges overlap, so a later unit can refine an earlier one.
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        if (address >= it->first && address <= it->last) {
            return it->unit.get();
        }
    }
    return nullptr;
}

void Chip::attach(uint32_t first, uint32_t last, std::shared_ptr<Unit> unit)
{
    if (unit == nullptr || first > last) {
        return;
    }
    units_.push_back({first, last, std::move(unit)});
}

uint32_t Chip::read32(uint32_t address)
{
    Unit* unit = unitAt(address);
    uint32_t value = unit != nullptr ? unit->read(*this, address) : peek(address);
    // Traced after the access: the value is known only now, and a unit's events come first.
    trace("rd %08X %08X", address, value);
    return value;
}

void Chip::write32(uint32_t address, uint32_t value)
{
    // Traced before the access, so that the events a unit decodes from it follow the write.
    trace("wr %08X %08X", address, value);
    Unit* unit = unitAt(address);
    if (unit != nullptr) {
        unit->write(*this, address, value);
    } else {
        poke(address, value);
    }
}

uint32_t Chip::peek(uint32_t address) const
{
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

void Chip::poke(uint32_t address, uint32_t value)
{
    // Only registers other than 0 are stored, so the state stays small and its text canonical.
    if (value == 0) {
        registers_.erase(address);
    } else {
        registers_[address] = value;
    }
}

static bool configOffsetValid(uint32_t offset)
{
    return offset % 4 == 0 && offset < ConfigSpaceSize;
}

uint32_t Chip::configRead(uint32_t offset)
{
    if (!configOffsetValid(offset)) {
        violation("cfg", "read at offset 0x%X (dword reads need a 4-aligned offset below 0x1000)",
                  offset);
        return 0xFFFFFFFF;
    }
    uint32_t value = configDword(config_, offset);
    trace("cfg.rd %03X %08X", offset, value);
    return value;
}

void Chip::configWrite(uint32_t offset, uint32_t mask, uint32_t value)
{
    if (!configOffsetValid(offset)) {
        violation("cfg", "write at offset 0x%X (dword writes need a 4-aligned offset below 0x1000)",
                  offset);
        return;
    }
    trace("cfg.wr %03X %08X %08X", offset, mask, value);
    uint32_t merged = (configDword(config_, offset) & ~mask) | (value & mask);
    for (uint32_t i = 0; i < 4; ++i) {
        config_[offset + i] = static_cast<uint8_t>(merged >> (8 * i));
    }
}

}  // namespace kvsim
