// The ioctl stand-in for a test program that links the plug-in's code: this definition takes the
// place of the C library's ioctl in the program.
#include <sys/ioctl.h>

#include <cstdarg>

#include "revevo/ioctl.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    return revevo::standinIoctl(fd, request, argument);
}
