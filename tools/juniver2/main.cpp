// juniver2: displays a .clx image file, or recomputes its stored hashes and writes it out. Opens no device.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "clx/clx.h"
#include "kv/status.h"
#include "kv/tool.h"
#include "kv/util.h"
#include "options.h"
#include "replace_file.h"

namespace {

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

int run(const Juniver2Options& options)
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
    Juniver2Options options = {nullptr, nullptr, false, false};
    int status = juniver2ParseOptions(argc, argv, &options);
    if (status == ToolHelpShown) {
        return StatusOk;
    }
    if (status != StatusOk) {
        return status;
    }
    return run(options);
}
