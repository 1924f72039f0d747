// harpent2: burns eFuses from ".mem" files or one ".mask" file, with the PHY's check value.
#pragma once

#include <cstdint>

#include "kv/device.h"
#include "kv/efuse.h"

constexpr uint32_t HarpentNoEcc = 1;       // -n: no PHY check value
constexpr uint32_t HarpentSkipBurn = 2;    // -s: prepare and compare, burn nothing
constexpr uint32_t HarpentHelp = 4;

constexpr int32_t HarpentEccAuto = -1;     // the slot after the last one in use

struct HarpentOptions {
    const char* device;
    DeviceFamily family;
    uint32_t flags;
    int32_t eccSlot;                       // 0-3, or HarpentEccAuto
    bool memGiven;
    bool maskGiven;
    EfuseMaskEntry wanted[EfuseDwords];    // mask 0: not wanted
};

void harpentDefaultOptions(HarpentOptions* options);

// Parses the command line and reads the configuration files it names into options->wanted. 0 to
// run, ToolHelpShown after the help text, else the status of a bad command line or file (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int harpentParseOptions(int argc, char** argv, HarpentOptions* options);

// The image to burn: the current fuses with the wanted bits, and the PHY check value in its slot when
// the PHY area (dwords 0-31) is asked for bits. StatusDataError when a wanted 0 meets a burned 1,
// StatusEfuseRead when no slot is free; the image is then not to be burned.
int harpentPrepare(const uint32_t current[EfuseDwords], const HarpentOptions& options, uint32_t image[EfuseDwords]);

// What the burn does to the chip, so that the whole sequence can run against a recording fake.
struct EfuseAccess {
    void* context;
    void (*powerSet)(void* context, uint32_t on);
    int (*readAll)(void* context, uint32_t fuses[EfuseDwords]);
    int (*burnAll)(void* context, const uint32_t image[EfuseDwords]);
};

// Power on, read, prepare, print, burn, read back and compare; the power is off again on every path.
// 0 when the fuses read back equal the image, else the status of the step that failed.
int harpentRun(const HarpentOptions& options, const EfuseAccess& access);
