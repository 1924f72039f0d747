// The flash driver bound to an open DeviceHandle: the context's life, the read, and the range
// operations (erase, program, update) that keep every byte outside the range asked for.
#include <new>
#include <vector>

#include "flash_internal.h"
#include "kv/regmap.h"

namespace {

uint64_t roundUp(uint64_t value, uint64_t unit)
{
    // For example, roundUp(0x3800, 0x1000) is 0x4000, and an exact multiple stays as it is. unit
    // must not be 0, and every caller checks that sector or block is nonzero first.
    return (value + unit - 1) / unit * unit;
}

uint64_t roundDown(uint64_t value, uint64_t unit)
{
    return value / unit * unit;
}

uint64_t sectorBytes(const FlashParameters* p)
{
    // 0 doubles as "no sector erase", and callers test it before using the value as a unit.
    return flashHasSectorErase(p) ? uint64_t{p->pagesPerSector} * p->pageSize : 0;
}

uint64_t blockBytes(const FlashParameters* p)
{
    return flashHasBlockErase(p) ? uint64_t{p->pagesPerBlock64} * p->pageSize : 0;
}

// [start, start + length) lies on the chip and below the 24-bit address limit.
bool rangeOnChip(const FlashParameters* p, uint64_t start, uint64_t length)
{
    // A zero length still needs start to lie on the chip.
    const uint64_t size = flashReachableSize(p);
    return start < size && start + length <= size;
}

// Erases [from, to) in units of unit bytes with opcode; counts the bytes erased.
int eraseUnits(FlashContext* context, const FlashParameters* p, uint32_t opcode, uint64_t from, uint64_t to,
               uint64_t unit, uint64_t* erased)
{
    // Stops at the first failing unit, and erased counts only the units that completed. When from
    // >= to, nothing is erased.
    for (uint64_t at = from; at < to; at += unit) {
        if (int status = flashEraseAt(context, p, opcode, static_cast<uint32_t>(at)); status != 0) {
            return status;
        }
        *erased += unit;
    }
    return 0;
}

// Programs and reads back: a page that did not take is a failure, never a success.
int programChecked(FlashContext* context, const FlashParameters* p, int opcodeOverride, uint32_t address,
                   uint32_t count, const uint8_t* data, uint32_t* written)
{
    // Read-back runs only after a successful program. On any failure written is reset to 0, so a
    // caller never counts bytes that did not verify.
    int status = flashProgram(context, p, opcodeOverride, address, count, data, written);
    if (status == 0) {
        status = flashCheckWritten(context, p, address, count, data);
    }
    if (status != 0) {
        *written = 0;
    }
    return status;
}

}  // namespace

FlashContext* devFlashContext(DeviceHandle* handle)
{
    return static_cast<FlashContext*>(handle->flashContext);
}

void flashInterfaceResetPulse(DeviceHandle* handle)
{
    glbFlashInterfaceResetSet(handle, 1);
    glbFlashInterfaceResetSet(handle, 0);
}

void flashInterfaceConfigure(DeviceHandle* handle, uint32_t value)
{
    glbFlashInterfaceConfigSet(handle, value);
}

int devFlashOpen(DeviceHandle* handle, uint32_t kind)
{
    // Opening again is a no-op that returns 0, with no second identification.
    if (handle->flashContext != nullptr) {
        return 0;
    }
    auto* context = new (std::nothrow) FlashContext{};
    if (context == nullptr) {
        flashLog("Error while initializing FLASH: %d\n", FlashNotIdentified);
        return FlashNotIdentified;
    }
    // The context is attached before identification, so it stays on the handle even when
    // identification fails, until devFlashClose deletes it.
    handle->flashContext = context;
    context->kind = kind;
    context->selector = handle->busAddress;
    flashInterfaceOpen(context, 0, 16);
    int status = flashIdentify(context, &context->type, &context->id);
    // Only an interface timeout earns one reset pulse and one retry; any other failure is final.
    if (status == FlashInterfaceTimeout) {
        flashInterfaceResetPulse(handle);
        status = flashIdentify(context, &context->type, &context->id);
    }
    if (status == 0) {
        status = flashGetParameters(context, context->type, &context->params);
    }
    if (status != 0) {
        flashLog("Error while initializing FLASH: %d\n", status);
    }
    return status;
}

