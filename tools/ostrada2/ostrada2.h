// ostrada2: reads and writes the controller's MAC, 64-bit, PHY, MSM and NCSI MSM registers and its
// firmware and PHY memory, one action per run or one per line of its interactive shell.
#pragma once

#include <cstdint>

#include "kv/device.h"

// The actions; the option codes of the long-option table are these same numbers.
enum RegToolAction : int {
    ActionNone = 256,
    ActionHelp = 257,
    ActionReadMac = 258,         // rr
    ActionWriteMac = 259,        // wr
    ActionReadMac64 = 260,       // rr64
    ActionWriteMac64 = 261,      // wr64
    ActionReadPhy = 262,         // rpr
    ActionWritePhy = 263,        // wpr
    ActionReadMem = 264,         // rm
    ActionReadPhyMem = 265,      // rpm
    ActionReadMsm = 266,         // rmsm
    ActionWriteMsm = 267,        // wmsm
    ActionReadNcsiMsm = 268,     // rnmsm
    ActionWriteNcsiMsm = 269,    // wnmsm
    ActionShell = 270,           // -i
    ActionReadMacBare = 271,     // rrh
    ActionReadMemLines = 272,    // rmh
    ActionExit = 273,            // exit (leaves the shell)
};

struct RegToolOptions {
    const char* deviceName;
    DeviceFamily family;
    int32_t devId;               // -1: not given
    int32_t phyId;               // -1: not given
    int action;                  // RegToolAction
    const char* argument;        // register spec or address of the action
    uint32_t value;              // value of a 32-bit write or SIZE of a memory read
    uint64_t wideValue;          // value of -wr64
    int valueGiven;
    const char* valueText;       // the value word as given, for its parse message
};

// The short options of the command line and of a shell line.
constexpr const char* RegToolShortOptions = "-hd:it:";
constexpr const char* ShellShortOptions = "-h";

// Resets every field and the option parser, then reads argv. 0 (help shown as action ActionHelp) or
// the status of a bad command line after its message.
int regToolParseOptions(int argc, char** argv, const char* shortOptions, RegToolOptions* options);
void regToolPrintUsage();
// A number word of the command line: decimal, 0x hexadecimal or 0 octal, nothing after it, no sign,
// at most max. false for anything else.
bool regToolParseNumber(const char* text, uint64_t max, uint64_t* value);

// Carries out one action on an open device; 0 or the status of the failing step.
int regToolExecute(DeviceHandle* handle, const RegToolOptions* options);
// The memory reads (rm, rmh, rpm).
int regToolReadMemory(DeviceHandle* handle, const RegToolOptions* options);

// The interactive shell.
using ShellLineHandler = void (*)(char* line, DeviceHandle* handle);
void shellRun(const char* prompt, ShellLineHandler handler, DeviceHandle* handle);
void shellHandleLine(char* line, DeviceHandle* handle);
// Splits text in place at blanks, tabs, CR, LF and BEL; a NULL-terminated array of words the caller
// frees, or nullptr when it cannot be allocated.
char** shellTokenize(char* text);
void shellOnSigint(int signal);
void shellStop();
int shellStopped();
void shellReset();
