// One sysfs attribute as a number: at most 255 bytes of the file, read as strtoull reads with base 0
// ("0x" hexadecimal, a leading 0 octal, else decimal). A file that cannot be opened or read is 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diag_internal.h"

namespace {

constexpr size_t AttributeBytes = 255;

// Shared by every attribute read; the plug-in is called from one thread.
char attributeBuffer[AttributeBytes + 1];

}  // namespace

uint64_t parseSysfsNumber(const char* bytes, size_t length)
{
    const size_t n = length < AttributeBytes ? length : AttributeBytes;
    std::memcpy(attributeBuffer, bytes, n);
    attributeBuffer[n] = '\0';
    return std::strtoull(attributeBuffer, nullptr, 0);
}

uint64_t readSysfsValue(int directory, const char* path)
{
    const int fd = openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const ssize_t n = read(fd, attributeBuffer, AttributeBytes);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    attributeBuffer[n] = '\0';
    return std::strtoull(attributeBuffer, nullptr, 0);
}
