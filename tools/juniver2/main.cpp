// juniver2: displays a .clx image file, or recomputes its stored hashes and writes it out. Opens no device.
#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "clx/clx.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"
#include "replace_file.h"

namespace {

constexpr int OptionHelp = 'h';
constexpr int NonOption = 1;   // what getopt returns for a word when the option string starts with '-'

constexpr ToolOption OptionTable[] = {
    {"help", no_argument, OptionHelp, nullptr},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

struct Options {
    const char* input;
    const char* output;
    bool display;
    bool update;
};

void printUsage()
{
    toolPrintUsageHeader("Display and modify contents of KVC601 .clx image");
    std::puts("Usage: juniver2 [-i] [-u] INPUT [OUTPUT]\n"
              "\n"
              "Options:\n"
              "\n"
              "    -h, --help Display help message.\n"
              "\n"
              "    -i         Display information about provided image.\n"
              "    -u         Update SHA256 hash for NCB, Security Descriptor, Customization\n"
              "               Block, MAC FW, PHY FW, PCIe Serdes, KR Serdes.\n"
              "    INPUT      Input .clx file.\n"
              "    OUTPUT     Output .clx file. Default: INPUT.");
}

// 0 to run, ToolHelpShown when help was shown, else the exit status of a bad command line.
int parseOptions(int argc, char** argv, Options* options)
{
    option longOptions[OptionCount + 1];
    toolLongOptions(OptionTable, OptionCount, longOptions);
    int c;
    while ((c = getopt_long_only(argc, argv, "-hiu", longOptions, nullptr)) != -1) {
        switch (c) {
        case OptionHelp:
            printUsage();
            return ToolHelpShown;
        case 'i':
            options->display = true;
            break;
        case 'u':
            options->update = true;
            break;
        case NonOption:
            if (options->input == nullptr) {
                options->input = optarg;
            } else if (options->output == nullptr) {
                options->output = optarg;
            } else {
                return toolRejectArgument(argv[0], optarg);
            }
            break;
        default:
            return StatusCommandLine;   // getopt has said why
        }
    }
    return StatusOk;
}

// The whole file at its exact size into *image (malloc'ed, at least one byte); 0 or 67 with the message.
// Only a regular file has a size to trust: a folder's end lies at the largest offset there is.
int readImage(FILE* file, const char* path, uint8_t** image, size_t* length)
{
    struct stat info {};
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    const long size = regular ? fileSize(file) : -1;
    uint8_t* buffer = size >= 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (buffer == nullptr || std::fread(buffer, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
        std::free(buffer);
        std::printf("Error: Failed to read file - '%s'\n", path);
        return StatusFileOpen;
    }
    *image = buffer;
    *length = static_cast<size_t>(size);
    return StatusOk;
}

int run(const Options& options)
{
    // Without OUTPUT the file is opened for writing too, as it is rewritten in place, even for -i: a
    // file that cannot be written is refused before anything is done.
    FILE* input = options.input != nullptr ? std::fopen(options.input, options.output != nullptr ? "rb" : "r+b")
                                           : nullptr;
    if (input == nullptr) {
        std::printf("Error: Failed to open file - '%s'\n", options.input != nullptr ? options.input : "");
        return StatusFileOpen;
    }
    uint8_t* image = nullptr;
    size_t length = 0;
    int status = readImage(input, options.input, &image, &length);
    if (status == StatusOk && options.display) {
        clxPrintImage(image, length);
    } else if (status == StatusOk && options.update) {
        clxUpdateHashes(image, length);
        const char* destination = options.output != nullptr ? options.output : options.input;
        std::printf("Openning output file '%s'\n", destination);
        status = replaceFile(destination, image, length);
    }
    std::free(image);
    std::fclose(input);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("juniver2");
    Options options = {nullptr, nullptr, false, false};
    int status = parseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    return run(options);
}
