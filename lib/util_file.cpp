// File size, a whole-file reader and a line reader that grows its own buffer.
#include "kv/util.h"

#include <cstdint>
#include <cstdlib>

// Saves the current position, seeks to the end to read the size, then seeks back. Returns -1 if
// any of the three steps fails.
long fileSize(FILE* file)
{
    const long position = std::ftell(file);
    if (position < 0) {
        return -1;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file);
    if (std::fseek(file, position, SEEK_SET) != 0) {
        return -1;
    }
    return size;
}

// Returns FileReadOpenFailed, leaving *size at 0, when the file cannot be opened. It returns
// FileReadShort when the size is unknown, larger than a uint32_t can hold, or not fully read.
int fileReadWhole(const char* path, std::vector<uint8_t>* data, uint32_t* size)
{
    *size = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return FileReadOpenFailed;
    }
    const long length = fileSize(file);
    // The limit matches the 32-bit size handed back through *size.
    bool ok = length >= 0 && static_cast<unsigned long>(length) <= 0xFFFFFFFFul;
    *size = static_cast<uint32_t>(length);
    if (ok) {
        data->resize(static_cast<size_t>(length));
        // A read that returns fewer bytes than the file's size counts as short.
        ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    }
    std::fclose(file);
    return ok ? FileReadOk : FileReadShort;
}

// Grows by a quarter (at least to 128 bytes); on failure the caller's buffer and size are untouched.
static bool growLineBuffer(char** buffer, size_t* size)
{
    constexpr size_t minimumSize = 128;
    // Sizes grow by a quarter each time: 128, then 160, then 200; a size of 0 goes straight to
    // 128.
    const size_t step = *size / 4;
    // Refuses to grow when the sum would wrap past SIZE_MAX.
    if (*size > SIZE_MAX - step) {
        return false;
    }
    size_t newSize = *size + step;
    if (newSize < minimumSize) {
        newSize = minimumSize;
    }
    char* grown = static_cast<char*>(std::realloc(*buffer, newSize));
    if (grown == nullptr) {
        return false;
    }
    *buffer = grown;
    *size = newSize;
    return true;
}

// Reads up to and including the next '\n' into a buffer that grows as needed, and returns the
// number of characters stored without the terminator. It returns -1 at end of input, on a null
// argument, or when memory runs out. For "ab\n" it stores 'a', 'b', '\n', '\0' and returns 3. The
// buffer stays the caller's to free.
ssize_t readLine(char** buffer, size_t* size, FILE* file)
{
    constexpr size_t initialSize = 128;
    if (buffer == nullptr || size == nullptr || file == nullptr) {
        return -1;
    }
    // Reading the first character before allocating means that end of input allocates nothing.
    int c = std::fgetc(file);
    if (c == EOF) {
        return -1;
    }
    if (*buffer == nullptr) {
        *buffer = static_cast<char*>(std::malloc(initialSize));
        if (*buffer == nullptr) {
            return -1;
        }
        *size = initialSize;
    }
    // Growing whenever i + 1 reaches the size keeps room for the terminator after every character.
    size_t i = 0;
    for (;;) {
        if (i + 1 >= *size && !growLineBuffer(buffer, size)) {
            return -1;
        }
        (*buffer)[i++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
        c = std::fgetc(file);
        if (c == EOF) {
            // A last line without '\n' is still returned, ending at end of input.
            break;
        }
    }
    (*buffer)[i] = '\0';
    return static_cast<ssize_t>(i);
}