void devFlashClose(DeviceHandle* handle)
{
    FlashContext* context = devFlashContext(handle);
    // A handle that is not open keeps its context; nothing is closed or freed.
    if (!devIsOpen(handle) || context == nullptr) {
        return;
    }
    flashInterfaceClose(context);
    delete context;
    handle->flashContext = nullptr;
}

int devFlashRead(DeviceHandle* handle, uint32_t address, uint8_t* buffer, uint32_t size)
{
    FlashContext* context = devFlashContext(handle);
    if (context == nullptr) {
        return FlashNotIdentified;
    }
    // The sum is taken in 64 bits, so an address near the top of the 32-bit range cannot wrap past
    // the check.
    if (uint64_t{address} + size > FlashAddressLimit) {
        return FlashAddressOutOfRange;
    }
    uint32_t done = 0;
    int status = flashRead(context, context->type, address, size, buffer, &done, 1);
    // One retry when the first read fails or comes back short. The second read's status is
    // returned whatever its byte count.
    if (status != 0 || done < size) {
        status = flashRead(context, context->type, address, size, buffer, &done, 1);
    }
    return status;
}

// first receives the address where erasing began, and erased receives the bytes erased. Both are 0
// on early refusals.
int devFlashEraseRange(DeviceHandle* handle, uint32_t start, uint32_t length, uint32_t* first, uint32_t* erased)
{
    *first = 0;
    *erased = 0;
    FlashContext* context = devFlashContext(handle);
    if (context == nullptr) {
        return FlashNotIdentified;
    }
    const FlashParameters* p = &context->params;
    if (!flashPageSizeUsable(p)) {
        return FlashTypeUnsupported;
    }
    if (!rangeOnChip(p, start, length)) {
        return FlashAddressOutOfRange;
    }
    // A range covering the whole chip goes to chip erase instead of unit erases.
    if (start == 0 && length == p->chipSize) {
        const int status = flashChipErase(context, p);
        *erased = status == 0 ? p->chipSize : 0;
        return status;
    }
    const uint64_t sector = sectorBytes(p);
    const uint64_t block = blockBytes(p);
    const uint64_t end = uint64_t{start} + length;
    uint64_t erasedBytes = 0;
    int status = 0;
    // Blocks are used when the range holds at least one whole aligned block. With 4 KB sectors, 64
    // KB blocks, start 0x3000 and length 0x20000 (end 0x23000), the code erases sectors 0x3000 to
    // 0x10000, the block at 0x10000, then sectors 0x20000 to 0x23000, which is 0x20000 bytes.
    if (block != 0 && length >= block && roundUp(start, block) < roundDown(end, block)) {
        const uint64_t blocksFrom = roundUp(start, block);
        const uint64_t blocksTo = roundDown(end, block);
        // Without sector erase the pieces beside the blocks cannot be erased: refuse before erasing.
        const uint64_t firstSector = sector != 0 ? roundUp(start, sector) : blocksFrom;
        const uint64_t lastSector = sector != 0 ? roundDown(end, sector) : blocksTo;
        if (sector == 0 && (start != blocksFrom || end != blocksTo)) {
            return FlashRangeNotErasable;
        }
        *first = static_cast<uint32_t>(firstSector);
        status = eraseUnits(context, p, p->sectorEraseOpcode, firstSector, blocksFrom, sector, &erasedBytes);
        if (status == 0) {
            status = eraseUnits(context, p, p->block64EraseOpcode, blocksFrom, blocksTo, block, &erasedBytes);
        }
        if (status == 0) {
            status = eraseUnits(context, p, p->sectorEraseOpcode, blocksTo, lastSector, sector, &erasedBytes);
        }
    } else {
        if (sector == 0) {
            return FlashRangeNotErasable;
        }
        // Only a start not on a sector boundary moves up to the next sector.
        const uint64_t firstSector = roundUp(start, sector);
        *first = static_cast<uint32_t>(firstSector);
        status = eraseUnits(context, p, p->sectorEraseOpcode, firstSector, end, sector, &erasedBytes);
    }
    *erased = static_cast<uint32_t>(erasedBytes);
    return status;
}

