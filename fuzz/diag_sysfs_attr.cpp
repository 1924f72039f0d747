// brisklinkPCI's sysfs attribute reader on any file content: no terminator, 255 bytes and more,
// embedded NULs. The file read and the in-memory parse must agree with strtoull over the first 255
// bytes up to the first NUL, and neither may touch memory outside its buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "diag_internal.h"

namespace {

int folder = -1;
std::string folderPath;

void removeFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(folderPath, ec);
}

bool prepare()
{
    if (folder >= 0) {
        return true;
    }
    char name[] = "/tmp/diag-attr-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        return false;
    }
    folderPath = name;
    std::atexit(removeFolder);
    folder = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0;
}

uint64_t expected(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    return std::strtoull(text.c_str(), nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!prepare()) {
        std::fprintf(stderr, "diag_sysfs_attr: cannot make a folder for the attribute\n");
        std::abort();
    }
    const uint8_t none = 0;
    if (data == nullptr) {
        data = &none;
    }
    const int fd = openat(folder, "attribute", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    close(fd);
    const uint64_t want = expected(data, size);
    // An empty file reads as 0 like an unreadable one.
    if (readSysfsValue(folder, "attribute") != (size == 0 ? 0 : want)) {
        std::abort();
    }
    if (parseSysfsNumber(reinterpret_cast<const char*>(data), size) != want) {
        std::abort();
    }
    return 0;
}
