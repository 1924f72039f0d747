// What the boot ROM and the firmware received from the host, kept whole for the tests: in binary files
// beside the state file ("<state>.boot-image" and ".boot-iti", <state> the file KVSIM_STATE's links
// lead to), or for the process alone when there is no state file. Positions are byte offsets into the
// image or the ITI data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boot_internal.h"
#include "model_internal.h"

namespace kvsim {

namespace {

std::vector<uint8_t> processCopies[2];

std::string storePath(BootData which)
{
    const std::string state = chipFilesPath();
    if (state.empty()) {
        return {};
    }
    return state + (which == BootData::Image ? ".boot-image" : ".boot-iti");
}

}  // namespace

void bootStoreClear(BootData which)
{
    const std::string path = storePath(which);
    if (path.empty()) {
        processCopies[static_cast<int>(which)].clear();
        return;
    }
    unlink(path.c_str());
}

void bootStoreWrite(BootData which, uint64_t position, const std::vector<uint8_t>& bytes)
{
    const std::string path = storePath(which);
    if (path.empty()) {
        std::vector<uint8_t>& copy = processCopies[static_cast<int>(which)];
        if (copy.size() < position + bytes.size()) {
            copy.resize(position + bytes.size());
        }
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(position));
        return;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::vector<uint8_t> bootStoreRead(BootData which)
{
    const std::string path = storePath(which);
    if (path.empty()) {
        return processCopies[static_cast<int>(which)];
    }
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    struct stat info = {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
    }
    close(fd);
    return bytes;
}

}  // namespace kvsim
