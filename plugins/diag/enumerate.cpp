// Enumeration of the revevo class into adapter_list, the lookups of a record by driver index, and
// the clean-up that empties the list again.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diag_internal.h"

// Starts as an empty circular head, so the walks and Cleanup work before and after any
// enumeration.
DiagListLink adapter_list = {&adapter_list, &adapter_list};

namespace {

// Driver index of the next record; Cleanup starts it again at 0.
int nextDriverIndex = 0;

// readAttributes keeps one byte beyond this for the terminator, which readlinkat does not write.
constexpr size_t LinkBytes = 4095;

int revevoEntry(const struct dirent* entry)
{
    // A prefix match: any name starting with revevo passes, and the directory's . and .. entries
    // do not.
    return std::strncmp(entry->d_name, "revevo", 6) == 0 ? 1 : 0;
}

void freeNames(struct dirent** names, int count)
{
    for (int i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
}

// The PCI identity of a record from its entry's attributes; -1 when the "device" link cannot be
// read or names no PCI function.
int readAttributes(DEVICE_INFO* record)
{
    char link[LinkBytes + 1];
    const ssize_t n = readlinkat(record->sysfsDir, "device", link, LinkBytes);
    if (n < 0) {
        HW_Log(LogError, CatDriver, "Can't access PCI dev link: %s", std::strerror(errno));
        return -1;
    }
    link[n] = '\0';
    const char* tail = nullptr;
    if (!parseDeviceLink(link, &record->pciLocation, &tail)) {
        return -1;
    }
    record->vendorId = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "device/vendor"));
    record->deviceId = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "device/device"));
    const uint32_t subsystemVendor = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "device/subsystem_vendor"));
    const uint32_t subsystemDevice = static_cast<uint32_t>(readSysfsValue(record->sysfsDir, "device/subsystem_device"));
    // Example: subsystem vendor 0x1234 and subsystem device 0x5678 give 0x12345678.
    record->subsystemId = subsystemVendor << 16 | (subsystemDevice & 0xFFFF);
    const uint32_t location = record->pciLocation;
    // pciLocation is decoded as bus in the low byte, device in the next byte and function in the
    // third.
    HW_Log(LogProgress, CatDriver, "VID/DID 0x%04X/0x%04X Subsys 0x%08X, PCI 0x%02X:%02d:%d/%s", record->vendorId,
           record->deviceId, record->subsystemId, location & 0xFF, static_cast<int>((location >> 8) & 0xFF),
           static_cast<int>((location >> 16) & 0xFF), tail);
    return 0;
}

DEVICE_INFO* newRecord(int entryDir)
{
    auto* record = static_cast<DEVICE_INFO*>(std::calloc(1, sizeof(DEVICE_INFO)));
    if (record == nullptr) {
        return nullptr;
    }
    record->sysfsDir = entryDir;
    // Handles start at -1 so the record shows none open; calloc alone would leave 0, which is a
    // valid descriptor.
    record->node = -1;
    record->memDir = -1;
    record->configSpace = -1;
    for (BarMapping& bar : record->bars) {
        bar.resource = -1;
    }
    // Both links point at themselves: the record has no regions yet and is not in adapter_list.
    listInit(&record->regions);
    listInit(&record->link);
    return record;
}

void addEntry(int classDir, const char* name)
{
    const int entryDir = openat(classDir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entryDir < 0) {
        HW_Log(LogError, CatDriver, "Can't open device dir %s: %s", name, std::strerror(errno));
        return;
    }
    DEVICE_INFO* record = newRecord(entryDir);
    if (record == nullptr) {
        HW_Log(LogError, CatDriver, "Can't alloc DEVICE_INFO: %s", std::strerror(errno));
        close(entryDir);
        return;
    }
    // Every failure path frees the record and closes the entry directory, so nothing of a skipped
    // entry stays behind.
    if (readAttributes(record) != 0) {
        HW_Log(LogError, CatDriver, "Can't read device %s attrs", name);
        std::free(record);
        close(entryDir);
        return;
    }
    record->name = strdup(name);
    if (record->name == nullptr) {
        HW_Log(LogError, CatDriver, "Can't alloc memory: %s", std::strerror(errno));
        std::free(record);
        close(entryDir);
        return;
    }
    HW_Log(LogProgress, CatDriver, "Found device %s at index %d", name, nextDriverIndex);
    // The index is taken only once the record is complete, so indices stay consecutive in
    // scandir's alphabetical order: with three entries and the second failing, the other two get 0
    // and 1.
    record->index = nextDriverIndex++;
    listAppend(&adapter_list, &record->link);
}

}  // namespace

