// The factory chip: what a KVC601 looks like straight after power-up, so every tool runs against
// the model out of the box. Chip knowledge is data: tables of values, one place per kind.
#include <initializer_list>

#include "config_mirror.h"
#include "efuse_unit.h"
#include "flash_unit.h"
#include "kvsim/model.h"
#include "model_internal.h"
#include "phy_internal.h"
#include "stat_units.h"

namespace kvsim {

namespace {

struct DwordValue {
    uint32_t offset;   // configuration-space offset or MAC address
    uint32_t value;
};

// Configuration space, dword by dword (little-endian in the space); everything else reads 0.
// Capability list: power management 0x40 -> MSI 0x50 -> MSI-X 0x70 -> PCI Express 0xA0; extended
// capabilities: AER at 0x100, the last one.
constexpr DwordValue FactoryConfig[] = {
    {0x000, 0xC6011D6A},   // device 0xC601, vendor 0x1D6A
    {0x004, 0x00100006},   // status: capability list; command: memory space, bus master
    {0x008, 0x02000002},   // class 0x020000 (Ethernet controller), revision 0x02
    {0x00C, 0x00000010},   // header type 0 (single function), cache line 64 bytes
    {0x010, 0xFB000004},   // BAR0: 64-bit memory, non-prefetchable
    {0x014, 0x00000000},   // BAR0 upper half
    {0x02C, 0x00011D6A},   // subsystem 0x0001, subsystem vendor 0x1D6A
    {0x034, 0x00000040},   // capability pointer
    {0x03C, 0x0000010B},   // interrupt pin INTA, line 11

    // Power management, version 3: PME from D0, D3hot and D3cold; DSI.
    {0x040, 0xC8235001},
    {0x044, 0x00000008},   // D0, no soft reset on D3hot -> D0

    // MSI: 64-bit addresses, per-vector masking, one vector, disabled.
    {0x050, 0x01807005},

    // MSI-X: 64 vectors, disabled; table and pending bits in BAR0.
    {0x070, 0x003FA011},
    {0x074, 0x00020000},   // table at BAR0 + 0x20000
    {0x078, 0x00021000},   // pending bits at BAR0 + 0x21000

    // PCI Express capability, version 2, endpoint, the last in the list.
    {0x0A0, 0x00020010},
    {0x0A4, 0x10008022},   // device capabilities: max payload 512 bytes, extended tags, RBER, FLR
    {0x0A8, 0x00002930},   // device control: max payload 256, max read request 512, relaxed ordering,
                           // extended tags, no snoop
    {0x0AC, 0x00000C43},   // link capabilities: 8 GT/s, x4, ASPM L0s and L1
    {0x0B0, 0x10430040},   // link status: 8 GT/s, x4, slot clock; link control: common clock
    {0x0C4, 0x0000001F},   // device capabilities 2: completion time-out ranges A-D, disable
    {0x0CC, 0x0000000E},   // link capabilities 2: 2.5, 5 and 8 GT/s supported
    {0x0D0, 0x00000003},   // link control 2: target speed 8 GT/s

    // Advanced Error Reporting, version 2, the last extended capability.
    {0x100, 0x00020001},
    {0x10C, 0x00462030},   // uncorrectable error severity (defaults)
    {0x114, 0x00002000},   // correctable error mask: advisory non-fatal
    {0x118, 0x000000A0},   // ECRC generation and check capable
};

}  // namespace

// MAC registers that hold a value other than 0 after reset. Each behaviour unit's register block
// adds its rows here (chip id, MAC address, firmware versions, ...).
static void pokeFactoryRegisters(Chip& chip)
{
    for (const DwordValue& reg : std::initializer_list<DwordValue>{
             {0x280, 0x000001A4},   // MDIO control: idle and disabled, clock divider 1, preamble 13
             {0x3048, 0x00000100},  // boot-ROM start parameter: a budget of 2.1 s
         }) {
        chip.poke(reg.offset, reg.value);
    }
}

// The behaviour units of a chip, attached in order: a later one wins where ranges overlap.
// Units keep their state in the chip's registers, spaces and knobs, so they are attached afresh to
// every Chip and survive fromText.
static void attachFactoryUnits(Chip& chip)
{
    attachMsmWindows(chip);
    attachEfuseController(chip);
    attachSemaphores(chip);
    attachMdioMaster(chip);
    attachFwMailbox(chip);
    attachCounterLatches(chip);
    attachConfigMirror(chip);
    attachPcieEqualization(chip);
    attachSerdesLanes(chip);
    attachSerdesStatistics(chip);
    attachDebugMuxes(chip);
    attachBootRom(chip);
    attachFwLink(chip);
    attachFwLog(chip);
    attachSpiFlash(chip);
    attachNwlMailbox(chip);
    attachMacFwBuffer(chip);
    attachUpdateAgent(chip);
    attachDmaEngine(chip);
}

void applyFactoryState(Chip& chip)
{
    auto& config = chip.configSpace();
    config.fill(0);
    for (const DwordValue& dword : FactoryConfig) {
        for (uint32_t i = 0; i < 4; ++i) {
            config[dword.offset + i] = static_cast<uint8_t>(dword.value >> (8 * i));
        }
    }
    pokeFactoryRegisters(chip);
    pokeFactoryCounters(chip);
    pokeFactoryFirmwareAreas(chip);
    pokeFactoryDmaStatus(chip);
    pokeFactoryFuses(chip);
    applyPhyFactory(chip);
    attachFactoryUnits(chip);
}

}  // namespace kvsim
