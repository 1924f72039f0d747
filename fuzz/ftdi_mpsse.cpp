// The MPSSE simulator's command parser for any byte stream: the first byte picks the chip (FT232H or
// FT2232H) and the wiring (a J3 board's MDIO and SMBus slaves on the controller model, or nothing),
// the rest is fed in chunks while the replies are drained, as a host would. The stream also reaches
// the Tessel board's frame parser. Nothing may crash or grow the buffers past their size.
//
// Every bit clocked runs through the slaves on the model, so a clock-in of a length the input picks
// (up to 64 KiB) would spend tens of milliseconds on one input. The buffers are therefore a sixteenth
// of the chips' and the host stops once 512 bytes have gone in and out: a full buffer still stalls a
// command and a read still lets it go on, every opcode is still reached, and each input costs at most
// about a thousand clocked bytes.
#include <cstdint>
#include <cstdlib>

#include <kvsim/model.h>

#include "chips.h"
#include "fuzz_quarantine.h"

namespace {

constexpr size_t BufferDivisor = 16;
constexpr size_t ByteBudget = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kvsim::Chip chip;
    if (size == 0) {
        return 0;
    }
    const uint8_t choice = data[0];
    const bool ft232h = (choice & 1) != 0;
    const size_t capacity = (ft232h ? 1024 : 4096) / BufferDivisor;
    const ftdisim::Wiring wiring = (choice & 6) == 0 ? ftdisim::Wiring::Tessel
                                   : (choice & 6) == 2 ? ftdisim::Wiring::None : ftdisim::Wiring::J3;
    ftdisim::Channel channel(chip, "FUZZ", wiring, ft232h, capacity);
    channel.setBitMode(wiring == ftdisim::Wiring::Tessel ? 0x00 : 0x02);
    int64_t now = 0;
    size_t at = 1;
    uint8_t replies[512];
    int stalls = 0;
    size_t taken = 0;
    while (at < size && stalls < 4 && at + taken < ByteBudget) {
        const size_t chunk = (choice >> 3) + 1;
        const size_t n = channel.accept(data + at, size - at < chunk ? size - at : chunk, now);
        at += n;
        now += 1000000000;   // a second later every reply clocked so far is readable
        const size_t got = channel.take(replies, sizeof replies, now);
        taken += got;
        stalls = n == 0 && got == 0 ? stalls + 1 : 0;
        if (got > sizeof replies || got > capacity) {
            std::abort();
        }
    }
    return 0;
}
