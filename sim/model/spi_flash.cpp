// The SPI flash behind the MAC's flash interface (`flash`):
//   0x100 command: bits 7:0 opcode, bit 8 interface busy (read only), bit 10 continue (keep the chip
//         selected after this transaction), bit 12 accumulate a CRC-16 of programmed data in 0x104,
//         bit 14 write (data goes from 0x10C to the flash), bit 15 start (clears when done)
//   0x104 that CRC (read only); 0x108 address (24 bits); 0x10C data, first byte on the wire in bits 7:0
//   0x530 format: bits 1:0 address bytes, 6:4 dummy bytes, 10:8 data bytes (plain storage)
//   0x53C bit 4 resets the interface: ends a held transfer and a busy interface that is not stuck
// A transaction is done at once. Without a held transfer it sends the opcode and the address; with one
// (the last transaction had continue set) it only moves data, onward from where the transfer stopped.
// The chip ("flash.chip") erases to 0xFF and programs by clearing bits (AND), wrapping within its page;
// program, erase and status writes need the write-enable latch (0x06; 0x50 only enables a status
// write) except on AT45 parts, are refused while the status protection bits 4:2 are set, and keep the
// chip busy for a few status reads. Reads wrap at the chip's size. State lives in the space "spiflash"
// (words below), the array in the mapped file of flash_array.cpp.
#include <memory>
#include <string>

#include "flash_unit.h"

