// galvori2: reads a range of the eFuse array and prints it in one of five formats, or verifies it
// against a ".mask" file.
#pragma once

#include <cstdint>

#include "kv/device.h"
#include "kv/efuse.h"

enum EfuseOutputFormat : int {
    FormatList,
    FormatTable,
    FormatMem,
    FormatMask,
    FormatStructured,
};

struct GalvoriOptions {
    const char* device;
    DeviceFamily family;
    uint32_t start;            // below EfuseDwords once parsed
    uint32_t count;            // start + count at most EfuseDwords once parsed
    EfuseOutputFormat format;
    const char* maskPath;      // nullptr: print, else verify against this file
};

GalvoriOptions galvoriDefaultOptions();

// 0 to run, ToolHelpShown after the help text, else the status of a bad command line (its message
// printed). The caller resets getopt (optind) before a second parse in one process.
int galvoriParseOptions(int argc, char** argv, GalvoriOptions* options);

// The formats over the whole image; only dwords start to start + count - 1 were read (the others are 0).
void galvoriPrint(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count, EfuseOutputFormat format);
void galvoriPrintStructured(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count);

// Compares the range with the ".mask" file: 0 when every masked bit matches, StatusEfuseRead after
// naming each dword that differs, or the parser's status.
int galvoriVerify(const uint32_t image[EfuseDwords], uint32_t start, uint32_t count, const char* maskPath);
