// The indirect PHY routes: the PHY firmware's PIF mailbox, the SERDES control register bridge and
// the TGE/GFE indirect registers behind the GFE's SMI. Every access goes through HW_Read and HW_Write
// with the route's adapter and PHY, so each one is a plain clause-45 access with its own trace row.
#include <cstdio>

#include "brisklink_layer.h"
#include "layer_failure.h"

namespace {

constexpr uint32_t MmdVendor = 0x1E;
constexpr uint32_t MmdGfe = 0x1D;

// PIF mailbox registers (MMD 0x1E).
constexpr uint32_t PifRegister = 0xC47C;
constexpr uint32_t PifData = 0xC47D;
constexpr uint32_t PifCommand = 0xC47E;
constexpr uint32_t PifStatus = 0xC47F;
constexpr uint32_t PifOpRead = 1;
constexpr uint32_t PifOpWrite = 2;
constexpr uint32_t PifPending = 0;
constexpr uint32_t PifDone = 1;
constexpr uint32_t PifError = 2;
// The fuzz build bounds the poll lower: 5000 reads of a board that stops answering, each a recorded
// and printed failure, would be most of an input's time.
#ifdef KV_FUZZ_BUILD
constexpr int PifStatusRereads = 8;
#else
constexpr int PifStatusRereads = 5000;
#endif

// SERDES control register bridge (MMD 0x1E).
constexpr uint32_t SerdesWriteAddress = 0xA104;
constexpr uint32_t SerdesWriteData = 0xA105;
constexpr uint32_t SerdesReadAddress = 0xA108;
constexpr uint32_t SerdesReadData = 0xA109;
constexpr uint32_t SerdesReadPrepare = 0xA10B;
constexpr uint32_t SerdesStart = 0xA110;
constexpr uint32_t SerdesStatus = 0xA111;

// GFE SMI (MMD 0x1D) and the indirect registers behind SMI 20.
constexpr uint32_t GfeSmiCommand = 0xC203;
constexpr uint32_t GfeSmiData = 0xC204;
constexpr uint32_t SmiIndirectCommand = 20;
constexpr uint32_t SmiIndirectReadData = 21;
constexpr uint32_t SmiIndirectWriteData = 23;

// Waits for the status of a PIF command. True when the firmware reported it done; otherwise the
// texts are printed and *why says what went wrong, for the failure record.
bool pifCommand(uint32_t adapter, uint32_t phy, char (&why)[96])
{
    uint32_t status = HW_Read(adapter, phy, MmdVendor, PifStatus);
    for (int rereads = 0; status == PifPending;) {
        status = HW_Read(adapter, phy, MmdVendor, PifStatus);
        if (++rereads == PifStatusRereads) {
            std::fputs("Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n", stderr);
            break;
        }
    }
    if (status == PifDone) {
        return true;
    }
    if (status == PifError) {
        std::fputs("Warning: PIF Mailbox reported an error, retrying.\n", stderr);
        std::snprintf(why, sizeof why, "PIF Mailbox reported an error.");
    } else if (status == PifPending) {
        std::snprintf(why, sizeof why, "PIF Mailbox commandStatus polling limit exceeded.");
    } else {
        std::snprintf(why, sizeof why, "PIF Mailbox reported an unknown status 0x%X.", status);
    }
    std::fputs("Error: PIF Mailbox retry limit exceeded, so giving up.\n", stderr);
    return false;
}

bool serdesFailed(uint32_t status)
{
    return (status & 0x1000) != 0 && (status & 0xF) != 0;
}

void serdesFailure(const char* direction, uint32_t status, uint32_t address)
{
    char text[128];
    std::snprintf(text, sizeof text, "SERDES control register bridge error (code 0x%X) %s address 0x%X",
                  status & 0xF, direction, address);
    std::fprintf(stderr, "Error: %s\n", text);
    layerRecordFailure(text, false);
}

// The TGE register blocks: 0 is the GFE's own SMI file, 1 to 3 the indirect banks 0 to 2.
bool tgeBlock(uint32_t address, uint32_t* block)
{
    *block = (address >> 12) & 0xF;
    if (*block <= 3) {
        return true;
    }
    std::fprintf(stderr, "Error: unsupported TGE register block ID: %u\n", *block);
    char text[64];
    std::snprintf(text, sizeof text, "unsupported TGE register block ID: %u", *block);
    layerRecordFailure(text, false);
    return false;
}

uint32_t indirectCommand(uint32_t reg, uint32_t bank, uint32_t operation)
{
    return ((bank & 7) << 7) | (reg & 0x7F) | operation;
}

}  // namespace