int devFlashProgram(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t count)
{
    FlashContext* context = devFlashContext(handle);
    if (context == nullptr) {
        return FlashNotIdentified;
    }
    // A zero count skips the range check. An override of -1 leaves the program opcode to the
    // parameters.
    if (count != 0 && !rangeOnChip(&context->params, address, count)) {
        return FlashAddressOutOfRange;
    }
    uint32_t written = 0;
    return programChecked(context, &context->params, -1, address, count, data, &written);
}

int devFlashUpdate(DeviceHandle* handle, uint32_t address, const uint8_t* data, uint32_t count)
{
    FlashContext* context = devFlashContext(handle);
    if (context == nullptr) {
        return FlashNotIdentified;
    }
    // This check is against chipSize. flashUpdateRange also clips count to the reachable size.
    if (uint64_t{address} + count > context->params.chipSize) {
        return FlashAddressOutOfRange;
    }
    uint32_t written = 0;
    return flashUpdateRange(context, context->type, 0, address, count, data, &written);
}

// Rewrites [address, address + count) while keeping every byte outside it. Whole blocks inside the
// range are block-erased, the partial pieces beside them go through flashRewriteSectors, and the
// whole range is programmed last. Parameters are rebuilt from type, not taken from the context.
int flashUpdateRange(FlashContext* context, uint32_t type, uint32_t mode, uint32_t address, uint32_t count,
                     const uint8_t* data, uint32_t* written)
{
    *written = 0;
    FlashParameters parameters;
    if (int status = flashGetParameters(context, type, &parameters); status != 0) {
        return status;
    }
    const FlashParameters* p = &parameters;
    if (!flashPageSizeUsable(p)) {
        return FlashTypeUnsupported;
    }
    const uint64_t size = flashReachableSize(p);
    if (address >= size) {
        return FlashAddressOutOfRange;
    }
    // Clips rather than refuses. With a reachable size of 0x80000, address 0x7FF00 and count
    // 0x200, count becomes 0x100.
    if (count > size - address) {
        count = static_cast<uint32_t>(size - address);
    }
    if (count == 0) {
        return 0;
    }
    // A whole-chip update is a chip erase followed by one checked program, with nothing to save.
    if (address == 0 && count == p->chipSize) {
        if (int status = flashChipErase(context, p); status != 0) {
            return status;
        }
        return programChecked(context, p, -1, address, count, data, written);
    }
    int opcodeOverride = -1;
    // For these types, mode 1 programs with opcode 0x58 and no erase step. Type At45db041d
    // supports no other mode. The rest erase as below and program with opcode 0x02.
    if (flashTypeIsAt45NoEnable(type)) {
        if (mode == 1) {
            return programChecked(context, p, 0x58, address, count, data, written);
        }
        if (type == FlashTypeAt45db041d) {
            return FlashTypeUnsupported;
        }
        opcodeOverride = 0x02;
    }
    const uint64_t end = uint64_t{address} + count;
    const uint64_t block = blockBytes(p);
    // Without a whole aligned block inside, both bounds sit at end, the block loop runs zero times
    // and the whole range becomes the partial piece before. For example, address 0x1000 and count
    // 0x2000 with 64 KB blocks rewrites sectors over 0x1000 to 0x3000.
    uint64_t blocksFrom = end;
    uint64_t blocksTo = end;
    if (block != 0 && roundUp(address, block) < roundDown(end, block)) {
        blocksFrom = roundUp(address, block);
        blocksTo = roundDown(end, block);
    }
    const bool partialBefore = address < blocksFrom;
    // partialAfter needs at least one block; without blocks the tail is already part of the piece
    // before.
    const bool partialAfter = blocksTo < end && blocksFrom < blocksTo;
    // Decided before anything is erased: a partial area needs sector erase.
    if ((partialBefore || partialAfter) && sectorBytes(p) == 0) {
        return FlashRangeNotErasable;
    }
    for (uint64_t at = blocksFrom; at < blocksTo; at += block) {
        if (int status = flashEraseAt(context, p, p->block64EraseOpcode, static_cast<uint32_t>(at)); status != 0) {
            if (!flashQuiet) {
                flashLog("Flash block erase failed on address 0x%08X\n", static_cast<uint32_t>(at));
            }
            return status;
        }
    }
    if (partialBefore) {
        const uint64_t to = blocksFrom < end ? blocksFrom : end;
        // to is capped at end, so the rewrite never reaches past the range.
        if (int status = flashRewriteSectors(context, p, opcodeOverride, address, static_cast<uint32_t>(to));
            status != 0) {
            return status;
        }
    }
    if (partialAfter) {
        if (int status = flashRewriteSectors(context, p, opcodeOverride, static_cast<uint32_t>(blocksTo),
                                             static_cast<uint32_t>(end));
            status != 0) {
            return status;
        }
    }
    // One checked program over the whole range covers both the erased blocks and the rewritten
    // pieces.
    return programChecked(context, p, opcodeOverride, address, count, data, written);
}

