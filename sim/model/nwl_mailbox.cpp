// The NWL register mailbox, MAC registers 0x1100-0x1108, over the NWL registers (space "nwl", by NWL
// address):
//   0x1100 NWL address in bits 12:0; written with bit 16 set: a write cycle of 0x1104 to it, without:
//          a read cycle into 0x1108
//   0x1104 write data, 0x1108 read data
// A cycle is done at once. Reads are plain storage, so the PHI status values these registers show at
// the factory stay. Knob "nwl.stuck" = 1: the mailbox ignores writes of 0x1100, so the address it
// shows never changes. Events: "ev nwl read 0x0123 = VVVVVVVV", "ev nwl write 0x0123 = VVVVVVVV",
// "ev nwl address 0x0123 ignored".
#include <memory>

#include "model_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t AddressRegister = 0x1100;
constexpr uint32_t WriteData = 0x1104;
constexpr uint32_t ReadData = 0x1108;
constexpr uint32_t WriteCycle = 0x10000;
constexpr uint32_t AddressBits = 0x1FFF;
constexpr const char* Space = "nwl";

class NwlUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address != AddressRegister) {
            chip.poke(address, value);
            return;
        }
        const uint32_t nwl = value & AddressBits;
        if (chip.knobNumber("nwl.stuck", 0) == 1) {
            chip.event("nwl", "address 0x%04X ignored", nwl);
            return;
        }
        chip.poke(address, value & ~WriteCycle);
        if ((value & WriteCycle) != 0) {
            chip.spaceWrite(Space, nwl, chip.peek(WriteData));
            chip.event("nwl", "write 0x%04X = %08X", nwl, chip.peek(WriteData));
        } else {
            chip.poke(ReadData, chip.spaceRead(Space, nwl));
            chip.event("nwl", "read 0x%04X = %08X", nwl, chip.peek(ReadData));
        }
    }
};

}  // namespace

void attachNwlMailbox(Chip& chip)
{
    chip.attach(AddressRegister, ReadData, std::make_shared<NwlUnit>());
}

}  // namespace kvsim
