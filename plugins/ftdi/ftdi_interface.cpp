// FTDI_Interface: raw byte access to Tessel-type channels.
#include "ftdi_interface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "ftdi_device.h"

namespace {

// Names are compared on at most this many characters in open and initialize.
constexpr size_t NameCompare = 64;

}  // namespace

FTDI_Interface::FTDI_Interface() = default;

// Closes every slot still open and frees the names that initialize copied with strdup.
FTDI_Interface::~FTDI_Interface()
{
    for (uint32_t i = 0; i < count; ++i) {
        if (isOpen[i]) {
            FT_Close(handles[i]);
        }
        std::free(names[i]);
    }
}

// Prints the message to errorStream and keeps it in errorText, cut to that buffer. It returns 0,
// the failure value of the int-returning methods, and leaves errorCode as it was.
int FTDI_Interface::fail(const char* message)
{
    std::fprintf(errorStream, "%s\n", message);
    std::fflush(errorStream);
    std::snprintf(errorText, sizeof errorText, "%s", message);
    return 0;
}

// Clears the last error and returns 1, the success value.
int FTDI_Interface::succeed()
{
    errorCode = 0;
    errorText[0] = '\0';
    return 1;
}

// Adds each new serial ending in 'B' and never removes a name, so slots opened earlier survive a
// rescan. FT_ListDevices only checks that enumeration works; the count it gives is not used, and
// FT_CreateDeviceInfoList enumerates again.
int FTDI_Interface::initialize()
{
    DWORD devices = 0;
    FT_STATUS status = FT_ListDevices(&devices, nullptr, FT_LIST_NUMBER_ONLY);
    if (status != FT_OK) {
        std::printf("error code returned by FT_ListDevices\n");
        return 0;
    }
    DWORD nodeCount = 0;
    status = FT_CreateDeviceInfoList(&nodeCount);
    if (status != FT_OK) {
        std::printf("error code returned by FT_CreateDeviceInfoList: %lu\n", static_cast<unsigned long>(status));
        return 0;
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(nodeCount);
    if (nodeCount > 0) {
        status = FT_GetDeviceInfoList(nodes.data(), &nodeCount);
        if (status != FT_OK) {
            std::printf("error code returned by FT_GetDeviceInfoList\n");
            return 0;
        }
        // Keeps only the nodes actually copied.
        nodes.resize(std::min<size_t>(nodeCount, nodes.size()));
    }
    // At most the 32 slots, and a name listed once however often this runs.
    for (const FT_DEVICE_LIST_INFO_NODE& node : nodes) {
        const std::string serial = FTDI::fieldText(node.SerialNumber);
        if (count == MaxAdapters || serial.empty() || serial.back() != 'B') {
            continue;
        }
        const bool listed = std::any_of(names, names + count,
                                        [&](const char* name) { return std::strncmp(name, serial.c_str(), NameCompare) == 0; });
        if (!listed) {
            names[count++] = strdup(serial.c_str());
        }
    }
    // Sorted with their handles and open flags, so that an adapter opened before keeps its channel.
    uint32_t order[MaxAdapters];
    // Sorts a permutation of the slot indexes, so names, handles and open flags move together.
    std::iota(order, order + count, 0u);
    std::sort(order, order + count,
              [&](uint32_t a, uint32_t b) { return std::strncmp(names[a], names[b], NameCompare) < 0; });
    char* sortedNames[MaxAdapters] = {};
    FT_HANDLE sortedHandles[MaxAdapters] = {};
    bool sortedOpen[MaxAdapters] = {};
    for (uint32_t i = 0; i < count; ++i) {
        sortedNames[i] = names[order[i]];
        sortedHandles[i] = handles[order[i]];
        sortedOpen[i] = isOpen[order[i]];
        // defaultName points into names, so pointer equality finds the default at its new index.
        if (defaultName == names[order[i]]) {
            defaultIndex = i;
        }
    }
    std::copy(sortedNames, sortedNames + count, names);
    std::copy(sortedHandles, sortedHandles + count, handles);
    std::copy(sortedOpen, sortedOpen + count, isOpen);
    return 1;
}

// The first adapter opened becomes the default when none is set. An adapter already open counts as
// success without touching the channel.
int FTDI_Interface::openIndex(uint32_t index)
{
    if (defaultName == nullptr) {
        defaultIndex = index;
        defaultName = names[index];
    }
    if (isOpen[index]) {
        return succeed();
    }
    if (FT_OpenEx(names[index], FT_OPEN_BY_SERIAL_NUMBER, &handles[index]) != FT_OK) {
        handles[index] = nullptr;
        return fail("FT_OpenEx in open (char*) failed");
    }
    const uint8_t reset[5] = {};
    DWORD written = 0;
    if (FT_Write(handles[index], reset, sizeof reset, &written) != FT_OK) {
        return fail("The opening FT_Write in open (char*) failed");
    }
    // The latency timer is set to 1 before the slot is marked open.
    if (FT_SetLatencyTimer(handles[index], 1) != FT_OK) {
        return fail("The FT_SetLatencyTimer in open (char*) failed");
    }
    isOpen[index] = true;
    return succeed();
}

// A null name matches nothing and ends in the failure.
int FTDI_Interface::open(const char* name)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (name != nullptr && std::strncmp(names[i], name, NameCompare) == 0) {
            return openIndex(i);
        }
    }
    return fail("The device specified in open (char*) does not exist");
}

// Opens slot 0, the first name in sorted order.
int FTDI_Interface::open()
{
    if (count == 0) {
        return fail("The device specified in open (char*) does not exist");
    }
    return openIndex(0);
}

