// The DMA engine's debug multiplexers and the TPB/RPB packet-count selectors.
//
// A debug mux's data register shows the entry that its control register's last value selects:
// muxValue(data address, control value), so an entry read after a wrong control write, or from the
// wrong data register, shows in a tool's output. Writes to a data register are ignored.
//
// The TC0 packet counts: 0x7994 (TPB) and 0x5794 (RPB) show the count that the selector in 0x7990 or
// 0x5790 names, word <selector> of the space "tpbcount" or "rpbcount".
#include <memory>

#include "kvsim/model.h"
#include "stat_units.h"

namespace kvsim {

namespace {

struct MuxPorts {
    uint32_t control;
    uint32_t data;
};

constexpr MuxPorts DebugMuxes[] = {
    {0x1400, 0x1404},   // PHI
    {0x8920, 0x8930},   // TDM
    {0x8510, 0x8508},   // TPB, two data registers on one control
    {0x8510, 0x850C},
    {0x7700, 0x7704},   // TPS
    {0x77F8, 0x77FC},   // THM
    {0x6928, 0x6938},   // RRO
    {0x6924, 0x6934},   // RPB
    {0x6920, 0x6930},   // RDM
    {0x6080, 0x6084},   // RPS
};

class MuxData : public Unit {
public:
    explicit MuxData(uint32_t control) : control_(control) {}

    uint32_t read(Chip& chip, uint32_t address) override { return muxValue(address, chip.peek(control_)); }

    void write(Chip&, uint32_t, uint32_t) override {}

private:
    uint32_t control_;
};

class PacketCount : public Unit {
public:
    PacketCount(uint32_t selector, const char* space) : selector_(selector), space_(space) {}

    uint32_t read(Chip& chip, uint32_t) override { return chip.spaceRead(space_, chip.peek(selector_)); }

    void write(Chip&, uint32_t, uint32_t) override {}

private:
    uint32_t selector_;
    const char* space_;
};

}  // namespace

uint32_t muxValue(uint32_t dataAddress, uint32_t controlValue)
{
    // A 32-bit finaliser: every bit of both inputs reaches every bit of the value.
    uint32_t h = dataAddress * 0x9E3779B1u + controlValue;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

void attachDebugMuxes(Chip& chip)
{
    for (const MuxPorts& mux : DebugMuxes) {
        chip.attach(mux.data, mux.data, std::make_shared<MuxData>(mux.control));
    }
    chip.attach(0x7994, 0x7994, std::make_shared<PacketCount>(0x7990, "tpbcount"));
    chip.attach(0x5794, 0x5794, std::make_shared<PacketCount>(0x5790, "rpbcount"));
}

void pokeFactoryDmaStatus(Chip& chip)
{
    // PCIe host interface (PHI) status: a value of its own in every register the debug dump reads.
    for (uint32_t address = 0x1000; address <= 0x1298; address += 4) {
        chip.poke(address, 0x7A000000u | address << 8 | ((address >> 2) & 0xFFu));
    }
    chip.poke(0x7900, 0x00010F03);   // TPB status, TPB0 status
    chip.poke(0x7918, 0x00000A41);
    chip.poke(0x5700, 0x00020E05);   // RPB status, RPB0 status
    chip.poke(0x5718, 0x00000B62);
    chip.spaceWrite("tpbcount", 8, 0x0001E240);    // TC0 packets through the TPB
    chip.spaceWrite("rpbcount", 16, 0x0001D8F1);   // TC0 packets through the RPB
}

}  // namespace kvsim
