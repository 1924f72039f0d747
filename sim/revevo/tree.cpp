// Builds the sysfs-shaped tree of the stand-in revevo driver from plain files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "revevo/tree.h"

namespace revevo {

namespace {

// Size of the zeroed config file each standard device gets; only its first bytes are then filled
// in.
constexpr size_t ConfigSize = 4096;

// Always returns false, so a caller can report and bail out in one `return fail(...)`.
bool fail(std::string* error, const std::string& what)
{
    *error = what;
    return false;
}

// Creates or truncates `path` and writes `size` bytes from `data`; a size of zero leaves an empty
// file.
bool writeFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return fail(error, "cannot create " + path);
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose runs even when fwrite fell short, so the stream is never leaked; either failure gives
    // the same "cannot write" message.
    if (std::fclose(f) != 0 || !ok) {
        return fail(error, "cannot write " + path);
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string* error)
{
    return writeFile(path, text.data(), text.size(), error);
}

// A file of `size` zero bytes without writing them (a sparse file).
bool sizedFile(const std::string& path, uint64_t size, std::string* error)
{
    // O_TRUNC first empties a file left from an earlier build, so ftruncate then sets exactly
    // `size` bytes, all reading as zero.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(error, "cannot create " + path);
    }
    const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    return ok ? true : fail(error, "cannot size " + path);
}

bool makeDirectories(const std::string& path, std::string* error)
{
    std::error_code ec;
    // create_directories sets no error when the folder already exists, so building into an
    // existing tree passes this step.
    std::filesystem::create_directories(path, ec);
    return ec ? fail(error, "cannot create " + path + ": " + ec.message()) : true;
}

std::string hex(uint64_t value)
{
    // "0x", at most 16 hex digits, the newline and the terminator take 20 bytes, so the buffer
    // never truncates.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx\n", static_cast<unsigned long long>(value));
    return text;
}

bool buildPciFolder(const std::string& root, const Device& d, std::string* error)
{
    const std::string folder = pciFolderPath(root, d.pciAddress);
    if (!makeDirectories(folder, error) || !writeText(folder + "/vendor", d.vendor, error) ||
        !writeText(folder + "/device", d.device, error) ||
        !writeText(folder + "/subsystem_vendor", d.subsystemVendor, error) ||
        !writeText(folder + "/subsystem_device", d.subsystemDevice, error) ||
        !writeFile(folder + "/config", d.config.data(), d.config.size(), error)) {
        return false;
    }
    // Resource files are named by each BAR's own index, not its position; two BARs with the same
    // index leave one file, sized by the last.
    for (const Bar& bar : d.bars) {
        if (!sizedFile(folder + "/resource" + std::to_string(bar.index), bar.length, error)) {
            return false;
        }
    }
    return true;
}

bool buildClassEntry(const std::string& root, const Device& d, std::string* error)
{
    const std::string entry = classEntryPath(root, d.name);
    if (!makeDirectories(entry + "/bars", error)) {
        return false;
    }
    // A non-empty linkText is used verbatim, letting a device carry a link that does not lead to
    // its PCI folder.
    const std::string target = d.linkText.empty() ? pciFolderPath(root, d.pciAddress) : d.linkText;
    // symlink fails when the link already exists, so building the same device twice into one tree
    // stops here.
    if (symlink(target.c_str(), (entry + "/device").c_str()) != 0) {
        return fail(error, "cannot link " + entry + "/device");
    }
    if (!writeText(entry + "/vectors", d.vectors, error) || !writeText(entry + "/inttype", d.inttype, error)) {
        return false;
    }
    if (d.memDirectory && !makeDirectories(entry + "/mem", error)) {
        return false;
    }
    // The membarK folders are numbered by position in `bars`, while their index file carries the
    // BAR's own index.
    for (size_t k = 0; k < d.bars.size(); ++k) {
        const Bar& bar = d.bars[k];
        const std::string membar = entry + "/bars/membar" + std::to_string(k);
        if (!makeDirectories(membar, error) || !writeText(membar + "/index", std::to_string(bar.index) + "\n", error) ||
            !writeText(membar + "/addr", hex(bar.address), error) || !writeText(membar + "/len", hex(bar.length), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Device standardDevice(unsigned n)
{
    Device d;
    d.name = "revevo" + std::to_string(n);
    char address[16];
    // Bus number is n + 1 modulo 256: n = 0 gives "0000:01:00.0", n = 255 gives "0000:00:00.0".
    std::snprintf(address, sizeof address, "0000:%02x:00.0", (n + 1) & 0xFF);
    d.pciAddress = address;
    d.vendor = "0x1d6a\n";
    d.device = "0xc601\n";
    d.subsystemVendor = "0x1d6a\n";
    d.subsystemDevice = "0x0001\n";
    d.vectors = "4\n";
    d.inttype = "2\n";
    // BAR 0 spans the whole MAC register space, the SerDes lane registers (up to 0x50FFF) included.
    d.bars.push_back({0, 0xF0000000ull + (static_cast<uint64_t>(n) << 20), StandardBar0Length});
    d.config.assign(ConfigSize, 0);
    // The first four config bytes repeat the vendor and device strings above, low byte first.
    const uint8_t ids[] = {0x6a, 0x1d, 0x01, 0xc6};
    for (size_t i = 0; i < sizeof ids; ++i) {
        d.config[i] = ids[i];
    }
    d.config[8] = 0x01;  // revision
    return d;
}

std::string classEntryPath(const std::string& root, const std::string& name)
{
    return root + "/sys/class/revevo/" + name;
}

std::string pciFolderPath(const std::string& root, const std::string& pciAddress)
{
    return root + "/sys/devices/pci0000:00/" + pciAddress;
}

std::string nodePath(const std::string& root, const std::string& name)
{
    return root + "/dev/" + name;
}

// Stops at the first failure and returns its message; whatever was built before that stays on
// disk.
bool buildTree(const std::string& tree, const std::vector<Device>& devices, std::string* error)
{
    // The device links are absolute paths into the tree: a relative folder would make them point
    // wherever the reader happens to stand.
    std::error_code ec;
    const std::string root = std::filesystem::absolute(tree, ec).lexically_normal().string();
    if (ec) {
        return fail(error, "cannot resolve " + tree + ": " + ec.message());
    }
    // The log under ioctl is recreated empty on every build, since writeFile truncates.
    if (!makeDirectories(root + "/sys/class/revevo", error) || !makeDirectories(root + "/dev", error) ||
        !makeDirectories(root + "/ioctl", error) || !writeText(root + "/ioctl/log", "", error)) {
        return false;
    }
    for (const Device& d : devices) {
        if (!buildPciFolder(root, d, error) || !buildClassEntry(root, d, error)) {
            return false;
        }
        // A device node is only an empty plain file at dev/NAME.
        if (d.node && !writeText(nodePath(root, d.name), "", error)) {
            return false;
        }
    }
    return true;
}

}  // namespace revevo