int FTDI_Interface::openAdapter(uint32_t index)
{
    if (index >= count) {
        return fail("Attempting to reference a non-existant adapter");
    }
    return openIndex(index);
}

// An index out of range or not open returns 0 with the error cleared. When the default is closed,
// the default moves to the first adapter still open, or to none with index 0.
int FTDI_Interface::closeAdapter(uint32_t index)
{
    if (index >= count || !isOpen[index]) {
        succeed();
        return 0;
    }
    if (FT_Close(handles[index]) != FT_OK) {
        std::fprintf(errorStream, "FT_Close in closeAdapter() failed\n");
        std::fflush(errorStream);
        std::snprintf(errorText, sizeof errorText, "%s", "closeAdapter in close() failed");
        return 0;
    }
    isOpen[index] = false;
    handles[index] = nullptr;
    if (defaultName == names[index]) {
        defaultName = nullptr;
        defaultIndex = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (isOpen[i]) {
                defaultIndex = i;
                defaultName = names[i];
                break;
            }
        }
    }
    return succeed();
}

// Forgets every name as well, so the next initialize rebuilds the list from empty.
int FTDI_Interface::close()
{
    for (uint32_t i = 0; i < count; ++i) {
        if (isOpen[i]) {
            closeAdapter(i);
        }
        std::free(names[i]);
        names[i] = nullptr;
        handles[i] = nullptr;
        isOpen[i] = false;
    }
    defaultName = nullptr;
    defaultIndex = 0;
    count = 0;
    return succeed();
}

// One FT_Read or FT_Write call, with no retry: a short count is a failure.
int FTDI_Interface::transfer(uint32_t index, bool reading, void* buffer, uint32_t size)
{
    if (index >= count) {
        return fail(reading ? "Attempting to reference a non-existant adapter in ftdiReadAdapter()"
                            : "Attempting to reference a non-existant adapter in ftdiWriteAdapter()");
    }
    if (!isOpen[index]) {
        return fail(reading ? "ftdiReadAdapter() returned as port not open"
                            : "ftdiWriteAdapter() returned as port not open");
    }
    DWORD moved = 0;
    const FT_STATUS status =
        reading ? FT_Read(handles[index], buffer, size, &moved) : FT_Write(handles[index], buffer, size, &moved);
    if (status != FT_OK) {
        return fail(reading ? "FT_Read in ftdiReadAdapter() failed" : "FT_Write in ftdiWriteAdapter() failed");
    }
    if (moved != size) {
        return fail(reading ? "Number of bytes read in ftdiReadAdapter() does not match the desired number"
                            : "Number of bytes write in ftdiWriteAdapter() does not match the desired number");
    }
    return succeed();
}

int FTDI_Interface::ftdiReadAdapter(uint32_t index, uint8_t* buffer, uint32_t size)
{
    return transfer(index, true, buffer, size);
}

// Each byte read is widened into one element of buffer, which must hold size elements. The copy
// happens even when the read fails.
int FTDI_Interface::ftdiReadAdapter(uint32_t index, uint32_t* buffer, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    const int result = ftdiReadAdapter(index, bytes.data(), size);
    std::copy(bytes.begin(), bytes.end(), buffer);
    return result;
}

int FTDI_Interface::ftdiWriteAdapter(uint32_t index, const uint8_t* buffer, uint32_t size)
{
    return transfer(index, false, const_cast<uint8_t*>(buffer), size);
}

int FTDI_Interface::ftdiWriteAdapter(uint32_t index, const uint32_t* buffer, uint32_t size)
{
    // Each element is narrowed to its low byte: 0x1A5 sends 0xA5.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    return ftdiWriteAdapter(index, bytes.data(), size);
}

// Uses the default adapter, which is index 0 while none is set.
int FTDI_Interface::ftdiRead(uint8_t* buffer, uint32_t size)
{
    return ftdiReadAdapter(defaultIndex, buffer, size);
}

int FTDI_Interface::ftdiRead(uint32_t* buffer, uint32_t size)
{
    return ftdiReadAdapter(defaultIndex, buffer, size);
}

int FTDI_Interface::ftdiWrite(const uint8_t* buffer, uint32_t size)
{
    return ftdiWriteAdapter(defaultIndex, buffer, size);
}

int FTDI_Interface::ftdiWrite(const uint32_t* buffer, uint32_t size)
{
    return ftdiWriteAdapter(defaultIndex, buffer, size);
}

// Out of range gives the empty text, not null.
const char* FTDI_Interface::device(uint32_t index)
{
    if (index >= count) {
        fail("Device number must be less than the number of attached devices");
        return emptyName;
    }
    succeed();
    return names[index];
}

// Matches the whole name with strcmp, unlike open's 64-character comparison. A miss returns 0, the
// same value as slot 0, so lastError tells the two apart.
uint32_t FTDI_Interface::deviceNumber(const char* name)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (name != nullptr && std::strcmp(names[i], name) == 0) {
            succeed();
            return i;
        }
    }
    return static_cast<uint32_t>(fail("Device not found in list"));
}

// Only an open adapter can become the default.
int FTDI_Interface::setDefaultAdapter(uint32_t index)
{
    if (index >= count) {
        return fail("The device specified in setDefaultAdapter does not exist");
    }
    if (!isOpen[index]) {
        return fail("The device specified in setDefaultAdapter is not open");
    }
    defaultIndex = index;
    defaultName = names[index];
    return succeed();
}
