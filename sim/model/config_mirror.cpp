// The configuration header as the MAC sees it: the controller shows its PCI configuration space at
// MAC 0x16000 + offset, which is how a host without configuration cycles (an FTDI or Beaglebone
// board) reads the ids and the capability list. Only the 256-byte header is mirrored here; the
// PCIe core registers above it (the equalization flags at 0x161A4, the selection at 0x162BC and the
// values at 0x162D4) keep their own storage and units.
//
// A bus access reaches the configuration space itself, so the trace shows "cfg.rd" or "cfg.wr"
// beside the "rd" or "wr" of the bus.
#include <memory>

#include "config_mirror.h"
#include "model_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t MirrorBase = 0x16000;
constexpr uint32_t MirrorSize = 0x100;

uint32_t offsetOf(uint32_t address) { return (address - MirrorBase) & ~3u; }

class ConfigMirrorUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.configRead(offsetOf(address)); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        chip.configWrite(offsetOf(address), 0xFFFFFFFF, value);
    }
};

}  // namespace

void attachConfigMirror(Chip& chip)
{
    chip.attach(MirrorBase, MirrorBase + MirrorSize - 1, std::make_shared<ConfigMirrorUnit>());
}

}  // namespace kvsim
