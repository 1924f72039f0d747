// The memory reads of ostrada2: firmware (MCP) memory through the mailbox (rm, rmh) and PHY memory
// through the PHY's memory window (rpm).
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kv/fwmem.h"
#include "kv/phy_info.h"
#include "kv/regspec.h"
#include "kv/status.h"
#include "ostrada2.h"

namespace {

constexpr uint32_t DefaultSize = 4;
constexpr uint32_t FwAddressMask = 0x7FFFFFFC;
constexpr uint64_t AddressSpaceEnd = uint64_t{1} << 32;

// The firmware memory bytes are read little-endian into dwords in place.
static_assert(std::endian::native == std::endian::little, "dwords are filled byte by byte");

// A SIZE (or, without one, the address) that does not give a readable block: the word at fault.
int refuseBlock(const RegToolOptions* options)
{
    if (options->valueGiven) {
        std::printf("Error: Failed to parse value - '%s'\n", options->valueText);
    } else {
        std::printf("Error: Failed to parse address - '%s'\n", options->argument);
    }
    return StatusBadArgument;
}

}  // namespace

int regToolReadMemory(DeviceHandle* handle, const RegToolOptions* options)
{
    if (options->valueGiven && options->value == 0) {
        std::printf("Error: Size must be greater than 0\n");
        return StatusInvalidChoice;
    }
    uint64_t parsed = 0;
    if (!regToolParseNumber(options->argument, UINT32_MAX, &parsed)) {
        std::printf("Error: Failed to parse address - '%s'\n", options->argument != nullptr ? options->argument : "");
        return StatusBadArgument;
    }
    uint32_t address = static_cast<uint32_t>(parsed);
    if (address == 0) {
        std::printf("Error: Address must be specified\n");
        return StatusInvalidChoice;
    }
    const bool phyMemory = options->action == ActionReadPhyMem;
    uint64_t size = options->valueGiven ? options->value : DefaultSize;
    if (!phyMemory) {
        address &= FwAddressMask;
        size = (size + 3) & ~uint64_t{3};
    }
    // A block that runs past the top of the 32-bit address space would wrap onto its bottom.
    if (size > UINT32_MAX || address + size > AddressSpaceEnd) {
        return refuseBlock(options);
    }
    const uint32_t length = static_cast<uint32_t>(size);
    void* buffer = std::malloc(length);
    if (buffer == nullptr) {
        return refuseBlock(options);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    int status = StatusOk;
    if (phyMemory) {
        status = phyMemRead(handle, address, bytes, length);
        if (status == StatusOk) {
            phyMemPrint(address, bytes, length);
        }
    } else {
        status = fwMemRead(handle, address, bytes, length);
        if (status == StatusOk && options->action == ActionReadMem) {
            memPrintDwords(address, static_cast<uint32_t*>(buffer), length / 4);
        } else if (status == StatusOk) {
            memPrintDwordLines(address, static_cast<uint32_t*>(buffer), length / 4);
        }
    }
    std::free(buffer);
    return status;
}
