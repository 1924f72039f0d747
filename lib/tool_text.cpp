// The banner, keyword, usage-head and option-table helpers of the tools.
#include <cstdio>

#include "kv/status.h"
#include "kv/tool.h"
#include "kv/version.h"

void toolPrintBanner(const char* name) { std::printf("%s %s\n\n", name, kvReleaseVersion()); }

int toolParseFamily(const char* keyword, DeviceFamily* family)
{
    const DeviceFamily parsed = devFamilyFromKeyword(keyword);
    if (parsed == Auto) {
        std::printf("Error: Unrecognized HW Interface type - '%s'\n", keyword);
        return StatusCommandLine;
    }
    *family = parsed;
    return StatusOk;
}

void toolPrintUsageHeader(const char* description)
{
    std::printf("Built on kernel: %s\n\n%s\n\n", kvBuildKernel(), description);
}

void toolPrintDeviceHelp()
{
    std::printf("    -h, --help Display help message.\n"
                "\n"
                "    -d DEVICE  Device name from lorkest tool.\n"
                "               You can use shortcuts to access the first device\n"
                "               in a family: PCI, J3, DIAG.\n"
                "    -t TYPE    Device type. By default program tries to detect device\n"
                "               type by analyzing DEVICE name.\n"
                "               You can specify one of the following: PCI, J3, DIAG.\n");
}

int toolRejectArgument(const char* program, const char* word)
{
    std::printf("%s: unrecognized argument '%s'\n", program, word);
    return StatusCommandLine;
}

void toolLongOptions(const ToolOption* table, size_t count, option* out)
{
    for (size_t i = 0; i < count; ++i) {
        out[i] = {table[i].name, table[i].hasArg, nullptr, table[i].key};
    }
    out[count] = {nullptr, 0, nullptr, 0};
}

void toolPrintOptionHelp(const ToolOption* table, size_t count, const char* prefix, int width)
{
    char name[64];
    for (size_t i = 0; i < count; ++i) {
        if (table[i].help == nullptr) {
            continue;
        }
        std::snprintf(name, sizeof name, "%s%s", prefix, table[i].name);
        std::printf("    %-*s %s\n", width, name, table[i].help);
    }
}
