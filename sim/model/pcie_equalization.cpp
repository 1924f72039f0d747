// The PCIe core's equalization registers as the MAC sees them: 0x161A4 holds the 16 GT/s status
// flags (plain storage), 0x162BC selects a lane (bits 3:0) and a rate (bits 5:4: 0 for 8 GT/s, 1 for
// 16 GT/s), and 0x162D4 shows the link partner's equalization values for that selection. The values
// live in space "pcieeq" under the selection value: pcieeq.0x12 is lane 2 at 16 GT/s.
#include <memory>

#include "model_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

constexpr uint32_t Select = 0x162BC;
constexpr uint32_t Values = 0x162D4;
constexpr uint32_t SelectBits = 0x3F;
constexpr const char* ValueSpace = "pcieeq";

class EqualizationUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t /*address*/) override
    {
        return chip.spaceRead(ValueSpace, chip.peek(Select) & SelectBits);
    }

    void write(Chip& chip, uint32_t /*address*/, uint32_t value) override
    {
        chip.spaceWrite(ValueSpace, chip.peek(Select) & SelectBits, value);
    }
};

}  // namespace

void attachPcieEqualization(Chip& chip)
{
    chip.attach(Values, Values, std::make_shared<EqualizationUnit>());
}

}  // namespace kvsim