// Saves the bytes from the start of start's sector up to start, and from end to the end of end's
// sector. It then erases every covering sector and writes both pieces back, leaving [start, end)
// erased for the caller. With 0x1000 sectors, start 0x1800 and end 0x2400, it saves 0x800 bytes at
// 0x1000 and 0xC00 bytes at 0x2400, then erases 0x1000 to 0x3000.
int flashRewriteSectors(FlashContext* context, const FlashParameters* parameters, int opcodeOverride,
                        uint32_t start, uint32_t end)
{
    const uint64_t sector = sectorBytes(parameters);
    if (sector == 0) {
        return FlashRangeNotErasable;
    }
    if (start >= end) {
        return 0;
    }
    const uint64_t low = roundDown(start, sector);
    const uint64_t high = roundUp(end, sector);
    std::vector<uint8_t> head(static_cast<size_t>(start - low));
    std::vector<uint8_t> tail(static_cast<size_t>(high - end));
    const struct {
        uint64_t address;
        std::vector<uint8_t>& bytes;
    } saved[2] = {{low, head}, {end, tail}};
    for (const auto& piece : saved) {
        uint32_t done = 0;
        const int status = piece.bytes.empty() ? 0
                                               : flashRead(context, parameters->type, static_cast<uint32_t>(piece.address),
                                                           static_cast<uint32_t>(piece.bytes.size()), piece.bytes.data(),
                                                           &done, 1);
        // A failed save returns before anything is erased.
        if (status != 0) {
            if (!flashQuiet) {
                flashLog("Flash data save failed on address 0x%08X\n", static_cast<uint32_t>(piece.address));
            }
            return status;
        }
    }
    // Keeps the first error. A later restore failure is only logged when an erase failure is
    // already recorded.
    int first = 0;
    for (uint64_t at = low; at < high; at += sector) {
        const int status = flashEraseAt(context, parameters, parameters->sectorEraseOpcode, static_cast<uint32_t>(at));
        if (status != 0) {
            if (!flashQuiet) {
                flashLog("Flash sector erase failed on address 0x%08X\n", static_cast<uint32_t>(at));
            }
            first = status;
            break;   // the saved bytes are still written back below
        }
    }
    // Whatever happened to the erase, the bytes outside the range go back where they were.
    for (const auto& piece : saved) {
        if (piece.bytes.empty()) {
            continue;
        }
        uint32_t written = 0;
        const int status = programChecked(context, parameters, opcodeOverride, static_cast<uint32_t>(piece.address),
                                          static_cast<uint32_t>(piece.bytes.size()), piece.bytes.data(), &written);
        if (status != 0) {
            if (!flashQuiet) {
                flashLog("Flash data restore failed on address 0x%08X\n", static_cast<uint32_t>(piece.address));
            }
            if (first == 0) {
                first = status;
            }
        }
    }
    return first;
}
