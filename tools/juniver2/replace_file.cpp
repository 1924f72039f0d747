// Replacing a file through a new file beside it and a rename.
#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv/status.h"

namespace {

int openFailed(const char* path)
{
    std::printf("Error: Failed to open file - '%s'\n", path);
    return StatusFileOpen;
}

int writeFailed(const char* path)
{
    std::printf("Error: Failed to write file - '%s'\n", path);
    return StatusFileOpen;
}

// Every byte written, flushed and the file closed; false when any step fails.
bool writeAll(FILE* file, const uint8_t* data, size_t size, bool sync)
{
    bool ok = std::fwrite(data, 1, size, file) == size;
    ok = std::fflush(file) == 0 && ok;
    ok = (!sync || fsync(fileno(file)) == 0) && ok;
    return std::fclose(file) == 0 && ok;
}

// A device or other special file: written where it is, as a plain "wb" open would.
int writeInPlace(const char* path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return openFailed(path);
    }
    return writeAll(file, data, size, false) ? StatusOk : writeFailed(path);
}

mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int replaceFile(const char* path, const uint8_t* data, size_t size)
{
    // A link is followed, so that the file it names is replaced and the link stays.
    std::string target = path;
    if (char* resolved = realpath(path, nullptr); resolved != nullptr) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return writeInPlace(path, data, size);
    }
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return openFailed(path);
    }
    if (exists) {
        (void)!fchown(fd, old.st_uid, old.st_gid);   // kept where allowed; only root may give a file away
    }
    FILE* file = fchmod(fd, exists ? old.st_mode & 07777 : newFileMode()) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return writeFailed(path);
    }
    if (!writeAll(file, data, size, true) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return writeFailed(path);
    }
    return StatusOk;
}
