// The firmware memory mailbox, MAC registers 0x200-0x20C, over the firmware's memory (space
// "fwmem", dwords by byte address):
//   0x200 control: bit 15 execute (clears itself, so it always reads 0), bit 14 direction (1 write,
//         0 read); bits 12, 11 and 0 are kept, bits 10:8 are read only
//   0x208 dword address in bits 31:2 (bits 1:0 read 0)
//   0x20C data: the dword to write, or the dword read
// Writing execute does one dword operation at once and then advances the address by one dword;
// the advance is how the host sees it done. Knob "mailbox.stuck" = 1: the mailbox hangs, an
// execute does nothing and the address never advances.
// Events: "ev mailbox read 00000100 = 11223344", "ev mailbox write ...", "ev mailbox read 00000100
// stuck". The mailbox has no protocol to break: the host may use it at any time.
#include <memory>

#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t Control = 0x200;
constexpr uint32_t Address = 0x208;
constexpr uint32_t Data = 0x20C;
constexpr uint32_t ExecuteBit = 0x8000;
constexpr uint32_t WriteBit = 0x4000;
constexpr uint32_t ControlBits = 0x5801;
constexpr uint32_t ReadOnlyControlBits = 0x0700;
constexpr const char* MemorySpace = "fwmem";

class MailboxUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address == Address) {
            chip.poke(Address, value & ~3u);
            return;
        }
        if (address != Control) {
            chip.poke(address, value);
            return;
        }
        chip.poke(Control, (value & ControlBits) | (chip.peek(Control) & ReadOnlyControlBits));
        if ((value & ExecuteBit) != 0) {
            execute(chip, (value & WriteBit) != 0);
        }
    }

private:
    static void execute(Chip& chip, bool write)
    {
        const uint32_t dwordAddress = chip.peek(Address) & ~3u;
        const char* what = write ? "write" : "read";
        if (chip.knobNumber("mailbox.stuck", 0) == 1) {
            chip.event("mailbox", "%s %08X stuck", what, dwordAddress);
            return;
        }
        if (write) {
            chip.spaceWrite(MemorySpace, dwordAddress, chip.peek(Data));
        } else {
            chip.poke(Data, chip.spaceRead(MemorySpace, dwordAddress));
        }
        chip.event("mailbox", "%s %08X = %08X", what, dwordAddress, chip.peek(Data));
        chip.poke(Address, dwordAddress + 4);
    }
};

}  // namespace

void attachFwMailbox(Chip& chip)
{
    chip.attach(Control, Data, std::make_shared<MailboxUnit>());
}

}  // namespace kvsim
