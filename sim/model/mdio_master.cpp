// The MAC's MDIO master, MAC registers 0x280-0x290, driving clause-45 frames to the PHY:
//   0x280 control: kept as written (bits 16, 14:0)
//   0x284 command: bit 31 busy (read only); writing bit 15 starts a frame of the operation in bits
//         13:12 (3 address, 1 read, 2 write) for PHY address bits 9:5 and MMD bits 4:0
//   0x288 write data, 0x28C register address (bits 15:0), 0x290 read data (bits 15:0, read only)
// A frame is done at once: an address frame sets the register the PHY's MMD points at (kept in
// space "mdioaddr" by PHY address << 5 | MMD), a read frame puts that register into 0x290 (0xFFFF
// where no PHY answers), a write frame stores 0x288 into it. The busy bit then shows for as many
// reads of 0x284 as knob "mdio.busy" says (K, or "forever"); the count left is word 0x284 of
// space "busy".
//
// Knob "mdio.stuck" = "address", "read" or "write": a frame of that operation never ends (busy stays
// set for good) and has no effect. Either knob may end in "@MM.RRRR" (hex MMD and register) to hit
// only the frames of that register, such as "mdio.busy=10000@3.E820".
//
// Events: "ev mdio address 1E.C47C @0", "ev mdio read 1E.C47F @0 = 0001" (", no PHY" where nothing
// answers), "ev mdio write 1E.C47D @0 = 1234", "ev mdio read 01.0008 @0 stuck".
// Violations: a command while busy (dropped); a command while MDIO semaphore 0 is free, or while
// control bits 14:2 and 0 are not the transaction set-up the library writes, 0x20D (enabled, bits
// 4:2 = 3, bits 13:5 = 16); a command without an operation; 0x288 or 0x28C written while busy;
// 0x290 read while busy.
#include <memory>
#include <string>
#include <string_view>

#include "kvsim/phy.h"
#include "model_internal.h"
#include "phy_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t Control = 0x280;
constexpr uint32_t Command = 0x284;
constexpr uint32_t WriteData = 0x288;
constexpr uint32_t RegisterAddress = 0x28C;
constexpr uint32_t ReadData = 0x290;

constexpr uint32_t ControlBits = 0x17FFF;
constexpr uint32_t CommandBits = 0x73FF;   // kept of a command; the start bit 15 clears itself
constexpr uint32_t StartBit = 0x8000;
constexpr uint32_t BusyBit = 0x80000000;
constexpr uint32_t TransactionMask = 0x7FFD;
constexpr uint32_t TransactionControl = 0x20D;
constexpr uint32_t MdioSemaphore = 0;

constexpr std::string_view BusySpace = "busy";
constexpr std::string_view AddressSpace = "mdioaddr";
constexpr uint32_t BusyForever = 0xFFFFFFFF;

enum Operation : uint32_t { NoOperation = 0, ReadFrame = 1, WriteFrame = 2, AddressFrame = 3 };

const char* operationName(uint32_t operation)
{
    switch (operation) {
    case AddressFrame:
        return "address";
    case ReadFrame:
        return "read";
    case WriteFrame:
        return "write";
    default:
        return "none";
    }
}

bool parseHex(std::string_view text, uint32_t max, uint32_t* value)
{
    return parseHexDigits(text, 4, value) && *value <= max;
}

// A fault knob's value: what it sets, and whether it hits this frame. "WHAT" hits every frame,
// "WHAT@MM.RRRR" only those of that register; a filter that does not parse hits none.
bool faultHits(std::string_view knob, uint32_t mmd, uint32_t reg, std::string* what)
{
    const size_t at = knob.find('@');
    *what = std::string(knob.substr(0, at));
    if (at == std::string_view::npos) {
        return true;
    }
    const std::string_view filter = knob.substr(at + 1);
    const size_t dot = filter.find('.');
    uint32_t filterMmd = 0;
    uint32_t filterReg = 0;
    return dot != std::string_view::npos && parseHex(filter.substr(0, dot), 0x1F, &filterMmd) &&
           parseHex(filter.substr(dot + 1), 0xFFFF, &filterReg) && filterMmd == mmd && filterReg == reg;
}

class MdioMasterUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (address == Command) {
            const uint32_t left = chip.spaceRead(BusySpace, Command);
            if (left == 0) {
                return chip.peek(Command);
            }
            if (left != BusyForever) {
                chip.spaceWrite(BusySpace, Command, left - 1);
            }
            return chip.peek(Command) | BusyBit;
        }
        if (address == ReadData && busy(chip)) {
            chip.violation("mdio", "read-data register read while busy");
        }
        return chip.peek(address);
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        switch (address) {
        case Control:
            chip.poke(Control, value & ControlBits);
            return;
        case WriteData:
        case RegisterAddress:
            if (busy(chip)) {
                chip.violation("mdio", "register 0x%03X written while busy", address);
            }
            chip.poke(address, value & 0xFFFFu);
            return;
        case Command:
            command(chip, value);
            return;
        case ReadData:
            return;   // read only
        default:
            chip.poke(address, value);
            return;
        }
    }

private:
    static bool busy(const Chip& chip) { return chip.spaceRead(BusySpace, Command) != 0; }

    static void command(Chip& chip, uint32_t value)
    {
        if ((value & StartBit) == 0) {
            chip.poke(Command, value & CommandBits);
            return;
        }
        if (busy(chip)) {
            chip.violation("mdio", "command 0x%08X written while busy", value);
            return;
        }
        chip.poke(Command, value & CommandBits);
        if (!semaphoreHeld(chip, MdioSemaphore)) {
            chip.violation("mdio", "command 0x%08X while MDIO semaphore 0 is free", value);
        }
        const uint32_t control = chip.peek(Control);
        if ((control & TransactionMask) != TransactionControl) {
            chip.violation("mdio", "command 0x%08X while control is 0x%08X, not set up for a transaction (0x20D)",
                           value, control);
        }
        const uint32_t operation = (value >> 12) & 3u;
        const uint32_t phyAddress = (value >> 5) & 0x1Fu;
        const uint32_t mmd = value & 0x1Fu;
        if (operation == NoOperation) {
            chip.violation("mdio", "command 0x%08X has no operation (bits 13:12)", value);
            return;
        }
        const uint32_t key = phyAddress << 5 | mmd;
        const uint32_t reg = operation == AddressFrame ? chip.peek(RegisterAddress) & 0xFFFFu
                                                       : chip.spaceRead(AddressSpace, key);
        const std::string name = phyRegisterName(mmd, reg);
        const char* what = operationName(operation);

        std::string fault;
        if (faultHits(chip.knob("mdio.stuck"), mmd, reg, &fault) && fault == what) {
            chip.event("mdio", "%s %s @%u stuck", what, name.c_str(), phyAddress);
            chip.spaceWrite(BusySpace, Command, BusyForever);
            return;
        }
        const char* absent = phyAnswers(chip, phyAddress) ? "" : ", no PHY";
        if (operation == AddressFrame) {
            chip.spaceWrite(AddressSpace, key, reg);
            chip.event("mdio", "address %s @%u", name.c_str(), phyAddress);
        } else if (operation == ReadFrame) {
            const uint16_t data = phyRead(chip, phyAddress, mmd, reg);
            chip.poke(ReadData, data);
            chip.event("mdio", "read %s @%u = %04X%s", name.c_str(), phyAddress, data, absent);
        } else {
            // The frame first, then what the PHY makes of it.
            const uint16_t data = static_cast<uint16_t>(chip.peek(WriteData));
            chip.event("mdio", "write %s @%u = %04X%s", name.c_str(), phyAddress, data, absent);
            phyWrite(chip, phyAddress, mmd, reg, data);
        }
        chip.spaceWrite(BusySpace, Command, busyReads(chip, mmd, reg));
    }

    static uint32_t busyReads(const Chip& chip, uint32_t mmd, uint32_t reg)
    {
        std::string count;
        if (!faultHits(chip.knob("mdio.busy"), mmd, reg, &count)) {
            return 0;
        }
        if (count == "forever") {
            return BusyForever;
        }
        uint64_t reads = 0;
        if (!parseNumber(count, &reads)) {
            return 0;
        }
        return reads >= BusyForever ? BusyForever : static_cast<uint32_t>(reads);
    }
};

}  // namespace

void attachMdioMaster(Chip& chip)
{
    chip.attach(Control, ReadData, std::make_shared<MdioMasterUnit>());
}

}  // namespace kvsim
