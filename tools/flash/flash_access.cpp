// The flash interface's register path (16-bit halves of 32-bit registers), its transaction words, the
// two waits, the save and restore of the interface, the clock and the output.
#include <time.h>

#include <cstdarg>
#include <cstdio>

#include "flash/flash.h"
#include "kv/plugin.h"

int flashQuiet = 0;

namespace {

// Bounds the per-selector arrays. flashRegRead and flashRegWrite refuse any selector of 128 or
// more.
constexpr uint32_t Selectors = 128;
// The busy flag in the command register. The waits treat the interface as idle while this bit
// reads 0.
constexpr uint32_t InterfaceBusy = 0x100;

// Per bus selector: the previous read (address, value) and the upper half held for a later write.
uint32_t lastReadAddress[Selectors];
uint32_t lastReadValue[Selectors];
uint32_t pendingAddress[Selectors];
uint32_t pendingValue[Selectors];

// Seconds of the wall clock, as the waits count them.
int64_t wallSeconds()
{
    // One-second resolution, so every wait that uses it is only as exact as a whole second.
    return static_cast<int64_t>(time(nullptr));
}

// One wait for the idle interface, counted from start: 201, or 203 once two seconds have passed.
int waitIdleFrom(FlashContext* context, int64_t start)
{
    for (;;) {
        if ((flashRegRead(context->selector, FlashRegCommand) & InterfaceBusy) == 0) {
            return FlashIdle;
        }
        // elapsed*1000000 > 1999999 means at least 2 counted seconds. Because start is truncated
        // to a whole second, the real wait can be as short as just over one second.
        if ((wallSeconds() - start) * 1000000 > 1999999) {
            return FlashInterfaceTimeout;
        }
        // One tick of flashSpin is 100 ns between polls.
        flashSpin(1);
    }
}

}  // namespace

uint32_t flashRegRead(uint32_t selector, uint32_t address)
{
    if (selector >= Selectors) {
        // An out-of-range selector reads as all ones, and the cache is left untouched.
        return 0xFFFFFFFF;
    }
    uint32_t value;
    // The upper half of the address or data register straight after its lower half: the value of that
    // read already holds it.
    if ((address == (FlashUpperHalf | FlashRegAddress) && lastReadAddress[selector] == FlashRegAddress) ||
        (address == (FlashUpperHalf | FlashRegData) && lastReadAddress[selector] == FlashRegData)) {
        // flashRead32 reads the lower half first and then the upper half. The upper-half read
        // reuses this cached 32-bit value, so each register costs one hardware read.
        value = lastReadValue[selector];
    } else {
        // The FlashUpperHalf flag is stripped before the hardware read, so an upper-half read that
        // cannot use the cache still reads the whole 32-bit register.
        value = apiRead32(selector, address & ~FlashUpperHalf);
    }
    // Every read is recorded, so the cache only applies when the read just before, on the same
    // selector, was the matching lower half.
    lastReadAddress[selector] = address;
    lastReadValue[selector] = value;
    return value;
}

void flashRegWrite(uint32_t selector, uint32_t address, uint32_t value)
{
    if (selector >= Selectors) {
        return;
    }
    if (address == (FlashUpperHalf | FlashRegAddress) || address == (FlashUpperHalf | FlashRegData)) {
        // Upper-half writes are not sent to the hardware. They are held until the matching
        // lower-half write arrives.
        pendingAddress[selector] = address;
        pendingValue[selector] = value;
        return;
    }
    if ((address == FlashRegAddress && pendingAddress[selector] == (FlashUpperHalf | FlashRegAddress)) ||
        (address == FlashRegData && pendingAddress[selector] == (FlashUpperHalf | FlashRegData))) {
        // The two halves are merged into one write. A held upper half of 0x12 and a lower half of
        // 0x3456 write 0x00123456. The held half is not cleared, so it also applies to later
        // lower-half writes until a new upper-half write replaces it.
        apiWrite32(selector, address, value | pendingValue[selector] << 16);
        return;
    }
    apiWrite32(selector, address & ~FlashUpperHalf, value);
}

bool flashKindHasInterface(uint32_t kind)
{
    // Only these two kinds have the interface. For other kinds, the functions below do nothing and
    // return 0, idle or ready.
    return kind == FlashKindMac5 || kind == FlashKindMac6;
}

