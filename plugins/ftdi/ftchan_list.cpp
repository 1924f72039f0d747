// The channel layer's device list, open and close, on libftdi1.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "ftchan_internal.h"
#include "plugin_thread.h"

const char* const FT_STATUS_TEXTS[20] = {
    "Ok.", "Invalid handle.", "Device not found.", "Device not opened.", "IO Error.", "Insufficient resources.",
    "Invalid parameter.", "Invalid baud rate.", "Device not opened for erase.", "Device not opened for write.",
    "Failed to write to device.", "EEPROM read failed.", "EEPROM write failed.", "EEPROM erase failed.",
    "EEPROM net present.", "EEPROM not programmed.", "Invalid arguments.", "Not supported.", "Unknown error.",
    "Device list not ready.",
};

namespace {

// One listed channel: the node the D2XX-style calls report, plus the USB bus, the address and the
// 0-based channel index that FT_OpenEx and openChannelAt use to tell channels apart.
struct NodeRecord {
    FT_DEVICE_LIST_INFO_NODE node;
    uint8_t bus;
    uint8_t address;
    int channel;
};

// Every FtChannel made by FT_OpenEx, from then until FT_Close deletes it. A handle counts as valid
// only while it is in this set. The set is built on first use and is reached under ftchan::lock().
std::set<FtChannel*>& openChannels()
{
    static std::set<FtChannel*> channels;
    return channels;
}

// The list built by the last successful enumerate, replaced as a whole each time.
// FT_GetDeviceInfoList and FT_OpenEx read it without enumerating again.
std::vector<NodeRecord>& nodeList()
{
    static std::vector<NodeRecord> nodes;
    return nodes;
}

// The chip type by the device release number, as D2XX reports it, and its channel count.
struct ChipKind {
    uint16_t bcdDevice;
    ULONG type;
    int channels;
};
constexpr ChipKind ChipKinds[] = {
    {0x0200, FT_DEVICE_AM, 1},    {0x0400, FT_DEVICE_232BM, 1}, {0x0500, FT_DEVICE_2232C, 2},
    {0x0600, FT_DEVICE_232R, 1},  {0x0700, FT_DEVICE_2232H, 2}, {0x0800, FT_DEVICE_4232H, 4},
    {0x0900, FT_DEVICE_232H, 1},
};

// Linear search of the table. An unknown release number gives FT_DEVICE_UNKNOWN with one channel,
// so such a chip still appears as a single node.
ChipKind chipKind(uint16_t bcdDevice)
{
    for (const ChipKind& kind : ChipKinds) {
        if (kind.bcdDevice == bcdDevice) {
            return kind;
        }
    }
    return {bcdDevice, FT_DEVICE_UNKNOWN, 1};
}

// Linear scan of the open set; nullptr when no open channel sits at that bus, address and channel.
FtChannel* openChannelAt(uint8_t bus, uint8_t address, int channel)
{
    for (FtChannel* open : openChannels()) {
        if (open->bus == bus && open->address == address && open->channel == channel) {
            return open;
        }
    }
    return nullptr;
}

using ContextPtr = std::unique_ptr<ftdi_context, void (*)(ftdi_context*)>;

// A libftdi1 context. Its libusb_init starts libusb's event thread when no other context of the process
// runs, with the mask of the thread that makes it: made under the guard, that thread blocks the
// terminal's stops as the plug-in's own threads do.
ftdi_context* newContext()
{
    PluginThreadStart start;
    return ftdi_new();
}

// Builds the list into a local vector and swaps it in only at the end, so a failure before that
// leaves the previous list in place. Each USB chip gives one record per channel. A chip whose
// descriptor cannot be read is skipped.
FT_STATUS enumerate()
{
    // ftdi_free runs on every return, including the early ones.
    ContextPtr context(newContext(), ftdi_free);
    if (!context) {
        return FT_INSUFFICIENT_RESOURCES;
    }
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(context.get(), &list, 0, 0) < 0) {
        return FT_IO_ERROR;
    }
    std::vector<NodeRecord> nodes;
    for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(entry->dev, &descriptor) < 0) {
            continue;
        }
        // A chip whose strings cannot be read (held by another program) is listed without them.
        char serial[64] = "";
        char description[128] = "";
        if (ftdi_usb_get_strings2(context.get(), entry->dev, nullptr, 0, description, sizeof description, serial,
                                  sizeof serial) < 0) {
            // Both strings are cleared so that a partial result is not used.
            serial[0] = description[0] = '\0';
        }
        const ChipKind kind = chipKind(descriptor.bcdDevice);
        const uint8_t bus = libusb_get_bus_number(entry->dev);
        const uint8_t address = libusb_get_device_address(entry->dev);
        // For example, a chip with four channels gives records for channels 0 to 3, all with the
        // same bus and address.
        for (int c = 0; c < kind.channels; ++c) {
            NodeRecord record{};
            record.bus = bus;
            record.address = address;
            record.channel = c;
            FT_DEVICE_LIST_INFO_NODE& node = record.node;
            node.Type = kind.type;
            // Vendor in the high half and product in the low half: vendor 0x1234 with product
            // 0x5678 gives 0x12345678.
            node.ID = ULONG{descriptor.idVendor} << 16 | descriptor.idProduct;
            // For example, bus 1, address 5, channel 1 gives 0x100 | 0x50 | 2 = 0x152. The low
            // digit is the channel plus one.
            node.LocId = DWORD{bus} << 8 | DWORD{address} << 4 | static_cast<DWORD>(c + 1);
            const char letter = static_cast<char>('A' + c);
            // A multi-channel chip gets the channel letter after a shortened serial and
            // description, so serial "AB12" on channel 1 reads "AB12B". With an empty serial, no
            // letter is added.
            if (kind.channels > 1 && serial[0] != '\0') {
                std::snprintf(node.SerialNumber, sizeof node.SerialNumber, "%.14s%c", serial, letter);
                std::snprintf(node.Description, sizeof node.Description, "%.61s %c", description, letter);
            } else {
                std::snprintf(node.SerialNumber, sizeof node.SerialNumber, "%.15s", serial);
                std::snprintf(node.Description, sizeof node.Description, "%.63s", description);
            }
            // A channel that is already open keeps its handle and the opened flag in the new list.
            if (FtChannel* open = openChannelAt(bus, address, c)) {
                node.Flags = FT_FLAGS_OPENED;
                node.ftHandle = open;
            }
            nodes.push_back(record);
        }
    }
    ftdi_list_free(&list);
    nodeList() = std::move(nodes);
    return FT_OK;
}

}  // namespace

