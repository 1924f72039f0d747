// The flash chips the driver knows: identification, the parameter set of each type, and the parameters
// of a chip that describes itself in SFDP tables. Chip knowledge is data: one row per type.
#include <cstdio>
#include <initializer_list>

#include "flash/flash.h"

namespace {

enum EraseLayout : uint8_t {
    NoErase,       // chip erase only
    BlockOnly,     // 64 KB blocks (0xD8)
    Sectors,       // 4 KB sectors (0x20) and 64 KB blocks
    IssiSectors,   // 4 KB sectors by 0xD7 and 64 KB blocks
    At45,          // AT45 style: pages of 8 (0x50) and sectors (0x7C)
};

struct ChipRow {
    uint32_t type;
    const char* name;
    uint8_t manufacturer;   // JEDEC byte 0
    uint8_t device1;        // byte 1
    int device2;            // byte 2, or -1 when only byte 1 is compared (Atmel/Adesto)
    EraseLayout erase;
    uint16_t pageSize;
    uint16_t pagesPerBlock64;
    uint16_t chipEraseOpcode;
    uint16_t timeoutSeconds;
    uint32_t chipSize;
};

// Type 0 is identified by its own read (0x15), types 1 and 2 by byte 3; the rest by the JEDEC bytes.
constexpr ChipRow Chips[] = {
    {0, "Atmel AT25F512A", 0x1F, 0x65, -1, NoErase, 128, 0, 0x62, 10, 0x10000},
    {1, "Atmel AT45DB041D", 0x1F, 0x24, -1, At45, 256, 256, 0xC7, 17, 0x80000},
    {2, "Atmel AT45DB041E", 0x1F, 0x24, -1, At45, 256, 256, 0xC7, 17, 0x80000},
    {3, "Numonyx M25P05-A", 0x20, 0x20, 0x10, NoErase, 256, 0, 0xC7, 10, 0x10000},
    {4, "Atmel AT25DF021A", 0x1F, 0x43, -1, NoErase, 256, 0, 0xC7, 10, 0x40000},
    {5, "Atmel AT25DF041A", 0x1F, 0x44, -1, Sectors, 256, 256, 0xC7, 10, 0x80000},
    {6, "Numonyx M25P40", 0x20, 0x20, 0x13, BlockOnly, 256, 256, 0xC7, 10, 0x80000},
    {7, "Macronix MX25V400XX", 0xC2, 0x20, 0x13, Sectors, 256, 256, 0xC7, 10, 0x80000},
    {8, "Macronix MX25V4035F", 0xC2, 0x23, 0x13, Sectors, 256, 256, 0xC7, 10, 0x80000},
    {9, "Atmel AT45DB321E", 0x1F, 0x27, -1, At45, 512, 128, 0xC7, 80, 0x400000},
    {10, "Macronix MX25L32", 0xC2, 0x20, 0x16, Sectors, 256, 256, 0xC7, 50, 0x400000},
    {11, "Winbond W25Q32", 0xEF, 0x40, 0x16, Sectors, 256, 256, 0xC7, 50, 0x400000},
    {12, "Winbond W25Q16DW", 0xEF, 0x60, 0x15, Sectors, 256, 256, 0xC7, 10, 0x200000},
    {13, "Winbond W25X40", 0xEF, 0x30, 0x13, Sectors, 256, 256, 0xC7, 10, 0x80000},
    {14, "Cypress S25FL132K", 0x01, 0x40, 0x16, Sectors, 256, 256, 0xC7, 50, 0x400000},
    {15, "ISSI IS25LP032D", 0x9D, 0x60, 0x16, IssiSectors, 256, 256, 0xC7, 10, 0x400000},
    {16, "ELM GD25Q64C", 0xC8, 0x40, 0x17, Sectors, 256, 256, 0xC7, 10, 0x800000},
    {17, "Winbond W25Q32JV", 0xEF, 0x70, 0x16, Sectors, 256, 256, 0xC7, 50, 0x400000},
    {18, "Micron MT25QL", 0x20, 0xBA, 0x18, Sectors, 256, 256, 0xC7, 10, 0x1000000},
    {19, "Micron MT25QU", 0x20, 0xBB, 0x21, Sectors, 256, 256, 0xC4, 30, 0x8000000},
    {20, "Atmel AT45DB641E", 0x1F, 0x28, -1, At45, 256, 1024, 0xC7, 17, 0x800000},
    {21, "Adesto AT25DF321A", 0x1F, 0x47, -1, Sectors, 256, 256, 0x60, 35, 0x400000},
    {22, "Adesto AT25PE16", 0x1F, 0x26, -1, At45, 512, 256, 0xC7, 17, 0x800000},
    {23, "ISSI IS25LQ040B", 0x9D, 0x40, 0x13, IssiSectors, 256, 256, 0xC7, 10, 0x80000},
    {24, "Cypress S25FL064L", 0x01, 0x60, 0x17, Sectors, 256, 256, 0xC7, 50, 0x800000},
    {25, "Giga Device GD25Q40C", 0xC8, 0x40, 0x13, Sectors, 256, 256, 0xC7, 10, 0x400000},
};

const ChipRow* rowOf(uint32_t type)
{
    for (const ChipRow& row : Chips) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

bool oneOf(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// Resets every field, then fills in the command opcodes most chips share: status bit 0 set means
// busy, because readyWhenSet stays 0 from the reset. applyRow or the SFDP reader then overwrite
// only what they know, so every other field keeps these values.
void setDefaults(FlashParameters* p, uint32_t type)
{
    *p = FlashParameters{};
    p->type = type;
    p->chipEraseOpcode = 0xC7;
    p->writeEnableOpcode = 0x06;
    p->writeStatusOpcode = 0x01;
    p->readStatusOpcode = 0x05;
    p->busyMask = 0x01;
    p->readOpcode = 0x03;
    p->programOpcode = 0x02;
    p->pageSize = 256;
    p->pollTimeoutSeconds = 10;
}

// Copies the row's sizes, chip-erase opcode and poll timeout, then picks erase opcodes by layout.
// NoErase leaves both erase opcodes at 0, so flashHasSectorErase and flashHasBlockErase report
// false and range erase and update must fall back to chip erase or refuse.
void applyRow(FlashParameters* p, const ChipRow& row)
{
    p->pageSize = row.pageSize;
    p->chipEraseOpcode = row.chipEraseOpcode;
    p->pollTimeoutSeconds = row.timeoutSeconds;
    p->chipSize = row.chipSize;
    switch (row.erase) {
    case NoErase:
        break;
    case At45:
        // In the At45 layout the status read is 0xD7, and bit 7 set means ready. The small erase
        // covers 8 pages, for example 8 × 256 = 2 KB, and the large one covers the row's page
        // count.
        p->readStatusOpcode = 0xD7;
        p->busyMask = 0x80;
        p->readyWhenSet = 1;
        p->sectorEraseOpcode = 0x50;
        p->pagesPerSector = 8;
        p->block64EraseOpcode = 0x7C;
        p->pagesPerBlock64 = row.pagesPerBlock64;
        break;
    case Sectors:
    case IssiSectors:
        p->sectorEraseOpcode = row.erase == Sectors ? 0x20 : 0xD7;
        // Sixteen pages of 256 bytes give the 4 KB sector. The fallthrough adds the 64 KB block
        // erase that BlockOnly chips have too.
        p->pagesPerSector = 16;
        [[fallthrough]];
    case BlockOnly:
        p->block64EraseOpcode = 0xD8;
        p->pagesPerBlock64 = row.pagesPerBlock64;
        break;
    }
}

// The command and format words of a MAC flash interface (all 0 for any other kind).
void deriveWords(FlashParameters* p, uint32_t kind)
{
    // For kinds without the interface, every command and format word stays 0 from setDefaults.
    if (!flashKindHasInterface(kind)) {
        return;
    }
    const uint32_t t = p->type;
    const auto word = [](uint32_t value) { return static_cast<uint16_t>(value); };
    // Types that flashTypeIsAt45NoEnable accepts get no write-enable or program-enable word; both
    // stay 0.
    if (!flashTypeIsAt45NoEnable(t)) {
        p->writeEnableCommand = word(0x8000 + p->writeEnableOpcode);
        p->programEnableCommand = 0x8006;
    }
    p->chipEraseCommand = word(0x8000 + p->chipEraseOpcode);
    // flashChipErase hands chipEraseFormat to the command it issues, so these five types send chip
    // erase with format 3.
    p->chipEraseFormat = oneOf(t, {1, 2, 9, 19, 20}) ? 3 : 0;
    if (!flashTypeIsAt45NoEnable(t) && t != 21) {
        p->writeStatusCommand = word(0x8000 + p->writeStatusOpcode);
        p->writeStatusFormat = 1;
    }
    p->readStatusCommand = word(0x8000 + p->readStatusOpcode);
    p->readStatusFormat = 0x100;
    p->readCommand = word(0x8000 + p->readOpcode);
    // The read, read-stream, program-stream and program-last words share an opcode and differ only
    // in the added upper bits. With the defaults 0x03 and 0x02 they become 0x8003, 0x8403, 0xC402
    // and 0x4002.
    p->readStreamCommand = word(0x8400 + p->readOpcode);
    p->streamFormat = 0x403;
    p->programStreamCommand = word(0xC400 + p->programOpcode);
    p->programFormat = 0x403;
    p->programLastCommand = word(0x4000 + p->programOpcode);
    p->pageSizeCommand = 0x803D;
    p->pageSizeFormat = 3;
}

// Adapter with the callback shape that flashSfdpParameters takes; user carries the FlashContext
// that flashGetParameters passes along.
uint32_t readSfdpWord(void* user, uint32_t address)
{
    return flashSfdpRead(static_cast<FlashContext*>(user), address);
}

// The type of JEDEC bytes b0-b3 from the table, or -1.
int tableType(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3)
{
    // Returns the first matching row in table order. Type 0 is skipped because flashIdentify
    // recognises it by its own read, and a row whose device2 is -1 accepts any byte 2.
    for (const ChipRow& row : Chips) {
        if (row.type == 0 || row.manufacturer != b0 || row.device1 != b1) {
            continue;
        }
        if (row.device2 >= 0 && static_cast<uint32_t>(row.device2) != b2) {
            continue;
        }
        // Types 1 and 2 have the same bytes 0 and 1, so the loop always stops at row 1. Byte 3
        // then decides: 0 gives type 1, any other value gives type 2.
        if (row.type == 1 || row.type == 2) {
            return b3 == 0 ? 1 : 2;
        }
        return static_cast<int>(row.type);
    }
    return -1;
}

// Sets the type to unknown so a timed-out identification never leaves an earlier type behind for
// the caller.
int timedOut(uint32_t* type, const char* what)
{
    if (!flashQuiet) {
        flashLog("FLASH interface ready timeout while %s.\n", what);
    }
    *type = FlashTypeUnknown;
    return FlashInterfaceTimeout;
}

}  // namespace

// Returns nullptr for any type not in Chips, including the special Discoverable, DcSlave and
// Unknown types.
const char* flashTypeName(uint32_t type)
{
    const ChipRow* row = rowOf(type);
    return row != nullptr ? row->name : nullptr;
}

// Runs two reads in a fixed order: first the 16-bit read that only type 0 answers, then the 32-bit
// JEDEC read. Each read waits for the interface before and after it is issued, and a timeout ends
// identification.
int flashIdentify(FlashContext* context, uint32_t* type, uint32_t* id)
{
    uint32_t ignored = 0;
    // id is optional; a null id is redirected to a local, so the reads below can always store.
    uint32_t* idOut = id != nullptr ? id : &ignored;
    *idOut = 0;
    // A DC slave is never read. The type is set, but the status is FlashNotIdentified.
    if (context->kind == FlashKindDcSlave) {
        if (!flashQuiet) {
            flashLog("FLASH type = This (TORVA) PHY is a DC Slave\n");
        }
        *type = FlashTypeDcSlave;
        return FlashNotIdentified;
    }
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    flashRegWrite(context->selector, FlashRegFormat, 0x200);
    flashRegWrite(context->selector, FlashRegCommand, 0x8015);
    if (flashWaitIdle(context) != FlashIdle) {
        return timedOut(type, "trying to read the FLASH device ID (Atmel AT25F512A style read)");
    }
    *idOut = flashRegRead(context->selector, FlashRegData) & 0xFFFF;
    // 0x651F is row 0's bytes read low byte first: manufacturer 0x1F, then device 0x65.
    if (*idOut == 0x651F) {
        *type = 0;
        if (!flashQuiet) {
            flashLog("FLASH type = %s\n", Chips[0].name);
        }
        return 0;
    }
    if (flashWaitIdle(context) != FlashIdle) {
        return timedOut(type, "preparing to read the FLASH device ID");
    }
    flashRegWrite(context->selector, FlashRegFormat, 0x400);
    flashRegWrite(context->selector, FlashRegCommand, 0x809F);
    if (flashWaitIdle(context) != FlashIdle) {
        return timedOut(type, "trying to read the FLASH device ID (standard style read)");
    }
    *idOut = flashRead32(context, FlashRegData);
    // The ID is split low byte first. For example, 0x001640EF gives b0 0xEF, b1 0x40, b2 0x16 and
    // b3 0, which tableType maps to type 11.
    const uint32_t b0 = *idOut & 0xFF;
    const uint32_t b1 = *idOut >> 8 & 0xFF;
    const uint32_t b2 = *idOut >> 16 & 0xFF;
    const uint32_t b3 = *idOut >> 24;
    const int found = tableType(b0, b1, b2, b3);
    if (found >= 0) {
        *type = static_cast<uint32_t>(found);
        if (!flashQuiet) {
            flashLog("FLASH type = %s\n", flashTypeName(*type));
        }
        return 0;
    }
    const uint32_t device = b1 << 8 | b2;
    // An all-0xFF device word or manufacturer byte skips the probe. Otherwise the chip counts as
    // discoverable only when its first SFDP word equals the constant.
    if (device != 0xFFFF && b0 != 0xFF && flashSfdpRead(context, 0) == 0x50444653) {
        *type = FlashTypeDiscoverable;
        if (!flashQuiet) {
            flashLog("FLASH type = Standard Discoverable\n");
        }
        return 0;
    }
    *type = FlashTypeUnknown;
    if (!flashQuiet) {
        flashLog("FLASH type = Unknown; manufacturerID = 0x%x; deviceID = 0x%x\n", b0, device);
    }
    return FlashNotIdentified;
}

// Wraps flashIdentify in an interface open and close and drops the raw ID.
int flashIdentifyChip(FlashContext* context, uint32_t* type)
{
    flashInterfaceOpen(context, 1, 16);
    const int status = flashIdentify(context, type, nullptr);
    flashInterfaceClose(context);
    return status;
}

// Defaults come first, so even a refused type leaves fully reset parameters carrying the type. A
// type that is neither in Chips nor Discoverable keeps the defaults and still returns 0.
// deriveWords runs last because it reads the opcodes the earlier steps chose.
int flashGetParameters(FlashContext* context, uint32_t type, FlashParameters* parameters)
{
    setDefaults(parameters, type);
    if (type == FlashTypeDcSlave || type == FlashTypeUnknown) {
        return FlashTypeUnsupported;
    }
    if (const ChipRow* row = rowOf(type)) {
        applyRow(parameters, *row);
    } else if (type == FlashTypeDiscoverable) {
        flashSfdpParameters(readSfdpWord, context, parameters);
    }
    deriveWords(parameters, context->kind);
    return 0;
}

bool flashPageSizeUsable(const FlashParameters* parameters)
{
    // Page sizes from 4 to 4096 inclusive pass; the erase and update paths refuse any other size
    // with FlashTypeUnsupported.
    return parameters->pageSize >= 4 && parameters->pageSize <= 4096;
}

bool flashHasSectorErase(const FlashParameters* parameters)
{
    // An opcode of 0 or 0xFF, or a page count of 0, means no sector erase, so sectorBytes returns
    // 0.
    return parameters->sectorEraseOpcode != 0 && parameters->sectorEraseOpcode != 0xFF &&
           parameters->pagesPerSector != 0;
}

bool flashHasBlockErase(const FlashParameters* parameters)
{
    // The same rule for the 64 KB block erase; blockBytes returns 0 when this is false.
    return parameters->block64EraseOpcode != 0 && parameters->block64EraseOpcode != 0xFF &&
           parameters->pagesPerBlock64 != 0;
}
