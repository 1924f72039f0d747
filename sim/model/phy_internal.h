// What the PHY's source files and the MAC-side units around it share with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvsim/model.h"

namespace kvsim {

// The space holding one MMD's register file: "mmd" and the MMD in two upper-case hex digits.
std::string mmdSpace(uint32_t mmd);

// A PHY register file word, 16 bits, without any behaviour and untraced.
uint16_t phyPeek(const Chip& chip, uint32_t mmd, uint32_t reg);
void phyPoke(Chip& chip, uint32_t mmd, uint32_t reg, uint16_t value);

// The MMDs the PHY serves only through its indirect window (1E.C47C-C47F).
bool indirectOnlyMmd(uint32_t mmd);

// A register with a behaviour, reached from phyRead / phyWrite once the PHY has answered and from
// the indirect window. Plain register-file words otherwise.
uint16_t phyRegisterRead(Chip& chip, uint32_t mmd, uint32_t reg);
void phyRegisterWrite(Chip& chip, uint32_t mmd, uint32_t reg, uint16_t value);

// A behaviour inside the PHY on registers first..last of one MMD, as Unit is on the MAC bus.
struct PhyBehaviour {
    uint32_t mmd;
    uint32_t first;
    uint32_t last;
    uint32_t flags;   // the behaviour's own (the counters mark the ones the latch holds)
    uint16_t (*read)(Chip& chip, const PhyBehaviour& self, uint32_t reg);
    void (*write)(Chip& chip, const PhyBehaviour& self, uint32_t reg, uint16_t value);
};

struct PhyBehaviours {
    const PhyBehaviour* table;
    size_t count;
};

// One table per file: the indirect window, the memory window, the counters and their latch, the
// transmitter test modes, the firmware's debug buffer.
PhyBehaviours indirectWindowBehaviours();
PhyBehaviours memoryWindowBehaviours();
PhyBehaviours counterBehaviours();
PhyBehaviours testModeBehaviours();
PhyBehaviours debugBufferBehaviours();

// "MM.RRRR", the way PHY registers are written in events.
std::string phyRegisterName(uint32_t mmd, uint32_t reg);

// Hardware semaphore n (0-15) is held, by this chip's users or by the "other owner" of its knob.
bool semaphoreHeld(const Chip& chip, uint32_t n);

// The factory PHY: register files, PHY memory and the firmware's counter block.
void applyPhyFactory(Chip& chip);

// The MAC-side units around the PHY and the firmware.
void attachSemaphores(Chip& chip);   // 0x3A0-0x3DC
void attachMdioMaster(Chip& chip);   // 0x280-0x290
void attachFwMailbox(Chip& chip);    // 0x200-0x20C

// Adds to the 32-bit PHY counter whose low half is register low of the MMD (the high half at low + 1).
void phyCounterAdd(Chip& chip, uint32_t mmd, uint32_t low, uint32_t amount);

}  // namespace kvsim
