// The banner, keyword, usage-head and option-table helpers of the tools.
#include <cstdio>
#include <vector>

#include "kv/status.h"
#include "kv/tool.h"
#include "kv/version.h"

// Prints the tool name and the release version, followed by an empty line.
void toolPrintBanner(const char* name) { std::printf("%s %s\n\n", name, kvReleaseVersion()); }

// Writes *family only on success; an unrecognized keyword prints the error and returns
// StatusCommandLine, leaving *family untouched.
int toolParseFamily(const char* keyword, DeviceFamily* family)
{
    const DeviceFamily parsed = devFamilyFromKeyword(keyword);
    // A keyword that yields Auto is refused too, so the caller never receives Auto from here.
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

// Option names are padded to width after four leading spaces and one separator space. So
// continuation lines use width + 5 spaces to line up under the help text: with width 20, both
// start at column 25.
void toolPrintDeviceHelp(int width, const char* families)
{
    std::printf("    %-*s %s\n\n", width, "-h, --help", "Display help message.");
    std::printf("    %-*s %s\n", width, "-d DEVICE", "Device name from lorkest tool.");
    std::printf("%*sYou can use shortcuts to access the first device\n", width + 5, "");
    std::printf("%*sin a family: %s.\n", width + 5, "", families);
    std::printf("    %-*s %s\n", width, "-t TYPE", "Device type. By default program tries to detect device");
    std::printf("%*stype by analyzing DEVICE name.\n", width + 5, "");
    std::printf("%*sYou can specify one of the following: %s.\n", width + 5, "", families);
}

// Returns StatusCommandLine so that callers can return this call's result directly.
int toolRejectArgument(const char* program, const char* word)
{
    std::printf("%s: unrecognized argument '%s'\n", program, word);
    return StatusCommandLine;
}

// out must hold count + 1 entries: the last is the all-zero entry that marks the end for
// getopt_long. The flag pointer is null, so getopt returns the entry's key as the option's value.
void toolLongOptions(const ToolOption* table, size_t count, option* out)
{
    for (size_t i = 0; i < count; ++i) {
        out[i] = {table[i].name, table[i].hasArg, nullptr, table[i].key};
    }
    out[count] = {nullptr, 0, nullptr, 0};
}

// Entries without help text are still accepted options; they are just not listed. Prefix "--",
// name "file" and argument "PATH" give "--file PATH"; a longer name than the 63-character buffer
// holds is cut short.
void toolPrintOptionHelp(const ToolOption* table, size_t count, const char* prefix, int width)
{
    char name[64];
    for (size_t i = 0; i < count; ++i) {
        if (table[i].help == nullptr) {
            continue;
        }
        const char* argument = table[i].argument;
        std::snprintf(name, sizeof name, "%s%s%s%s", prefix, table[i].name, argument != nullptr ? " " : "",
                      argument != nullptr ? argument : "");
        std::printf("    %-*s %s\n", width, name, table[i].help);
    }
}

int toolParseOptions(int argc, char** argv, const char* shortOptions, const ToolOption* table, size_t count,
                     void (*printUsage)(), const char** device, DeviceFamily* family, ToolOptionHandler handle,
                     void* context)
{
    return toolParseOptionsWith(argc, argv, shortOptions, table, count, printUsage, device, family, handle, context,
                                ToolParseRules{});
}

int toolParseOptionsWith(int argc, char** argv, const char* shortOptions, const ToolOption* table, size_t count,
                         void (*printUsage)(), const char** device, DeviceFamily* family, ToolOptionHandler handle,
                         void* context, const ToolParseRules& rules)
{
    // The extra entry holds the all-zero terminator written by toolLongOptions.
    std::vector<option> longOptions(count + 1);   // as long as the table, whatever its size
    toolLongOptions(table, count, longOptions.data());
    int c;
    // With longOnly, a long option is also recognized after a single '-'.
    while ((c = rules.longOnly ? getopt_long_only(argc, argv, shortOptions, longOptions.data(), nullptr)
                               : getopt_long(argc, argv, shortOptions, longOptions.data(), nullptr)) != -1) {
        int status = StatusOk;
        switch (c) {
        case 'h':
            if (printUsage != nullptr) {
                printUsage();
            }
            // ToolHelpShown differs from StatusOk, so the caller can tell that it should stop
            // without it being an error.
            return ToolHelpShown;
        case 'd':
            *device = optarg;
            break;
        case 't':
            // Without a family to fill, -t goes to the handler like any other option.
            status = family != nullptr ? toolParseFamily(optarg, family) : handle(c, optarg, context);
            break;
        // getopt returns 1 for a plain word only when shortOptions starts with '-'; the word is in
        // optarg.
        case 1:
            if (!rules.wordsToHandler) {
                return toolRejectArgument(argv[0], optarg);
            }
            status = handle(c, optarg, context);
            break;
        // '?' marks an unknown option; ':' marks a missing argument when shortOptions asks for
        // that distinction. The handler then receives a null argument.
        case '?':
        case ':':
            if (!rules.refusedToHandler) {
                return StatusCommandLine;   // getopt has said what it did not accept
            }
            status = handle(c, nullptr, context);
            break;
        default:
            status = handle(c, optarg, context);
        }
        // The first status other than StatusOk ends parsing and is returned unchanged.
        if (status != StatusOk) {
            return status;
        }
    }
    // Without the leading "-" getopt has moved the words behind the options.
    if (shortOptions[0] != '-' && optind < argc) {
        // Only the first leftover word is reported.
        return toolRejectArgument(argv[0], argv[optind]);
    }
    return StatusOk;
}
