// fostrel2: captures the MAC firmware's log window into a binary log and decodes records into text
// with the message catalogue; with -f it decodes a binary log written earlier, without a device.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "capture.h"
#include "fostrel2.h"
#include "fwlog.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"

namespace {

// Decodes a binary log whole, all its records (last -1).
int decodeFile(const char* path, const char* textPath, const FwLogCatalogue* catalogue, FILE* text)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("Error: Failed to open file '%s' for reading\n", path);
        return StatusFileOpen;
    }
    const long size = fileSize(file);
    bool ok = size >= 0 && static_cast<unsigned long>(size) <= 0xFFFFFFFFul;
    std::vector<uint8_t> data;
    if (ok) {
        data.resize(static_cast<size_t>(size));
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!ok) {
        std::printf("Error: Failed to read file '%s'\n", path);
        return StatusFileOpen;
    }
    fwLogPrintTextDestination(textPath);
    std::fflush(stdout);
    fwLogDecodeBuffer(data.data(), static_cast<uint32_t>(data.size()), -1, catalogue, nullptr, text);
    return StatusOk;
}

// Whether two paths name one existing file.
bool sameFile(const char* a, const char* b)
{
    struct stat sa = {};
    struct stat sb = {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int run(const FwLogOptions& options, FwLogCatalogue* catalogue)
{
    const FwLogCatalogue* decoding = nullptr;
    if (options.catalogue != nullptr) {
        if (int status = fwLogCatalogueLoad(options.catalogue, catalogue); status != StatusOk) {
            return status;
        }
        decoding = catalogue;
    }
    FILE* text = decoding != nullptr ? stdout : nullptr;
    const char* textPath = decoding != nullptr ? options.text : nullptr;
    if (textPath != nullptr) {
        // Creating the output would empty the input before it is read.
        if (options.input != nullptr && sameFile(options.input, textPath)) {
            std::printf("Error: Output file '%s' is the input file\n", textPath);
            return StatusFileOpen;
        }
        text = std::fopen(textPath, "wb");
        if (text == nullptr) {
            std::printf("Error: Failed to open file '%s' for writing\n", textPath);
            return StatusFileOpen;
        }
    }
    const int status = options.input != nullptr ? decodeFile(options.input, textPath, decoding, text)
                                                : fwLogCapture(options, decoding, text);
    if (textPath != nullptr) {
        std::fclose(text);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    toolPrintBanner("fostrel2");
    FwLogOptions options;
    const int parsed = fwLogParseOptions(argc, argv, &options);
    if (parsed != StatusOk) {
        return parsed == ToolHelpShown ? StatusOk : parsed;
    }
    FwLogCatalogue catalogue;
    const int status = run(options, &catalogue);
    fwLogCatalogueListFree(&catalogue.shortList);
    fwLogCatalogueListFree(&catalogue.longList);
    return status;
}
