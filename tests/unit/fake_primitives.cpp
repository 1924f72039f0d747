/*
 * Records, in call order, every register access made through the twelve primitive entry points
 * into one shared list, and answers every read with one settable value. Each entry point forwards
 * to recordRead or recordWrite under its own name, and the whole-register forms pass mask and
 * shift 0. A test clears the list, sets the read value, calls an accessor, then compares
 * primitiveCalls().
 */
#include "fake_primitives.h"

#include "kv/regaccess.h"

namespace {

std::vector<PrimitiveCall> calls;
// Kept until set again: clearPrimitiveCalls leaves it as it is.
uint32_t readValue = 0;

uint32_t recordRead(const char* primitive, uint32_t address, uint32_t mask, uint32_t shift, bool field)
{
    // A read is recorded with value 0, never with what it returns.
    calls.push_back({primitive, address, mask, shift, 0});
    // Field reads mask, then shift: readValue 0xABCD, mask 0xF0, shift 4 gives 0xC.
    return field ? (readValue & mask) >> shift : readValue;
}

void recordWrite(const char* primitive, uint32_t address, uint32_t mask, uint32_t shift, uint32_t value)
{
    calls.push_back({primitive, address, mask, shift, value});
}

}  // namespace

std::vector<PrimitiveCall>& primitiveCalls() { return calls; }
void clearPrimitiveCalls() { calls.clear(); }
void setFakeReadValue(uint32_t value) { readValue = value; }

// The device handle is ignored, so accesses to different devices record alike.
uint32_t macRegRead(DeviceHandle*, uint32_t a) { return recordRead("macRegRead", a, 0, 0, false); }
void macRegWrite(DeviceHandle*, uint32_t a, uint32_t v) { recordWrite("macRegWrite", a, 0, 0, v); }
uint32_t macBitRead(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s) { return recordRead("macBitRead", a, m, s, true); }
void macBitWrite(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s, uint32_t v) { recordWrite("macBitWrite", a, m, s, v); }
uint32_t msmRegRead(DeviceHandle*, uint32_t a) { return recordRead("msmRegRead", a, 0, 0, false); }
void msmRegWrite(DeviceHandle*, uint32_t a, uint32_t v) { recordWrite("msmRegWrite", a, 0, 0, v); }
uint32_t msmBitRead(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s) { return recordRead("msmBitRead", a, m, s, true); }
void msmBitWrite(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s, uint32_t v) { recordWrite("msmBitWrite", a, m, s, v); }
uint32_t ncsiMsmRegRead(DeviceHandle*, uint32_t a) { return recordRead("ncsiMsmRegRead", a, 0, 0, false); }
void ncsiMsmRegWrite(DeviceHandle*, uint32_t a, uint32_t v) { recordWrite("ncsiMsmRegWrite", a, 0, 0, v); }
uint32_t ncsiMsmBitRead(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s) { return recordRead("ncsiMsmBitRead", a, m, s, true); }
void ncsiMsmBitWrite(DeviceHandle*, uint32_t a, uint32_t m, uint32_t s, uint32_t v) { recordWrite("ncsiMsmBitWrite", a, m, s, v); }
