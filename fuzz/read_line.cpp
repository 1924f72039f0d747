// Reads the input as a file line by line: every line comes back whole, in order, terminated, with
// the newline only at its end, and the lines together give back every byte of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fmemopen wants a writable buffer and refuses an empty one on some C libraries; keep one byte.
    std::vector<char> bytes(size + 1, '\0');
    if (size > 0) {
        std::memcpy(bytes.data(), data, size);
    }
    FILE* file = fmemopen(bytes.data(), size > 0 ? size : 1, "r");
    if (file == nullptr) {
        return 0;
    }
    if (size == 0) {
        std::fgetc(file);  // the one placeholder byte: leave the file at its end
    }
    const char* input = reinterpret_cast<const char*>(data);

    char* buffer = nullptr;
    size_t bufferSize = 0;
    size_t consumed = 0;
    ssize_t length;
    while ((length = readLine(&buffer, &bufferSize, file)) != -1) {
        const size_t n = static_cast<size_t>(length);
        if (n == 0 || n >= bufferSize || buffer[n] != '\0' || consumed + n > size ||
            std::memcmp(buffer, input + consumed, n) != 0) {
            std::abort();
        }
        const void* newline = std::memchr(buffer, '\n', n);
        const bool lastLine = consumed + n == size;
        if (newline != nullptr ? newline != buffer + n - 1 : !lastLine) {
            std::abort();
        }
        consumed += n;
    }
    if (consumed != size) {
        std::abort();
    }
    std::free(buffer);
    std::fclose(file);
    return 0;
}
