// The revevo driver's ioctls on a device node, all of type 'Q', and their argument records.
#pragma once

#include <cstdint>

constexpr unsigned long RevevoAllocMem = 0x80085101;          // argument: MemAllocRequest*
constexpr unsigned long RevevoFreeMem = 0x40085102;           // argument: the region id itself
constexpr unsigned long RevevoRequestInterrupt = 0xC0085103;  // argument: InterruptRequest*
constexpr unsigned long RevevoCancelInterrupts = 0xC0085104;  // argument: 0

struct MemAllocRequest {
    uint32_t size;  // in: bytes requested
    uint32_t id;    // out: the region's id
};
static_assert(sizeof(MemAllocRequest) == 8, "the driver's record is 8 bytes");

struct InterruptRequest {
    uint32_t vector;        // in
    uint32_t firstRequest;  // in: 1 on the vector's first request since the device was opened
    uint64_t timeout;       // in: the driver's unit
    uint32_t status;        // out
    uint32_t padding;
    uint64_t result0;       // out
    uint64_t result1;       // out
    uint64_t result2;       // out
};
static_assert(sizeof(InterruptRequest) == 48, "the driver's record is 48 bytes");