uint32_t readRegisterViaPifMailbox(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    HW_Write(adapter, phy, MmdVendor, PifStatus, 0);
    HW_Write(adapter, phy, MmdVendor, PifRegister, reg);
    HW_Write(adapter, phy, MmdVendor, PifCommand, mmd | (PifOpRead << 8));
    char why[96];
    const bool done = pifCommand(adapter, phy, why);
    // The data register is read whatever the status said. A failed command is recorded after that
    // read, which would otherwise clear it, so that the value does not pass for a result.
    const uint32_t value = HW_Read(adapter, phy, MmdVendor, PifData);
    if (!done) {
        layerRecordFailure(why, false);
    }
    return value;
}

void writeRegisterViaPifMailbox(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    HW_Write(adapter, phy, MmdVendor, PifStatus, 0);
    HW_Write(adapter, phy, MmdVendor, PifRegister, reg);
    HW_Write(adapter, phy, MmdVendor, PifData, value);
    HW_Write(adapter, phy, MmdVendor, PifCommand, mmd | (PifOpWrite << 8));
    char why[96];
    if (!pifCommand(adapter, phy, why)) {
        layerRecordFailure(why, false);
    }
}

uint32_t synSdControlRegRead(uint32_t adapter, uint32_t phy, uint32_t address)
{
    HW_Write(adapter, phy, MmdVendor, SerdesReadPrepare, 0);
    HW_Write(adapter, phy, MmdVendor, SerdesStart, 1);
    HW_Write(adapter, phy, MmdVendor, SerdesReadAddress, address);
    const uint32_t value = HW_Read(adapter, phy, MmdVendor, SerdesReadData);
    const uint32_t status = HW_Read(adapter, phy, MmdVendor, SerdesStatus);
    if (serdesFailed(status)) {
        serdesFailure("reading", status, address);
        return 0;
    }
    return value;
}

void synSdControlRegWrite(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    HW_Write(adapter, phy, MmdVendor, SerdesStart, 1);
    HW_Write(adapter, phy, MmdVendor, SerdesWriteAddress, address);
    HW_Write(adapter, phy, MmdVendor, SerdesWriteData, value);
    const uint32_t status = HW_Read(adapter, phy, MmdVendor, SerdesStatus);
    if (serdesFailed(status)) {
        serdesFailure("writing", status, address);
    }
}

uint32_t gfeSmiRegisterGet(uint32_t adapter, uint32_t phy, uint32_t smiReg)
{
    HW_Write(adapter, phy, MmdGfe, GfeSmiCommand, (smiReg & 0x1F) | 0xC000);
    return HW_Read(adapter, phy, MmdGfe, GfeSmiData);
}

void gfeSmiRegisterSet(uint32_t adapter, uint32_t phy, uint32_t smiReg, uint32_t value)
{
    HW_Write(adapter, phy, MmdGfe, GfeSmiData, value);
    HW_Write(adapter, phy, MmdGfe, GfeSmiCommand, (smiReg & 0x1F) | 0x8000);
}

uint32_t gfeIndirectRegisterGet(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t bank)
{
    gfeSmiRegisterSet(adapter, phy, SmiIndirectCommand, indirectCommand(reg, bank, 0x8000));
    return gfeSmiRegisterGet(adapter, phy, SmiIndirectReadData);
}

void gfeIndirectRegisterSet(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t bank, uint32_t value)
{
    gfeSmiRegisterSet(adapter, phy, SmiIndirectWriteData, value);
    gfeSmiRegisterSet(adapter, phy, SmiIndirectCommand, indirectCommand(reg, bank, 0x4000));
}

uint32_t tgeIndirectRegisterRead(uint32_t adapter, uint32_t phy, uint32_t address)
{
    uint32_t block = 0;
    if (!tgeBlock(address, &block)) {
        return 0;
    }
    const uint32_t reg = address & 0xFFF;
    if (block == 0) {
        return gfeSmiRegisterGet(adapter, phy, reg & 0x1F);
    }
    return gfeIndirectRegisterGet(adapter, phy, reg, block - 1);
}

void tgeIndirectRegisterWrite(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    uint32_t block = 0;
    if (!tgeBlock(address, &block)) {
        return;
    }
    const uint32_t reg = address & 0xFFF;
    if (block == 0) {
        gfeSmiRegisterSet(adapter, phy, reg & 0x1F, value);
    } else {
        gfeIndirectRegisterSet(adapter, phy, reg, block - 1, value);
    }
}
