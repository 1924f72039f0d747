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
//
// Each input meets the chip as a fresh process has it: what an input's frames write (the MDIO address
// space, MAC registers, the SPI flash behind them) would otherwise be there for the next input, and a
// crash would come back only with the inputs before it.
#include <cstdint>
#include <cstdlib>

#include <kvsim/flash.h>
#include <kvsim/model.h>

#include "chips.h"
#include "fuzz_chip.h"
#include "fuzz_quarantine.h"

namespace {

constexpr size_t BufferDivisor = 16;
constexpr size_t ByteBudget = 512;

void feed(kvsim::Chip& chip, const uint8_t* data, size_t size)
{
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
}

}  // namespace

// The flash array and the boot store lie beside the state file that KVSIM_STATE names, when it is set
// (as in a shell set up for kvsim). This chip is the target's own, so they stay the process's own too:
// no input writes a person's model files, and the flash is erased whenever the process maps it anew.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsetenv("KVSIM_STATE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of the factory chip; it shares that chip's units, which keep their state in the chip's
    // storage. It is put back after an input that changed it (most do not, and comparing costs far
    // less than copying), after rather than before the next, so that the copy's coverage belongs to the
    // input that caused it. The flash array, which the model keeps for the process beside the chip, is
    // let go: the next input that reaches it finds it erased.
    static kvsim::Chip chip = factoryChip();
    if (size > 0) {
        feed(chip, data, size);
    }
    if (!sameState(chip, factoryChip())) {
        chip = factoryChip();
    }
    kvsim::flashArrayRelease();
    return 0;
}
