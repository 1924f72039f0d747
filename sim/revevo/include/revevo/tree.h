// The stand-in revevo driver: a sysfs-shaped tree of plain files in a folder of the test's own,
// bound over the real paths in a private mount namespace, and an ioctl stand-in that answers the
// driver's four ioctls on the device nodes.
//
// Tree layout under ROOT:
//   sys/class/revevo/<name>/device        link to ROOT/sys/devices/pci0000:00/<PCI address>
//   sys/class/revevo/<name>/bars/membarK/{index,addr,len}
//   sys/class/revevo/<name>/{mem/,inttype,vectors}
//   sys/devices/pci0000:00/<PCI address>/{vendor,device,subsystem_vendor,subsystem_device,config,resourceN}
//   dev/<name>                            the device node (a plain file)
//   ioctl/log                             one line per ioctl answered
//   ioctl/fail                            "OP ACTION" lines: make an ioctl fail (see ioctl.h)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace revevo {

struct Bar {
    uint32_t index;
    uint64_t address;
    uint32_t length;  // of the "resourceN" file as well
};

// One class entry. Attribute texts are written as given, so a test can write any content.
struct Device {
    std::string name;         // "revevo0"
    std::string pciAddress;   // "0000:01:00.0": the folder the "device" link points at
    std::string linkText;     // when not empty: the link's text instead (the folder is made all the same)
    std::string vendor;
    std::string device;
    std::string subsystemVendor;
    std::string subsystemDevice;
    std::string vectors;
    std::string inttype;
    std::vector<Bar> bars;
    std::vector<uint8_t> config;  // 4096 bytes unless a test says otherwise
    bool memDirectory = true;
    bool node = true;
};

// A plausible KVC601 at PCI 0000:0<n+1>:00.0 named revevo<n>: vendor 0x1d6a, device 0xc601, four
// vectors, BAR 0 of 512 KiB (the whole MAC register space), a configuration space with its ids and
// revision 1.
constexpr uint32_t StandardBar0Length = 0x80000;
Device standardDevice(unsigned n);

// Writes the tree for these devices under root (created when missing; a relative root is taken from
// the current folder, the links point at absolute paths). False with *error set when a file cannot
// be made.
bool buildTree(const std::string& root, const std::vector<Device>& devices, std::string* error);

std::string classEntryPath(const std::string& root, const std::string& name);
std::string pciFolderPath(const std::string& root, const std::string& pciAddress);
std::string nodePath(const std::string& root, const std::string& name);

// Enters a private mount namespace (once per process) and binds ROOT/sys/class over /sys/class and
// each ROOT/dev/revevo* over /dev/<name> on a /dev of the namespace's own; a later call swaps in
// another tree. Also sets REVEVO_TREE to root for the ioctl stand-in. Needs root; false with *error
// saying why otherwise.
bool enterNamespace(const std::string& root, std::string* error);

}  // namespace revevo