namespace ftchan {

// One mutex guards the node list and the open set. It is recursive, so a holder may call entry
// points that take it again.
std::recursive_mutex& lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Pointers not in the open set, including closed ones, give nullptr and are never dereferenced.
FtChannel* channel(FT_HANDLE handle)
{
    return openChannels().count(handle) != 0 ? handle : nullptr;
}

}  // namespace ftchan

FT_STATUS FT_CreateDeviceInfoList(DWORD* count)
{
    if (count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());
    const FT_STATUS status = enumerate();
    *count = status == FT_OK ? static_cast<DWORD>(nodeList().size()) : 0;
    return status;
}

// Copies from the last built list without enumerating. *count is the caller's capacity on entry
// and the number copied on return: a capacity of 2 with 5 nodes copies the first 2.
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count)
{
    if (nodes == nullptr || count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());
    const size_t n = std::min<size_t>(*count, nodeList().size());
    for (size_t i = 0; i < n; ++i) {
        nodes[i] = nodeList()[i].node;
    }
    *count = static_cast<DWORD>(n);
    return FT_OK;
}

// Only the count query is served. arg1 is taken as a DWORD count, the second argument is ignored,
// and the chips are enumerated again.
FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags)
{
    if (flags != FT_LIST_NUMBER_ONLY) {
        return FT_NOT_SUPPORTED;
    }
    if (arg1 == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    return FT_CreateDeviceInfoList(static_cast<DWORD*>(arg1));
}

// Looks for an exact serial in the cached list and enumerates again once on a miss. The new
// channel is owned by the unique_ptr, so every early return frees it, until it is released into
// the open set at the end.
FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    if (handle == nullptr || arg == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    *handle = nullptr;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER) {
        return FT_NOT_SUPPORTED;
    }
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());
    const char* serial = static_cast<const char*>(arg);
    auto find = [&]() -> const NodeRecord* {
        for (const NodeRecord& record : nodeList()) {
            if (std::strcmp(record.node.SerialNumber, serial) == 0) {
                return &record;
            }
        }
        return nullptr;
    };
    const NodeRecord* record = find();
    if (record == nullptr) {
        const FT_STATUS status = enumerate();
        if (status != FT_OK) {
            return status;
        }
        record = find();
    }
    if (record == nullptr) {
        return FT_DEVICE_NOT_FOUND;
    }
    // A channel that is already open cannot be opened a second time.
    if (openChannelAt(record->bus, record->address, record->channel) != nullptr) {
        return FT_DEVICE_NOT_OPENED;
    }
    auto channel = std::make_unique<FtChannel>();
    channel->context = newContext();
    if (channel->context == nullptr) {
        return FT_INSUFFICIENT_RESOURCES;
    }
    // The interface is picked before the open, so channel 1 uses INTERFACE_B.
    if (ftdi_set_interface(channel->context, static_cast<ftdi_interface>(INTERFACE_A + record->channel)) < 0 ||
        ftdi_usb_open_bus_addr(channel->context, record->bus, record->address) < 0) {
        ftdi_free(channel->context);
        // A chip unplugged since the list was made is not found, as D2XX reports it.
        if (enumerate() == FT_OK && find() == nullptr) {
            return FT_DEVICE_NOT_FOUND;
        }
        return FT_DEVICE_NOT_OPENED;
    }
    // The copied node is marked opened and points at its own channel, so FT_GetDeviceInfo reports
    // it that way.
    channel->node = record->node;
    channel->node.Flags = FT_FLAGS_OPENED;
    channel->bus = record->bus;
    channel->address = record->address;
    channel->channel = record->channel;
    channel->context->usb_read_timeout = static_cast<int>(channel->readTimeout);
    channel->context->usb_write_timeout = static_cast<int>(channel->writeTimeout);
    channel->node.ftHandle = channel.get();
    *handle = channel.get();
    openChannels().insert(channel.release());
    return FT_OK;
}

