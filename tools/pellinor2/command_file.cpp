// Boot-ROM command files: read whole and checked before anything reaches the chip.
#include <cstdio>

#include "kv/status.h"
#include "kv/util.h"
#include "pellinor2.h"

namespace {

// A file shorter than this cannot hold the length and command-code dwords read below.
constexpr size_t MinBytes = 16;   // four dwords

// Little-endian: bytes 01 02 03 04 give 0x04030201. The caller must make sure at + 3 is inside the
// buffer.
uint32_t dwordAt(const uint8_t* bytes, size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

// Returns the first problem found, or nullptr. The size checks come first, so the reads at offsets
// 0 and 4 stay inside the buffer; e.g. a 20-byte file needs 5 as its first dword and a command
// code from 1 to 6.
const char* rblCommandFileCheck(const uint8_t* bytes, size_t size)
{
    if (size % 4 != 0) {
        return "File size should be a multiple of 4";
    }
    if (size < MinBytes) {
        return "Command should be at least 4 dwords";
    }
    if (size / 4 != dwordAt(bytes, 0)) {
        return "File length and command length (first dword) are inconsistent";
    }
    const uint32_t code = dwordAt(bytes, 4);
    if (code < 1 || code > 6) {
        return "Incorrect (unknown) command code";
    }
    return nullptr;
}

int rblCommandFileRead(const char* path, RblCommand* command)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("Error: Failed to open file '%s' for reading\n", path);
        return StatusFileOpen;
    }
    const long size = fileSize(file);
    std::vector<uint8_t> bytes;
    // The sizes printed and compared are 32-bit: a larger file is refused as unreadable.
    bool ok = size >= 0 && static_cast<unsigned long>(size) <= 0xFFFFFFFFul;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!ok) {
        std::printf("Error: Failed to read %u bytes from file '%s'\n", static_cast<unsigned>(size), path);
        return StatusFileOpen;
    }
    if (const char* problem = rblCommandFileCheck(bytes.data(), bytes.size()); problem != nullptr) {
        std::printf("Error '%s': %s\n", path, problem);
        return StatusBadArgument;
    }
    // command is filled only after every check has passed, so a refused file leaves it as it was.
    command->words.resize(bytes.size() / 4);
    for (size_t i = 0; i < command->words.size(); ++i) {
        command->words[i] = dwordAt(bytes.data(), 4 * i);
    }
    return StatusOk;
}