int driverControlInitialization(void)
{
    const int classDir = open(RevevoClassPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (classDir < 0) {
        HW_Log(LogError, CatDriver, "Can't open revevo class dir: %s", std::strerror(errno));
        return -1;
    }
    struct dirent** names = nullptr;
    // A failing scandir returns -1, so no entry is added and the function still returns 0; an
    // empty class does the same.
    const int count = scandir(RevevoClassPath, &names, revevoEntry, alphasort);
    for (int i = 0; i < count; ++i) {
        addEntry(classDir, names[i]->d_name);
    }
    if (count > 0) {
        freeNames(names, count);
    }
    // The entries keep handles of their own; the class directory is not needed any more.
    close(classDir);
    return 0;
}

uint32_t getDeviceCount(void)
{
    uint32_t count = 0;
    for (DiagListLink* link = adapter_list.next; link != &adapter_list; link = link->next) {
        ++count;
    }
    return count;
}

// Compares the stored driver index, not the position in the list.
DEVICE_INFO* findDevice(uint32_t index)
{
    for (DiagListLink* link = adapter_list.next; link != &adapter_list; link = link->next) {
        DEVICE_INFO* record = deviceOfLink(link);
        if (static_cast<uint32_t>(record->index) == index) {
            return record;
        }
    }
    return nullptr;
}

// Hands out only records not yet opened; an opened one is logged as in use and refused.
int getDeviceInfo(uint32_t index, DEVICE_INFO** record)
{
    if (record == nullptr) {
        return -1;
    }
    DEVICE_INFO* found = findDevice(index);
    if (found == nullptr) {
        return -1;
    }
    if (found->opened != 0) {
        HW_Log(LogError, CatDriver, "Device %s already in use", found->name);
        return -1;
    }
    *record = found;
    return 0;
}

// A destination of s bytes receives at most s - 1 characters of the name and terminators after
// them; *size then holds the number of characters. No room at all (s = 0) is a failure.
int getDeviceBrandingString(uint32_t index, char* destination, uint32_t* size)
{
    if (size == nullptr || destination == nullptr || *size == 0) {
        return -1;
    }
    DEVICE_INFO* record = nullptr;
    // The name is given only for a record that is not open.
    if (getDeviceInfo(index, &record) != 0) {
        return -1;
    }
    const uint32_t room = *size;
    destination[room - 1] = '\0';
    // strncpy writes no terminator when the name fills room - 1 bytes, so the one set before ends
    // the string: with *size 5 and name revevo0 the result is reve and *size becomes 4.
    std::strncpy(destination, record->name, room - 1);
    *size = static_cast<uint32_t>(std::strlen(destination));
    return 0;
}

int Cleanup(void)
{
    while (!listEmpty(&adapter_list)) {
        DiagListLink* link = adapter_list.next;
        DEVICE_INFO* record = deviceOfLink(link);
        // The record is unlinked first, so the head moves on to the next record even though this
        // one is freed below.
        listRemove(link);
        if (record->opened != 0) {
            closeDevice(record);
        }
        HW_Log(LogProgress, CatDriver, "Remove device from list: %d - %s", record->index, record->name);
        // sysfsDir is the entry directory handed over by addEntry, and the record owns it.
        if (record->sysfsDir >= 0) {
            close(record->sysfsDir);
        }
        std::free(record->name);
        std::free(record);
    }
    // A later driverControlInitialization numbers the records from 0 again.
    nextDriverIndex = 0;
    return 0;
}