// The handle leaves the open set before the USB close, so it is invalid afterwards even when the
// close fails. The context and the channel are freed in every case.
FT_STATUS FT_Close(FT_HANDLE handle)
{
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());
    FtChannel* channel = ftchan::channel(handle);
    if (channel == nullptr) {
        return FT_INVALID_HANDLE;
    }
    openChannels().erase(channel);
    const int result = ftdi_usb_close(channel->context);
    ftdi_free(channel->context);
    delete channel;
    return result < 0 ? FT_IO_ERROR : FT_OK;
}

// Null outputs are skipped. The serial and description buffers must hold the full node field
// sizes, since whole fields are copied.
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* type, ULONG* id, char* serial, char* description, void*)
{
    std::lock_guard<std::recursive_mutex> guard(ftchan::lock());
    const FtChannel* channel = ftchan::channel(handle);
    if (channel == nullptr) {
        return FT_INVALID_HANDLE;
    }
    if (type != nullptr) {
        *type = channel->node.Type;
    }
    if (id != nullptr) {
        *id = channel->node.ID;
    }
    if (serial != nullptr) {
        std::memcpy(serial, channel->node.SerialNumber, sizeof channel->node.SerialNumber);
    }
    if (description != nullptr) {
        std::memcpy(description, channel->node.Description, sizeof channel->node.Description);
    }
    return FT_OK;
}
