// Commands that end in a wait for the flash, the status read, and erase: the unprotect sequence in
// front of every erase, sectors, blocks and the whole chip.
#include "flash_internal.h"

namespace {

bool isAt45(uint32_t type)
{
    // Type 22 is added to the types that flashTypeIsAt45NoEnable accepts.
    return flashTypeIsAt45NoEnable(type) || type == 22;
}

// A command followed by the wait for the flash: 200 becomes 0.
int commandAndWait(FlashContext* context, const FlashParameters* p, uint32_t format, uint32_t command,
                   const uint32_t* statusValue)
{
    // The status value, when given, goes through the address register before the command starts.
    flashRegWrite(context->selector, FlashRegFormat, format);
    if (statusValue != nullptr) {
        flashRegWrite(context->selector, FlashRegAddress, *statusValue);
    }
    flashRegWrite(context->selector, FlashRegCommand, command);
    const int status = flashWaitReady(context, p);
    return status == FlashReady ? 0 : status;
}

// Write enable, write status (clearing block protection) twice, and the write enable that the erase
// needs: 0x06, which sets the write-enable latch (a volatile status enable would not).
int unprotect(FlashContext* context, const FlashParameters* p)
{
    if (!flashKindHasInterface(context->kind)) {
        return 0;
    }
    // Each of the two rounds waits for the interface, then sends write enable, then write status
    // with statusValue. The final program-enable word is sent after the rounds.
    const uint32_t value = p->statusValue;
    for (int round = 0; round < 2; ++round) {
        if (flashWaitIdle(context) != FlashIdle) {
            return FlashInterfaceTimeout;
        }
        if (int s = commandAndWait(context, p, p->writeEnableFormat, p->writeEnableCommand, nullptr); s != 0) {
            return s;
        }
        if (int s = commandAndWait(context, p, p->writeStatusFormat, p->writeStatusCommand, &value); s != 0) {
            return s;
        }
    }
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    return commandAndWait(context, p, p->programEnableFormat, p->programEnableCommand, nullptr);
}

}  // namespace

void flashProgramEnable(FlashContext* context, const FlashParameters* parameters)
{
    // Fire and forget: there is no wait, and no status.
    if (!flashKindHasInterface(context->kind) || flashTypeIsAt45NoEnable(parameters->type)) {
        return;
    }
    flashRegWrite(context->selector, FlashRegFormat, parameters->programEnableFormat);
    flashRegWrite(context->selector, FlashRegCommand, parameters->programEnableCommand);
}

int flashIssueCommand(FlashContext* context, const FlashParameters* parameters, uint32_t command,
                      uint32_t format, const uint32_t* address)
{
    // For kinds without the interface, no registers are written, but the ready wait still runs and
    // decides the result.
    if (flashKindHasInterface(context->kind)) {
        flashRegWrite(context->selector, FlashRegFormat, format);
        if (address != nullptr) {
            flashWriteAddress(context, *address);
        }
        flashRegWrite(context->selector, FlashRegCommand, command);
    }
    const int status = flashWaitReady(context, parameters);
    return status == FlashReady ? 0 : status;
}

int flashReadStatus(FlashContext* context, uint32_t command, uint32_t format, uint32_t* status)
{
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    if (flashKindHasInterface(context->kind)) {
        flashRegWrite(context->selector, FlashRegFormat, format);
        flashRegWrite(context->selector, FlashRegCommand, command);
    }
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    *status = flashKindHasInterface(context->kind) ? flashRegRead(context->selector, FlashRegData) & 0xFFFF : 0;
    return 0;
}

int flashReadStatusWord(FlashContext* context, const FlashParameters* parameters, uint32_t* status)
{
    // Bits 8 to 10 of the format are replaced by 0x200; the derived 0x100 becomes 0x200.
    return flashReadStatus(context, parameters->readStatusCommand,
                           (parameters->readStatusFormat & ~0x700u) | 0x200, status);
}

int flashEraseCommand(FlashContext* context, const FlashParameters* parameters, uint32_t command,
                      uint32_t format, uint32_t address)
{
    // The clock is read before unprotect, so the logged chip-erase time includes the unprotect
    // sequence.
    const uint64_t start = flashClock100ns();
    if (!flashTypeIsAt45NoEnable(parameters->type)) {
        if (int status = unprotect(context, parameters); status != 0) {
            return status;
        }
    }
    // A chip erase is recognised by its command word. Only isAt45 types send the three extra
    // bytes; other chips get no address at all.
    const bool chipErase = command == parameters->chipEraseCommand;
    uint32_t at = address;
    const uint32_t* where = &at;
    if (chipErase) {
        at = 0x94809A;   // AT45: the opcode is followed by 94 80 9A
        where = isAt45(parameters->type) ? &at : nullptr;
    }
    const int status = flashIssueCommand(context, parameters, command, format, where);
    if (status == 0 && chipErase && !flashQuiet) {
        flashLog("Erase duration %lu us\n", static_cast<unsigned long>((flashClock100ns() - start) / 10));
    }
    return status;
}

int flashEraseAt(FlashContext* context, const FlashParameters* parameters, uint32_t opcode, uint32_t address)
{
    // Only the opcode's low byte is used; 0xD8 becomes 0x80D8, always with format 3.
    const uint32_t command = 0x8000 + (opcode & 0xFF);
    // An AT45's first sector is two: 8 pages, then the rest of the sector.
    if (isAt45(parameters->type) && opcode == parameters->block64EraseOpcode && address == 0) {
        if (int status = flashEraseCommand(context, parameters, command, 3, 0); status != 0) {
            return status;
        }
        return flashEraseCommand(context, parameters, command, 3, 8u * parameters->pageSize);
    }
    return flashEraseCommand(context, parameters, command, 3, address);
}

int flashChipErase(FlashContext* context, const FlashParameters* parameters)
{
    return flashEraseCommand(context, parameters, parameters->chipEraseCommand, parameters->chipEraseFormat, 0);
}

int flashEraseAll(FlashContext* context)
{
    // Parameters are kept in a local, and the interface is closed whatever the status.
    flashInterfaceOpen(context, 1, 16);
    int status = flashIdentify(context, &context->type, &context->id);
    FlashParameters p;
    if (status == 0) {
        status = flashGetParameters(context, context->type, &p);
    }
    if (status == 0) {
        status = flashChipErase(context, &p);
    }
    flashInterfaceClose(context);
    return status;
}