namespace kvsim {

namespace {

constexpr uint32_t Command = 0x100;
constexpr uint32_t CrcRegister = 0x104;
constexpr uint32_t AddressRegister = 0x108;
constexpr uint32_t Data = 0x10C;
constexpr uint32_t Format = 0x530;
constexpr uint32_t Reset = 0x53C;
constexpr uint32_t BusyBit = 0x100;
constexpr uint32_t ContinueBit = 0x400;
constexpr uint32_t CrcBit = 0x1000;
constexpr uint32_t WriteBit = 0x4000;
constexpr uint32_t StartBit = 0x8000;
constexpr uint32_t Forever = 0xFFFFFFFF;

constexpr const char* Space = "spiflash";
enum Word : uint32_t {
    Status = 0,        // status register: bit 1 write-enable latch, bits 4:2 protection
    BusyReads = 1,     // status reads the chip still shows busy (Forever: never ready)
    StatusEnable = 2,  // 1 after 0x50: the next status write is allowed
    HeldOpcode = 4,    // while a transfer is held open (continue): 0x100 | its opcode; else 0
    HeldAddress = 5,   // where the held transfer goes on
    DataflashPages = 6,   // AT45: 1 while the pages are 264/528 bytes (0x3D 2A 80 A6 makes them binary)
    InterfaceBusy = 7, // reads of 0x100 that still show the interface busy
    HeldStart = 8,
    HeldBytes = 9,     // bytes programmed by a held program (a read counts from HeldStart)
    HeldFlags = 10,    // bit 0 the command may change the array, bit 1 a page failed
};
constexpr uint32_t ProtectionBits = 0x1C;
constexpr uint32_t WelBit = 0x02;

uint32_t word(const Chip& chip, Word w)
{
    return chip.spaceRead(Space, w);
}

void setWord(Chip& chip, Word w, uint32_t value)
{
    chip.spaceWrite(Space, w, value);
}

// "forever", or a count (fallback when the knob is not set).
uint32_t countKnob(const Chip& chip, std::string_view name, uint32_t fallback)
{
    if (!chip.hasKnob(name)) {
        return fallback;
    }
    if (chip.knob(name) == "forever") {
        return Forever;
    }
    return static_cast<uint32_t>(chip.knobNumber(name, fallback));
}

uint16_t crcUpdate(uint16_t crc, uint8_t byte)
{
    crc = static_cast<uint16_t>(crc ^ byte << 8);
    for (int i = 0; i < 8; ++i) {
        crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The chip the knob names, looked up again only when the knob's text changes (a streamed read is
// half a million transactions).
const FlashChip* chipOf(const Chip& chip)
{
    static std::string name = "\n";
    static const FlashChip* part = nullptr;
    const auto& knobs = chip.knobs();
    const auto it = knobs.find("flash.chip");
    const std::string_view now = it != knobs.end() ? std::string_view(it->second) : std::string_view("W25Q32");
    if (now != name) {
        name = now;
        part = flashChipNamed(now);
    }
    return part;
}

// "flash.busy" = forever: the chip is busy now and never becomes ready.
bool busyNow(const Chip& chip)
{
    return countKnob(chip, "flash.busy", 0) == Forever;
}

class FlashUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override
    {
        if (address != Command) {
            return chip.peek(address);
        }
        uint32_t value = chip.peek(Command) & ~BusyBit;
        const uint32_t busy = word(chip, InterfaceBusy);
        if (busy != 0) {
            value |= BusyBit;
            if (busy != Forever) {
                setWord(chip, InterfaceBusy, busy - 1);
            }
        }
        return value;
    }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        switch (address) {
        case Command:
            command(chip, value);
            break;
        case CrcRegister:
            break;
        case AddressRegister:
            chip.poke(address, value & 0xFFFFFF);
            break;
        case Reset:
            chip.poke(address, value);
            if ((value & 0x10) != 0) {
                if (word(chip, InterfaceBusy) != Forever) {
                    setWord(chip, InterfaceBusy, 0);
                }
                setWord(chip, HeldOpcode, 0);
                chip.event("flash", "interface reset");
            }
            break;
        default:
            chip.poke(address, value);
        }
    }

private:
    struct Transfer {
        const FlashChip* part;
        uint32_t opcode;
        uint32_t address;
        uint32_t dataBytes;
        bool write;
    };

    static void command(Chip& chip, uint32_t value)
    {
        const uint32_t old = chip.peek(Command);
        if ((value & CrcBit) != 0 && (old & CrcBit) == 0) {
            chip.poke(CrcRegister, 0);
        }
        // The CRC switch stays on through the transactions (start or write set) that follow it.
        if ((value & (StartBit | WriteBit)) != 0) {
            value |= old & CrcBit;
        }
        chip.poke(Command, value & ~(BusyBit | StartBit));
        if ((value & StartBit) == 0) {
            return;
        }
        if (word(chip, InterfaceBusy) != 0) {
            chip.violation("flash", "command 0x%04X started while the interface is busy", value & 0xFFFF);
            return;
        }
        const FlashChip* part = chipOf(chip);
        if (part == nullptr) {
            chip.violation("flash", "flash.chip '%s' names no chip", chip.knob("flash.chip").c_str());
            return;
        }
        transaction(chip, part, value);
        if (const uint32_t busy = countKnob(chip, "flash.interface.busy", 0); busy != 0) {
            setWord(chip, InterfaceBusy, busy);
        }
    }

    static void transaction(Chip& chip, const FlashChip* part, uint32_t value)
    {
        const uint32_t format = chip.peek(Format);
        const uint32_t addressBytes = format & 3;
        uint32_t dataBytes = format >> 8 & 7;
        dataBytes = dataBytes > 4 ? 4 : dataBytes;
        const bool keep = (value & ContinueBit) != 0;
        Transfer t{part, 0, 0, dataBytes, (value & WriteBit) != 0};
        const uint32_t held = word(chip, HeldOpcode);
        if (held != 0) {
            t.opcode = held & 0xFF;
            t.address = word(chip, HeldAddress);
        } else {
            t.opcode = value & 0xFF;
            t.address = addressBytes == 0 ? 0 : chip.peek(AddressRegister) & (0xFFFFFFu >> (8 * (3 - addressBytes)));
            if (!begin(chip, t)) {
                if (part->style == FlashStyle::Absent) {
                    chip.poke(Data, 0xFFFFFFFF);   // nothing drives the data line
                }
                return;
            }
            setWord(chip, HeldStart, t.address);
            setWord(chip, HeldBytes, 0);
        }
        data(chip, t);
        if (t.opcode == 0x02) {
            setWord(chip, HeldBytes, word(chip, HeldBytes) + t.dataBytes);
        }
        if (keep) {
            if (held == 0) {
                setWord(chip, HeldOpcode, 0x100 | t.opcode);
            }
            setWord(chip, HeldAddress, t.address);
        } else {
            if (held != 0) {
                setWord(chip, HeldOpcode, 0);
            }
            end(chip, t);
        }
    }

    static bool isStatusRead(const FlashChip* part, uint32_t opcode)
    {
        return part->style == FlashStyle::At45 ? opcode == 0xD7 : opcode == 0x05 || opcode == 0x70;
    }

    static bool needsEnable(const FlashChip* part)
    {
        return part->style != FlashStyle::At45;
    }

    // The unit an opcode erases at this address: {start, bytes}; bytes 0 when the opcode erases nothing.
    static void eraseUnit(const FlashChip* part, uint32_t opcode, uint32_t address, uint32_t* start, uint32_t* bytes)
    {
        *bytes = 0;
        for (const FlashEraseUnit& unit : part->erase) {
            if (unit.opcode != opcode || opcode == 0) {
                continue;
            }
            uint32_t size = unit.bytes;
            if (part->style == FlashStyle::At45 && opcode == 0xC7) {
                if (address != 0x94809A) {
                    return;   // an AT45 erases the chip only after the bytes 94 80 9A
                }
            } else if (part->style == FlashStyle::At45 && opcode == 0x7C && address % part->size < size) {
                // Sector 0 is two: its first 8 pages, and the rest.
                const uint32_t small = 8 * part->pageSize;
                *start = address % part->size < small ? 0 : small;
                *bytes = address % part->size < small ? small : size - small;
                return;
            }
            if (size == 0) {
                *start = 0;
                *bytes = part->size;
            } else {
                *start = address % part->size / size * size;
                *bytes = size;
            }
            return;
        }
    }

    // The opcode and address phase: what the command does before any data moves. False: nothing more
    // happens in this transaction.
    static bool begin(Chip& chip, Transfer& t)
    {
        const FlashChip* part = t.part;
        if (part->style == FlashStyle::Absent) {
            return false;
        }
        const uint32_t busy = busyNow(chip) ? Forever : word(chip, BusyReads);
        if (isStatusRead(part, t.opcode)) {
            if (busy != 0 && busy != Forever) {
                setWord(chip, BusyReads, busy - 1);
            }
            return true;
        }
        // The identity and the SFDP tables are answered even while busy (a simplification of the model).
        const bool identity = t.opcode == 0x9F || t.opcode == 0x15 || t.opcode == 0x5A;
        if (busy != 0 && !identity) {
            chip.violation("flash", "opcode 0x%02X while the flash is busy", t.opcode);
            return false;
        }
        const uint32_t status = word(chip, Status);
        switch (t.opcode) {
        case 0x06:
            setWord(chip, Status, status | WelBit);
            return false;
        case 0x04:
            setWord(chip, Status, status & ~WelBit);
            return false;
        case 0x01:
            writeStatus(chip, t);
            return false;
        case 0x3D:
            if (part->style == FlashStyle::At45 && t.address == 0x2A80A6) {
                setWord(chip, DataflashPages, 0);
                chip.event("flash", "page size binary (%u bytes)", part->pageSize);
                startBusy(chip, 1);
            }
            return false;
        case 0x50:
            if (part->style != FlashStyle::At45) {
                setWord(chip, StatusEnable, 1);
                return false;
            }
            break;
        case 0x02:
            setWord(chip, HeldFlags, allowed(chip, t, "program") ? 1 : 0);
            return true;
        default:
            break;
        }
        uint32_t start = 0;
        uint32_t bytes = 0;
        eraseUnit(part, t.opcode, t.address, &start, &bytes);
        if (bytes != 0) {
            erase(chip, t, start, bytes);
            return false;
        }
        return true;   // reads, identification, SFDP, and opcodes the chip ignores
    }

    static bool allowed(Chip& chip, const Transfer& t, const char* what)
    {
        const uint32_t status = word(chip, Status);
        if (needsEnable(t.part) && (status & WelBit) == 0) {
            chip.event("flash", "%s 0x%06X ignored: write enable latch clear", what, t.address);
            return false;
        }
        if ((status & ProtectionBits) != 0 && t.part->style != FlashStyle::At45) {
            chip.event("flash", "%s 0x%06X refused: protected (status 0x%02X)", what, t.address, status);
            setWord(chip, Status, status & ~WelBit);
            return false;
        }
        return true;
    }

    static void startBusy(Chip& chip, uint32_t reads)
    {
        setWord(chip, BusyReads, countKnob(chip, "flash.busy", reads));
    }

    static void writeStatus(Chip& chip, const Transfer& t)
    {
        const uint32_t status = word(chip, Status);
        const bool enabled = (status & WelBit) != 0 || word(chip, StatusEnable) != 0;
        setWord(chip, StatusEnable, 0);
        if (!enabled) {
            chip.event("flash", "status write ignored: write enable latch clear");
            return;
        }
        // One address byte carries the value; else it is the first data byte.
        const uint32_t value = (chip.peek(Format) & 3) != 0 ? t.address & 0xFF : chip.peek(Data) & 0xFF;
        setWord(chip, Status, value & ProtectionBits);
        chip.event("flash", "status = 0x%02X", value & 0xFF);
        startBusy(chip, 1);
    }

    static void erase(Chip& chip, const Transfer& t, uint32_t start, uint32_t bytes)
    {
        if (!allowed(chip, t, "erase")) {
            return;
        }
        uint8_t* array = flashArray();
        uint32_t done = bytes;
        const uint64_t partial = chip.knobNumber("flash.erase.partial", 0xFFFFFFFFFFFFFFFF);
        if (partial >= start && partial < uint64_t{start} + bytes) {
            done = bytes / 2;
        }
        for (uint32_t i = 0; i < done; ++i) {
            array[(start + i) % t.part->size] = 0xFF;
        }
        if (done != bytes) {
            chip.event("flash", "erase 0x%02X 0x%06X %u bytes: only %u erased", t.opcode, start, bytes, done);
        } else {
            chip.event("flash", "erase 0x%02X 0x%06X %u bytes", t.opcode, start, bytes);
        }
        setWord(chip, Status, word(chip, Status) & ~WelBit);
        startBusy(chip, bytes == t.part->size ? 4 : bytes > 0x1000 ? 3 : 2);
    }

    static uint8_t sfdpByte(const Chip& chip, const FlashChip* part, uint32_t address)
    {
        // Space "sfdp", when it holds anything, stands in for the chip's own table.
        const auto& spaces = chip.spaces();
        const bool own = spaces.find("sfdp") != spaces.end();
        uint32_t w = 0xFFFFFFFF;
        if (own) {
            w = chip.spaceRead("sfdp", address & ~3u);
        } else if (part->sfdp != nullptr && address / 4 < part->sfdpWords) {
            w = part->sfdp[address / 4];
        }
        return static_cast<uint8_t>(w >> (8 * (address & 3)));
    }

    static uint8_t statusByte(Chip& chip, const FlashChip* part, uint32_t opcode)
    {
        const bool busy = busyNow(chip) || word(chip, BusyReads) != 0;
        if (part->style == FlashStyle::At45) {
            return static_cast<uint8_t>((busy ? 0 : 0x80) | 0x2C | (word(chip, DataflashPages) != 0 ? 0 : 1));
        }
        if (opcode == 0x70) {
            return busy ? 0x00 : 0x80;
        }
        return static_cast<uint8_t>((word(chip, Status) & ~1u) | (busy ? 1 : 0));
    }

    // The data phase: dataBytes bytes out of the flash into 0x10C, or out of 0x10C into the flash.
    static void data(Chip& chip, Transfer& t)
    {
        const FlashChip* part = t.part;
        if (t.write) {
            const uint32_t value = chip.peek(Data);
            if (t.opcode == 0x02) {
                program(chip, t, value);
            }
            if ((chip.peek(Command) & CrcBit) != 0 && t.dataBytes == 4) {
                uint16_t crc = static_cast<uint16_t>(chip.peek(CrcRegister));
                for (int b = 3; b >= 0; --b) {
                    crc = crcUpdate(crc, static_cast<uint8_t>(value >> (8 * b)));
                }
                chip.poke(CrcRegister, crc);
            }
            return;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < t.dataBytes; ++i) {
            uint8_t byte = 0xFF;
            switch (t.opcode) {
            case 0x03:
                byte = flashArray()[(t.address + i) % part->size];
                break;
            case 0x9F:
                byte = i < 4 ? part->id[i] : 0;
                break;
            case 0x15:
                byte = part->style == FlashStyle::At25f512a && i < 2 ? part->id[i] : 0xFF;
                break;
            case 0x5A:
                byte = sfdpByte(chip, part, t.address + i);
                break;
            default:
                if (isStatusRead(part, t.opcode)) {
                    byte = statusByte(chip, part, t.opcode);
                }
            }
            value |= static_cast<uint32_t>(byte) << (8 * i);
        }
        chip.poke(Data, value);
        if (t.opcode == 0x03 || t.opcode == 0x5A) {
            t.address += t.dataBytes;
        }
    }

    static void program(Chip& chip, Transfer& t, uint32_t value)
    {
        const uint32_t flags = word(chip, HeldFlags);
        const uint32_t page = t.address / t.part->pageSize;
        const uint64_t failing = chip.knobNumber("flash.program.fail", 0xFFFFFFFFFFFFFFFF);
        if ((flags & 1) != 0 && page == failing) {
            setWord(chip, HeldFlags, flags | 2);
        } else if ((flags & 1) != 0) {
            uint8_t* array = flashArray();
            const uint32_t base = page * t.part->pageSize;
            for (uint32_t i = 0; i < t.dataBytes; ++i) {
                const uint32_t at = (base + (t.address - base + i) % t.part->pageSize) % t.part->size;
                array[at] &= static_cast<uint8_t>(value >> (8 * i));
            }
        }
        t.address = page * t.part->pageSize + (t.address + t.dataBytes) % t.part->pageSize;
    }

    // The chip deselected: a program takes effect, a read says how far it went.
    static void end(Chip& chip, const Transfer& t)
    {
        const uint32_t start = word(chip, HeldStart);
        const uint32_t bytes = t.opcode == 0x02 ? word(chip, HeldBytes) : t.address - start;
        if (t.opcode == 0x02) {
            const uint32_t flags = word(chip, HeldFlags);
            if ((flags & 1) == 0) {
                return;
            }
            if ((flags & 2) != 0) {
                chip.event("flash", "program 0x%06X %u bytes failed (page %u unchanged)", start, bytes,
                           start / t.part->pageSize);
            } else {
                chip.event("flash", "program 0x%06X %u bytes", start, bytes);
            }
            setWord(chip, Status, word(chip, Status) & ~WelBit);
            startBusy(chip, 1);
        } else if (t.opcode == 0x03 && bytes > 4) {
            chip.event("flash", "read 0x%06X %u bytes", start, bytes);
        }
    }
};

}  // namespace

void attachSpiFlash(Chip& chip)
{
    auto unit = std::make_shared<FlashUnit>();
    chip.attach(Command, Data, unit);
    chip.attach(Reset, Reset, unit);
}

}  // namespace kvsim
