// The fuse array as a KVC601 leaves the factory: the PHY's calibration and identity words, the chip
// id, the MAC address and a few security words; every other fuse is still blank. The programming
// power is off.
#include "efuse_unit.h"
#include "kvsim/efuse.h"

namespace kvsim {

namespace {

struct FuseWord {
    uint32_t dword;
    uint32_t value;
};

constexpr FuseWord FactoryFuses[] = {
    {16, 0x5A3C1217},   // die x 0x17, y 0x12; wafer lot bytes 0x3C, 0x5A
    {17, 0x0B4E2A91},   // wafer lot, continued
    {18, 0x8401116D},   // IEEE part 0x21, package revision 1, process 2 revision 1, foundry 3, wafer 13
    {19, 0x0000FF08},   // low voltage and every speed enabled
    {23, 0x0000031A},   // bandgap polytrim
    {24, 0x00000F27},   // gain offset
    {25, 0x01230000},   // AB FIR RED control
    {26, 0x00000456},   // CD FIR RED control
    {27, 0x07D50000},   // temperature sensor calibration
    {28, 0x00001857},   // first PHY check value: over dwords 0-31, dwords 28 and 29 left out
    {30, 0x13D52C60},   // JTAG IDR 0x2C6013D5 (MSW in bits 15:0)
    {31, 0x0002C601},   // chip id 0xC601, revision 2
    {32, 0x4B6A1D02},   // MAC address 02:1D:6A:4B:37:90, bytes 128-131
    {33, 0x00009037},   //   and bytes 132-133
    {35, 0x00000001},   // security epoch
    {64, 0x00020000},   // security control: PCI control enable
    {65, 0x0000000F},   // security access bitmask
    {68, 0x1D6A0001},   // PCI id entry 0: type 1, vendor 0x1D6A
    {69, 0x0000C601},   //   device 0xC601
    {184, 0x4FC34443},  // boot key hash, dwords 184-191
    {185, 0x6C2AE5F9},
    {186, 0x1487529E},
    {187, 0x7AE668E2},
    {188, 0x6189CADA},
    {189, 0x21B9EE90},
    {190, 0x04D5839E},
    {191, 0x8C442D3B},
};

constexpr uint32_t PowerRegister = 0x3360;
constexpr uint32_t PowerDown = 0x01000000;   // level 0, control disabled

}  // namespace

void pokeFactoryFuses(Chip& chip)
{
    for (const FuseWord& fuse : FactoryFuses) {
        chip.spaceWrite(FuseSpace, fuse.dword, fuse.value);
    }
    chip.poke(PowerRegister, PowerDown);
}

}  // namespace kvsim
