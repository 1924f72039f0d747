// The MPSSE simulator's command parser for any byte stream: the first byte picks the chip (FT232H or
// FT2232H) and the wiring (a J3 board's MDIO and SMBus slaves on the controller model, or nothing),
// the rest is fed in chunks while the replies are drained, as a host would. The stream also reaches
// the Tessel board's frame parser. Nothing may crash or grow the buffers past their size.
#include <cstdint>
#include <cstdlib>

#include <kvsim/model.h>

#include "chips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kvsim::Chip chip;
    if (size == 0) {
        return 0;
    }
    const uint8_t choice = data[0];
    const bool ft232h = (choice & 1) != 0;
    const size_t capacity = ft232h ? 1024 : 4096;
    const ftdisim::Wiring wiring = (choice & 6) == 0 ? ftdisim::Wiring::Tessel
                                   : (choice & 6) == 2 ? ftdisim::Wiring::None : ftdisim::Wiring::J3;
    ftdisim::Channel channel(chip, "FUZZ", wiring, ft232h, capacity);
    channel.setBitMode(wiring == ftdisim::Wiring::Tessel ? 0x00 : 0x02);
    int64_t now = 0;
    size_t at = 1;
    uint8_t replies[512];
    int stalls = 0;
    while (at < size && stalls < 4) {
        const size_t chunk = (choice >> 3) + 1;
        const size_t n = channel.accept(data + at, size - at < chunk ? size - at : chunk, now);
        at += n;
        now += 1000000000;   // a second later every reply clocked so far is readable
        const size_t got = channel.take(replies, sizeof replies, now);
        stalls = n == 0 && got == 0 ? stalls + 1 : 0;
        if (got > sizeof replies) {
            std::abort();
        }
    }
    return 0;
}