bool flashTypeIsAt45NoEnable(uint32_t type)
{
    return type == 1 || type == 2 || type == 9 || type == 20;
}

uint32_t flashRead32(FlashContext* context, uint32_t address)
{
    if (!flashKindHasInterface(context->kind)) {
        return 0;
    }
    const uint32_t low = flashRegRead(context->selector, address) & 0xFFFF;
    // The result comes from the cached value of the lower-half read, so only its top 16 bits are
    // taken.
    const uint32_t high = flashRegRead(context->selector, FlashUpperHalf | address) >> 16;
    return high << 16 | low;
}

void flashWriteAddress(FlashContext* context, uint32_t address)
{
    if (!flashKindHasInterface(context->kind)) {
        return;
    }
    // The upper half must come first so it is held when the lower write arrives. Address 0x123456
    // sends 0x12, then 0x3456. Bits above 23 are dropped.
    flashRegWrite(context->selector, FlashUpperHalf | FlashRegAddress, address >> 16 & 0xFF);
    flashRegWrite(context->selector, FlashRegAddress, address & 0xFFFF);
}

FlashCommandWords flashComposeCommand(uint32_t kind, uint32_t opcode, uint32_t cont, uint32_t write,
                                      uint32_t addressBytes, uint32_t dummyBytes, uint32_t dataBytes)
{
    if (!flashKindHasInterface(kind)) {
        return {0, 0};
    }
    // Bit 15 is always set, bit 14 marks a write, bit 10 a continued transaction, and bits 7:0
    // hold the opcode. Opcode 0x5A with no flags gives 0x805A, the word flashSfdpRead writes.
    const uint32_t command = 0x8000 | (write & 1) << 14 | (cont & 1) << 10 | (opcode & 0xFF);
    // Data bytes go in bits 10:8, dummy bytes in 6:4 and address bytes in 1:0. 0x413 is 4 data
    // bytes, 1 dummy byte and 3 address bytes. Larger counts wrap to their field width.
    const uint32_t format = (dataBytes & 7) << 8 | (dummyBytes & 7) << 4 | (addressBytes & 3);
    return {static_cast<uint16_t>(command), static_cast<uint16_t>(format)};
}

int flashWaitIdle(FlashContext* context)
{
    const int64_t start = wallSeconds();
    if (!flashKindHasInterface(context->kind)) {
        return FlashIdle;
    }
    return waitIdleFrom(context, start);
}

int flashWaitReady(FlashContext* context, const FlashParameters* parameters)
{
    // The status polling needs an idle interface to start. Both timeouts of that first wait report
    // FlashInterfaceTimeout.
    if (flashWaitIdle(context) != FlashIdle) {
        return FlashInterfaceTimeout;
    }
    const bool mac = flashKindHasInterface(context->kind);
    if (mac) {
        flashRegWrite(context->selector, FlashRegFormat, parameters->readStatusFormat);
        flashRegWrite(context->selector, FlashRegCommand, parameters->readStatusCommand);
    }
    const int64_t start = wallSeconds();
    for (;;) {
        // Each poll gets its own fresh two-second idle wait, while pollTimeoutSeconds counts from
        // the single start taken above.
        if (mac && waitIdleFrom(context, wallSeconds()) != FlashIdle) {
            return FlashInterfaceTimeout;
        }
        const uint32_t status = mac ? flashRegRead(context->selector, FlashRegData) & 0xFFFF : 0;
        const bool busyBits = (status & parameters->busyMask) != 0;
        // readyWhenSet flips the test between "busy bits set" and "busy bits clear". Without the
        // interface, status is 0, so the result is ready at once, or FlashBusyTimeout after the
        // poll limit when readyWhenSet is on.
        if (parameters->readyWhenSet ? busyBits : !busyBits) {
            return FlashReady;
        }
        if (wallSeconds() - start >= static_cast<int64_t>(parameters->pollTimeoutSeconds)) {
            return FlashBusyTimeout;
        }
        if (mac) {
            // The read-status command is sent again before the next poll.
            flashRegWrite(context->selector, FlashRegCommand, parameters->readStatusCommand);
        }
    }
}

