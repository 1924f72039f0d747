// brisklinkPCI's sysfs attribute reader on any file content: no terminator, 255 bytes and more,
// embedded NULs. The file read and the in-memory parse must agree with strtoull over the first 255
// bytes up to the first NUL, and neither may touch memory outside its buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diag_internal.h"
#include "fuzz_memfile.h"

namespace {

// The attribute is a file in memory, opened as the plug-in opens a sysfs attribute: by its name in a
// folder, here /proc/self/fd.
int procFds()
{
    static const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::fprintf(stderr, "diag_sysfs_attr: cannot open /proc/self/fd\n");
        std::abort();
    }
    return folder;
}

uint64_t expected(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    return std::strtoull(text.c_str(), nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t none = 0;
    if (data == nullptr) {
        data = &none;
    }
    static FuzzMemFile attribute("diag-attr-fuzz");
    attribute.write(data, size);
    const uint64_t want = expected(data, size);
    // An empty file reads as 0 like an unreadable one.
    if (readSysfsValue(procFds(), attribute.name()) != (size == 0 ? 0 : want)) {
        std::abort();
    }
    if (parseSysfsNumber(reinterpret_cast<const char*>(data), size) != want) {
        std::abort();
    }
    return 0;
}
