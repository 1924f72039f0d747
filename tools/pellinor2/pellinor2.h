// pellinor2: burns eFuses through the boot ROM's maintenance mode. Its command line, the boot-ROM
// command files and the built-in commands (options, command files and builders: pellinor2_core), and
// the exchange with the boot ROM (rbl.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kv/device.h"
#include "kv/efuse.h"

// One maintenance command: little-endian dwords, word 0 its length in dwords, word 1 its code.
struct RblCommand {
    std::vector<uint32_t> words;
};

constexpr uint32_t RblCodeMacAddress = 2;
constexpr uint32_t RblCodeVddq = 4;
constexpr uint32_t RblCodeFuseRows = 5;
// A fuse-row command burns from dword 34 + its row on; the rows of the two override MAC addresses.
constexpr uint32_t RblFuseRowBase = 34;
constexpr uint32_t RblRowOverride1 = 3;
constexpr uint32_t RblRowOverride2 = 5;
// The programming power register (0x3360): power-down bit, level field, enable bit.
constexpr uint32_t RblVddqPowerDown = 1u << 24;
constexpr uint32_t RblVddqLevelShift = 16;
constexpr uint32_t RblVddqLevelMask = 0x1F;
constexpr uint32_t RblVddqEnable = 0x1;

// Option flags.
constexpr unsigned RblOptMac = 0x1;        // -m
constexpr unsigned RblOptFiles = 0x2;      // -e: files may carry MAC address and VDDQ commands; no ramps
constexpr unsigned RblOptNoReset = 0x4;    // -s
constexpr unsigned RblOptSerial = 0x8;     // -n
constexpr unsigned RblOptMaco1 = 0x10;
constexpr unsigned RblOptMaco2 = 0x20;

struct RblToolOptions {
    const char* device;
    DeviceFamily family;
    unsigned flags;
    std::vector<RblCommand> files;   // the command files, in command-line order
    uint8_t mac[6];                  // in the order written
    char serial[24];                 // zero-padded
    uint8_t maco1[6];                // reversed: byte 0 is the last field written
    uint8_t maco2[6];
};

void rblToolDefaultOptions(RblToolOptions* options);
// 0 to run, ToolHelpShown after the help text, else the status to end with (its message printed).
// Command files are read and checked as they come. The caller resets getopt (optind) before a second
// parse in one process.
int rblToolParseOptions(int argc, char** argv, RblToolOptions* options);

// A command file read whole and checked; 0, or 67 / 61 after its message.
int rblCommandFileRead(const char* path, RblCommand* command);
// What is wrong with a command's bytes, or nullptr.
const char* rblCommandFileCheck(const uint8_t* bytes, size_t size);

// The built-in commands. The override MAC address is given as parsed (reversed).
RblCommand rblMacCommand(const uint8_t mac[6]);
RblCommand rblSerialCommand(const char serial[24]);
RblCommand rblOverrideMacCommand(const uint8_t reversed[6], int which);
// The VDDQ command that ramps from the current level up to full or down to off.
RblCommand rblVddqCommand(uint32_t currentLevel, bool up);

// Where a built-in command's burn lands: the fuse bytes from firstByte on (a MAC address command in
// bytes 128-133, a fuse-row command from dword 34 + its row on, an override row without its last
// byte). None for any other command.
struct RblFuseBytes {
    uint64_t firstByte;
    std::vector<uint8_t> bytes;
};
RblFuseBytes rblCommandFuseBytes(const RblCommand& command);
// 0 when the fuses hold no 1 where the command's bytes have a 0 (a field that already holds exactly
// these bits passes); else the refusal for the first such dword, and StatusDataError.
int rblCommandBurnable(const RblCommand& command, const uint32_t fuses[EfuseDwords]);

// The 7-bit check code of up to 57 data bits, and of one to three 16-bit words (word 0 lowest).
uint8_t eccOverride7(uint64_t data);
uint8_t eccOverride7Words(const uint16_t* words, int count);

// The boot ROM's status word 0x33E4 and its verdict: 0, 72 (maintenance not supported) or 76.
uint32_t rblStatusRead(DeviceHandle* handle);
int rblStatusCheck(uint32_t status);
int rblMaintenanceEnter(DeviceHandle* handle, bool skipReset);
// Runs one command; *handed (when given) tells whether the boot ROM was idle and so took it.
int rblCommandExecute(DeviceHandle* handle, const RblCommand& command, bool* handed = nullptr);
int rblVddqRamp(DeviceHandle* handle, bool up, bool* handed = nullptr);