void flashInterfaceOpen(FlashContext* context, uint32_t mode, uint32_t config)
{
    const uint32_t s = context->selector;
    const bool mac = flashKindHasInterface(context->kind);
    if (context->kind == FlashKindMac5) {
        flashRegWrite(s, 0x538, 2);
    }
    // Only the low 16 bits of the four registers are saved. flashInterfaceClose writes them back
    // in the reverse order.
    context->saved404 = mac ? static_cast<uint16_t>(flashRegRead(s, 0x404)) : 0;
    context->savedFormat = mac ? static_cast<uint16_t>(flashRegRead(s, FlashRegFormat)) : 0;
    context->savedConfig = mac ? static_cast<uint16_t>(flashRegRead(s, FlashRegConfig)) : 0;
    context->savedCommand = mac ? static_cast<uint16_t>(flashRegRead(s, FlashRegCommand)) : 0;
    if (mode == 1 && mac) {
        flashRegWrite(s, 0x404, 1);
        if (context->kind == FlashKindMac5) {
            uint32_t r = flashRegRead(s, 0);
            if ((r & 0x4000) == 0) {
                flashRegWrite(s, 0, r | 0x4000);
            }
            r = flashRegRead(s, 0);
            if ((r & 0x8000) != 0) {
                flashRegWrite(s, 0, r & ~0x8000u);
            }
            // Bit 15 of register 0 is set and then cleared again, from fresh reads each time.
            flashRegWrite(s, 0, flashRegRead(s, 0) | 0x8000);
            flashRegWrite(s, 0, flashRegRead(s, 0) & ~0x8000u);
        }
        // Sixty-four writes of 0 to register 0x300, still inside mode 1.
        for (int i = 0; i < 64; ++i) {
            flashRegWrite(s, 0x300, 0);
        }
        if (context->kind == FlashKindMac5) {
            const uint32_t r = flashRegRead(s, 0);
            if ((r & 0x4000) != 0) {
                flashRegWrite(s, 0, r & ~0x4000u);
            }
        }
    }
    if (context->kind == FlashKindMac5) {
        // Mac5 always sets bit 8 on top of the low byte of config. Mac6 takes the low 9 bits as
        // given.
        flashRegWrite(s, FlashRegConfig, (config & 0xFF) | 0x100);
    } else if (context->kind == FlashKindMac6) {
        flashRegWrite(s, FlashRegConfig, config & 0x1FF);
    }
}

void flashInterfaceClose(FlashContext* context)
{
    if (!flashKindHasInterface(context->kind)) {
        return;
    }
    // Restores in the reverse order of the saves in flashInterfaceOpen, with the command register
    // first.
    flashRegWrite(context->selector, FlashRegCommand, context->savedCommand);
    flashRegWrite(context->selector, FlashRegConfig, context->savedConfig);
    flashRegWrite(context->selector, FlashRegFormat, context->savedFormat);
    flashRegWrite(context->selector, 0x404, context->saved404);
}

uint32_t flashSfdpRead(FlashContext* context, uint32_t address)
{
    if (!flashKindHasInterface(context->kind)) {
        return 0;
    }
    // The sequence is format, address, command, the idle wait, and then the 32-bit data read. The
    // wait's timeout result is not checked.
    flashRegWrite(context->selector, FlashRegFormat, 0x413);
    flashWriteAddress(context, address);
    flashRegWrite(context->selector, FlashRegCommand, 0x805A);
    flashWaitIdle(context);
    return flashRead32(context, FlashRegData);
}

uint64_t flashClock100ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Realtime clock in 100 ns units: seconds times 10^7 plus nanoseconds divided by 100.
    return static_cast<uint64_t>(now.tv_sec) * 10000000u + static_cast<uint64_t>(now.tv_nsec) / 100;
}

void flashSpin(uint64_t ticks)
{
    const uint64_t start = flashClock100ns();
    // Busy-waits on the realtime clock. If that clock steps backwards, the unsigned difference
    // wraps to a large value and the loop ends early.
    while (flashClock100ns() - start < ticks) {
    }
}

void flashSleepMs(uint32_t ms)
{
    // The milliseconds are split into seconds and nanoseconds. For example, 1500 becomes 1 s and
    // 500000000 ns.
    timespec delay{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // nanosleep stores the time left back into delay, so an interrupted sleep resumes for only the
    // remainder.
    while (nanosleep(&delay, &delay) != 0) {
    }
}

void flashLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // flashLog prints unconditionally to standard output.
    std::vprintf(format, args);
    va_end(args);
}
