// The MAC firmware's buffer handshake, MAC register 0x324 (bits 7:0 a request pending, bits 15:8
// data ready, bit 9 data lost), with the data's firmware-memory address in 0x320 (bits 30:0) and the
// bytes waiting in 0x330, which a test fills (with the data in space "fwmem").
// Writing 1 to 0x324 asks for the buffer: the firmware answers at once with data ready (0x0100) when
// bytes wait, and leaves the request pending otherwise. The host writes what it left into 0x330 (the
// firmware notes the bytes taken, word 0 of space "fwbuf") and then 0 into 0x324 to hand the buffer
// back: when bytes still wait, the firmware moves 0x320 on past the bytes taken and announces the
// rest at once. Events: "ev fwbuf request: N bytes at AAAAAAAA", "ev fwbuf request pending",
// "ev fwbuf handed back: T taken, R waiting".
#include <memory>

#include "model_internal.h"

namespace kvsim {

namespace {

constexpr uint32_t BufferAddress = 0x320;
constexpr uint32_t BufferStatus = 0x324;
constexpr uint32_t BufferWaiting = 0x330;
constexpr uint32_t DataReady = 0x0100;
constexpr const char* Space = "fwbuf";

void announce(Chip& chip)
{
    chip.poke(BufferStatus, DataReady);
    chip.event("fwbuf", "request: %u bytes at %08X", chip.peek(BufferWaiting), chip.peek(BufferAddress) & 0x7FFFFFFFu);
}

class FwBufferUnit : public Unit {
public:
    uint32_t read(Chip& chip, uint32_t address) override { return chip.peek(address); }

    void write(Chip& chip, uint32_t address, uint32_t value) override
    {
        if (address == BufferWaiting) {
            const uint32_t before = chip.peek(BufferWaiting);
            chip.spaceWrite(Space, 0, before > value ? before - value : 0);
            chip.poke(address, value);
            return;
        }
        chip.poke(address, value);
        if (value == 1) {
            if (chip.peek(BufferWaiting) != 0) {
                announce(chip);
            } else {
                chip.event("fwbuf", "request pending");
            }
            return;
        }
        if (value != 0) {
            return;
        }
        const uint32_t taken = chip.spaceRead(Space, 0);
        const uint32_t waiting = chip.peek(BufferWaiting);
        chip.spaceWrite(Space, 0, 0);
        chip.event("fwbuf", "handed back: %u taken, %u waiting", taken, waiting);
        if (waiting != 0) {
            chip.poke(BufferAddress, chip.peek(BufferAddress) + taken);
            announce(chip);
        }
    }
};

}  // namespace

void attachMacFwBuffer(Chip& chip)
{
    auto unit = std::make_shared<FwBufferUnit>();
    chip.attach(BufferStatus, BufferStatus, unit);
    chip.attach(BufferWaiting, BufferWaiting, unit);
}

}  // namespace kvsim
