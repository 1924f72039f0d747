// A stand-in for libusb-1.0 with the 28 entry points that libftdi1 1.5 calls, presenting the FTDI chips
// of the knob "ftdi.chips" (see chips.h). Tests load it in place of the real library, so the real
// libftdi1 and the plug-in's channel layer above it run unchanged. Control transfers answer FTDI's
// vendor requests; bulk endpoints feed each channel's MPSSE (or byte pipe), and the IN endpoint returns
// 512-byte packets that begin with the chip's two modem-status bytes, as the chip sends them. Like the
// real library, the first context of the process starts an event thread, with the mask of the thread
// that makes it, and the last context's end ends it: a program over the stand-in has the threads it
// has over the real one.
#include <libusb.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <kvsim/model.h>

#include "chips.h"

#define KV_USB_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context {
    int unused = 0;
};

struct libusb_device {
    ftdisim::ChipInfo info;
    std::vector<std::unique_ptr<ftdisim::Channel>> channels;
    uint8_t bus = 1;
    uint8_t address = 0;
};

struct libusb_device_handle {
    libusb_device* device;
    unsigned claimed = 0;   // bit per interface
};

namespace {

constexpr uint16_t FtdiVendor = 0x0403;
constexpr uint16_t PacketSize = 512;
constexpr uint8_t ModemStatus0 = 0x32;
constexpr uint8_t ModemStatus1 = 0x60;
constexpr int64_t Poll = 100000;   // ns between two looks at a channel that must wait

// One lock over every chip and transfer; callbacks of completed transfers run outside it.
std::recursive_mutex& standinLock()
{
    static std::recursive_mutex lock;
    return lock;
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause(int64_t ns)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(ns, 1000)));
}

kvsim::Chip& model()
{
    return kvsim::model();
}

// The devices of the current "ftdi.chips" value. A changed value builds new devices; the old ones
// stay alive for the handles that still point at them.
std::vector<std::unique_ptr<libusb_device>>& graveyard()
{
    static std::vector<std::unique_ptr<libusb_device>> devices;
    return devices;
}
std::vector<libusb_device*>& currentDevices()
{
    static std::vector<libusb_device*> devices;
    return devices;
}
std::string& currentConfig()
{
    static std::string text = "\x01";
    return text;
}

void buildDevices()
{
    const std::string config = model().knob("ftdi.chips", ftdisim::DefaultChips);
    if (config == currentConfig()) {
        return;
    }
    currentConfig() = config;
    currentDevices().clear();
    std::vector<std::string> rejected;
    const std::vector<ftdisim::ChipInfo> chips = ftdisim::parseChips(config, &rejected);
    for (const std::string& entry : rejected) {
        model().event("ftdi", "chip entry \"%s\" ignored", entry.c_str());
    }
    // Every attach takes a fresh address, as a USB host gives it (2-127, then round again), so a chip
    // that is gone is never reached at an address another one took over.
    static uint8_t nextAddress = 2;
    for (const ftdisim::ChipInfo& info : chips) {
        auto device = std::make_unique<libusb_device>();
        device->info = info;
        device->address = nextAddress;
        nextAddress = nextAddress == 127 ? 2 : static_cast<uint8_t>(nextAddress + 1);
        const size_t capacity = info.ft232h ? 1024 : 4096;
        for (size_t i = 0; i < info.wiring.size(); ++i) {
            std::string tag = info.serial;
            if (!info.ft232h) {
                tag += static_cast<char>('A' + i);
            }
            device->channels.push_back(
                std::make_unique<ftdisim::Channel>(model(), tag, info.wiring[i], info.ft232h, capacity));
        }
        currentDevices().push_back(device.get());
        graveyard().push_back(std::move(device));
    }
}

// Endpoints: interface 0 OUT 0x02 / IN 0x81, interface 1 OUT 0x04 / IN 0x83.
ftdisim::Channel* channelOf(libusb_device_handle* handle, unsigned endpoint)
{
    const unsigned number = endpoint & 0x7F;
    const size_t index = number <= 2 ? 0 : 1;
    if (handle == nullptr || number == 0 || number > 4 || index >= handle->device->channels.size() ||
        (handle->claimed & (1u << index)) == 0) {
        return nullptr;
    }
    return handle->device->channels[index].get();
}

bool knobSet(const char* name)
{
    return model().knobNumber(name, 0) == 1;
}

// An IN packet stream: status bytes, up to 510 data bytes per packet, ended by the first short packet.
int fillPackets(ftdisim::Channel& channel, unsigned char* data, int length, int64_t now)
{
    int offset = 0;
    while (offset + 2 <= length) {
        data[offset] = ModemStatus0;
        data[offset + 1] = ModemStatus1;
        const size_t room = std::min<size_t>(PacketSize - 2, static_cast<size_t>(length - offset - 2));
        const size_t n = channel.take(data + offset + 2, room, now);
        offset += 2 + static_cast<int>(n);
        if (n < PacketSize - 2) {
            break;
        }
    }
    return offset;
}

struct Pending {
    libusb_transfer* transfer;
    int64_t submitted;
    bool cancelled;
};

std::vector<Pending>& pendingTransfers()
{
    static std::vector<Pending> pending;
    return pending;
}

// Moves every submitted transfer on as far as the chips allow; returns those that ended.
std::vector<libusb_transfer*> pumpLocked(int64_t now)
{
    std::vector<libusb_transfer*> done;
    auto& pending = pendingTransfers();
    for (size_t i = 0; i < pending.size();) {
        Pending& p = pending[i];
        libusb_transfer* t = p.transfer;
        ftdisim::Channel* channel = channelOf(t->dev_handle, t->endpoint);
        bool finished = false;
        if (p.cancelled) {
            t->status = LIBUSB_TRANSFER_CANCELLED;
            finished = true;
        } else if (channel == nullptr) {
            t->status = LIBUSB_TRANSFER_ERROR;
            finished = true;
        } else if ((t->endpoint & LIBUSB_ENDPOINT_IN) == 0) {
            t->actual_length += static_cast<int>(channel->accept(t->buffer + t->actual_length,
                                                                 static_cast<size_t>(t->length - t->actual_length), now));
            if (t->actual_length == t->length) {
                t->status = LIBUSB_TRANSFER_COMPLETED;
                finished = true;
            }
        } else {
            channel->run(now);
            if (channel->nextReady() <= now || now - p.submitted >= int64_t{channel->latency} * 1000000) {
                t->actual_length = fillPackets(*channel, t->buffer, t->length, now);
                t->status = LIBUSB_TRANSFER_COMPLETED;
                finished = true;
            }
        }
        if (!finished && t->timeout != 0 && now - p.submitted >= int64_t{t->timeout} * 1000000) {
            t->status = LIBUSB_TRANSFER_TIMED_OUT;
            finished = true;
        }
        if (finished) {
            done.push_back(t);
            pending.erase(pending.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    return done;
}

// Runs the callbacks of the transfers that ended, outside the lock (they may submit again).
bool pumpTransfers()
{
    std::vector<libusb_transfer*> done;
    {
        std::lock_guard<std::recursive_mutex> guard(standinLock());
        done = pumpLocked(nowNs());
    }
    for (libusb_transfer* t : done) {
        if (t->callback != nullptr) {
            t->callback(t);
        }
    }
    return !done.empty();
}

int64_t timevalNs(const timeval* tv)
{
    return tv == nullptr ? 0 : int64_t{tv->tv_sec} * 1000000000 + int64_t{tv->tv_usec} * 1000;
}

// FTDI's vendor requests (SIO_*): reset and purges, bit mode, latency; the line settings are taken
// and ignored.
int vendorRequest(libusb_device_handle* handle, uint8_t request, uint16_t value, uint16_t index,
                  unsigned char* data, uint16_t length)
{
    // The low byte of the index names the channel (1 A, 2 B; 0 the only one); the baud-rate request
    // carries divisor bits in the high byte.
    const unsigned port = index & 0xFFu;
    const size_t channelIndex = port <= 1 ? 0 : port - 1;
    if (channelIndex >= handle->device->channels.size()) {
        return LIBUSB_ERROR_PIPE;
    }
    ftdisim::Channel& channel = *handle->device->channels[channelIndex];
    switch (request) {
    case 0x00:   // reset: 0 the channel, 1 the host-to-chip buffer, 2 the chip-to-host buffer
        if (value == 0) {
            channel.reset();
        } else if (value == 1) {
            channel.purgeInput();
        } else if (value == 2) {
            channel.purgeReplies();
        }
        return 0;
    case 0x05:   // poll modem status
        if (length >= 2) {
            data[0] = ModemStatus0;
            data[1] = ModemStatus1;
        }
        return std::min<int>(length, 2);
    case 0x09:
        channel.latency = static_cast<uint8_t>(value);
        return 0;
    case 0x0A:
        if (length >= 1) {
            data[0] = channel.latency;
        }
        return std::min<int>(length, 1);
    case 0x0B:
        channel.setBitMode(static_cast<uint8_t>(value >> 8));
        return 0;
    case 0x0C:
        if (length >= 1) {
            data[0] = 0xFF;
        }
        return std::min<int>(length, 1);
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
        return 0;
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

// The process's event thread: it only waits for the end of the last context (this stand-in's transfers
// move on in the caller's own calls), prints nothing and takes no time.
struct EventThread {
    std::thread thread;
    bool stop = false;
};
// Never destroyed: a process may end with a context open, its thread still waiting, and the end of a
// condition variable that a thread waits on would wait for ever.
std::mutex& eventLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::condition_variable& eventWake()
{
    static auto* wake = new std::condition_variable;
    return *wake;
}
int contexts = 0;
EventThread* eventThread = nullptr;   // while contexts is above 0

void waitForTheEnd(EventThread* self)
{
    std::unique_lock<std::mutex> lock(eventLock());
    eventWake().wait(lock, [self] { return self->stop; });
}

// The signals the calling thread blocks, bit n - 1 for signal n, as /proc shows a thread's SigBlk.
uint64_t blockedHere()
{
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    uint64_t bits = 0;
    for (int signal = 1; signal <= 64; ++signal) {
        if (sigismember(&mask, signal) == 1) {
            bits |= uint64_t{1} << (signal - 1);
        }
    }
    return bits;
}

// One more context; the first starts the thread, which takes the caller's mask, and says so in the
// trace. False when it cannot start (the context is not made).
bool addContext()
{
    std::lock_guard<std::mutex> guard(eventLock());
    if (contexts == 0) {
        auto started = std::make_unique<EventThread>();
        const uint64_t blocked = blockedHere();
        try {
            started->thread = std::thread(waitForTheEnd, started.get());
        } catch (const std::system_error&) {
            return false;
        }
        eventThread = started.release();
        model().event("ftdi", "libusb event thread started, blocking %016llx",
                      static_cast<unsigned long long>(blocked));
    }
    ++contexts;
    return true;
}

// One context fewer; the last ends the thread and waits for it (a context made meanwhile starts a new
// one).
void removeContext()
{
    EventThread* ending = nullptr;
    {
        std::lock_guard<std::mutex> guard(eventLock());
        if (contexts == 0 || --contexts > 0) {
            return;
        }
        ending = eventThread;
        eventThread = nullptr;
        ending->stop = true;
    }
    eventWake().notify_all();
    ending->thread.join();
    delete ending;
}

}  // namespace

KV_USB_EXPORT int libusb_init(libusb_context** context)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    model();
    if (!addContext()) {
        return LIBUSB_ERROR_OTHER;
    }
    if (context != nullptr) {
        *context = new libusb_context;
    }
    return 0;
}

KV_USB_EXPORT void libusb_exit(libusb_context* context)
{
    delete context;
    removeContext();
}

KV_USB_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    buildDevices();
    const auto& devices = currentDevices();
    auto* array = static_cast<libusb_device**>(std::calloc(devices.size() + 1, sizeof(libusb_device*)));
    if (array == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    std::copy(devices.begin(), devices.end(), array);
    *list = array;
    return static_cast<ssize_t>(devices.size());
}

KV_USB_EXPORT void libusb_free_device_list(libusb_device** list, int)
{
    std::free(list);
}

// Devices live as long as the process: references need no count.
KV_USB_EXPORT libusb_device* libusb_ref_device(libusb_device* device)
{
    return device;
}

KV_USB_EXPORT void libusb_unref_device(libusb_device*) {}

KV_USB_EXPORT uint8_t libusb_get_bus_number(libusb_device* device)
{
    return device->bus;
}

KV_USB_EXPORT uint8_t libusb_get_device_address(libusb_device* device)
{
    return device->address;
}

KV_USB_EXPORT int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    *descriptor = {};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->idVendor = FtdiVendor;
    descriptor->idProduct = device->info.ft232h ? 0x6014 : 0x6010;
    descriptor->bcdDevice = device->info.ft232h ? 0x0900 : 0x0700;
    descriptor->iManufacturer = 1;
    descriptor->iProduct = 2;
    descriptor->iSerialNumber = 3;
    descriptor->bNumConfigurations = 1;
    return 0;
}

namespace {

// One block holds the configuration and its interfaces, so one free releases it.
struct ConfigBlock {
    libusb_config_descriptor config;
    libusb_interface interfaces[2];
    libusb_interface_descriptor settings[2];
    libusb_endpoint_descriptor endpoints[2][2];
};

}  // namespace

KV_USB_EXPORT int libusb_get_config_descriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config)
{
    if (index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    auto* block = static_cast<ConfigBlock*>(std::calloc(1, sizeof(ConfigBlock)));
    if (block == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    const uint8_t count = static_cast<uint8_t>(device->channels.size());
    block->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    block->config.bDescriptorType = LIBUSB_DT_CONFIG;
    block->config.bNumInterfaces = count;
    block->config.bConfigurationValue = 1;
    block->config.interface = block->interfaces;
    for (uint8_t i = 0; i < count; ++i) {
        libusb_interface_descriptor& setting = block->settings[i];
        setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
        setting.bDescriptorType = LIBUSB_DT_INTERFACE;
        setting.bInterfaceNumber = i;
        setting.bNumEndpoints = 2;
        setting.bInterfaceClass = 0xFF;
        setting.endpoint = block->endpoints[i];
        const uint8_t endpoints[2] = {static_cast<uint8_t>(0x81 + 2 * i), static_cast<uint8_t>(0x02 + 2 * i)};
        for (int e = 0; e < 2; ++e) {
            libusb_endpoint_descriptor& endpoint = block->endpoints[i][e];
            endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
            endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
            endpoint.bEndpointAddress = endpoints[e];
            endpoint.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
            endpoint.wMaxPacketSize = PacketSize;
        }
        block->interfaces[i].altsetting = &setting;
        block->interfaces[i].num_altsetting = 1;
    }
    *config = &block->config;
    return 0;
}

KV_USB_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    std::free(config);   // the configuration is the block's first member
}

KV_USB_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle)
{
    *handle = new libusb_device_handle{device};
    return 0;
}

KV_USB_EXPORT void libusb_close(libusb_device_handle* handle)
{
    if (handle == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    for (size_t i = 0; i < handle->device->channels.size(); ++i) {
        if ((handle->claimed & (1u << i)) != 0) {
            handle->device->channels[i]->claimed = false;
        }
    }
    delete handle;
}

KV_USB_EXPORT int libusb_get_configuration(libusb_device_handle*, int* configuration)
{
    *configuration = 1;
    return 0;
}

KV_USB_EXPORT int libusb_set_configuration(libusb_device_handle*, int)
{
    return 0;
}

KV_USB_EXPORT int libusb_detach_kernel_driver(libusb_device_handle*, int)
{
    return LIBUSB_ERROR_NOT_FOUND;   // no kernel driver holds a simulated chip
}

KV_USB_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int)
{
    return 0;
}

// "ftdi.fail.open": the serial number of a chip whose interfaces cannot be claimed (as when another
// program holds them), or "all".
KV_USB_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int number)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    if (number < 0 || static_cast<size_t>(number) >= handle->device->channels.size()) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    ftdisim::Channel& channel = *handle->device->channels[static_cast<size_t>(number)];
    const std::string refused = model().knob("ftdi.fail.open");
    if (refused == "all" || refused == handle->device->info.serial) {
        model().event("ftdi", "%s claim refused", channel.tag().c_str());
        return LIBUSB_ERROR_BUSY;
    }
    if ((handle->claimed & (1u << number)) != 0) {
        return 0;
    }
    if (channel.claimed) {
        return LIBUSB_ERROR_BUSY;
    }
    channel.claimed = true;
    handle->claimed |= 1u << number;
    return 0;
}

KV_USB_EXPORT int libusb_release_interface(libusb_device_handle* handle, int number)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    if (number < 0 || static_cast<size_t>(number) >= handle->device->channels.size() ||
        (handle->claimed & (1u << number)) == 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    handle->device->channels[static_cast<size_t>(number)]->claimed = false;
    handle->claimed &= ~(1u << number);
    return 0;
}

KV_USB_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                                     int length)
{
    const libusb_device* device = handle->device;
    std::string text;
    switch (index) {
    case 1: text = "FTDI"; break;
    case 2: text = device->info.description; break;
    case 3: text = device->info.serial; break;
    default: return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (length <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(data, text.data(), n);
    data[n] = 0;
    return static_cast<int>(n);
}

KV_USB_EXPORT int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                          uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                          unsigned int)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    if ((requestType & LIBUSB_REQUEST_TYPE_VENDOR) == 0) {
        return LIBUSB_ERROR_PIPE;
    }
    return vendorRequest(handle, request, value, index, data, length);
}

// "ftdi.fail.write" / "ftdi.fail.read" = 1: every bulk transfer of that direction fails with an I/O
// error.
KV_USB_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                       int length, int* transferred, unsigned int timeout)
{
    *transferred = 0;
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    const int64_t start = nowNs();
    for (;;) {
        pumpTransfers();
        {
            std::lock_guard<std::recursive_mutex> guard(standinLock());
            ftdisim::Channel* channel = channelOf(handle, endpoint);
            if (channel == nullptr) {
                return LIBUSB_ERROR_PIPE;
            }
            if (knobSet(in ? "ftdi.fail.read" : "ftdi.fail.write")) {
                model().event("ftdi", "%s bulk %s failed", channel->tag().c_str(), in ? "in" : "out");
                return LIBUSB_ERROR_IO;
            }
            const int64_t now = nowNs();
            if (in) {
                channel->run(now);
                // The chip answers at once when data is ready, else when its latency timer runs out.
                if (channel->nextReady() <= now || now - start >= int64_t{channel->latency} * 1000000) {
                    *transferred = fillPackets(*channel, data, length, now);
                    return 0;
                }
            } else {
                *transferred += static_cast<int>(
                    channel->accept(data + *transferred, static_cast<size_t>(length - *transferred), now));
                if (*transferred == length) {
                    return 0;
                }
            }
            if (!in && timeout != 0 && now - start >= int64_t{timeout} * 1000000) {
                return LIBUSB_ERROR_TIMEOUT;
            }
        }
        pause(Poll);
    }
}

KV_USB_EXPORT libusb_transfer* libusb_alloc_transfer(int isoPackets)
{
    const size_t size = sizeof(libusb_transfer) + sizeof(libusb_iso_packet_descriptor) * static_cast<size_t>(isoPackets);
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

KV_USB_EXPORT void libusb_free_transfer(libusb_transfer* transfer)
{
    std::free(transfer);
}

KV_USB_EXPORT int libusb_submit_transfer(libusb_transfer* transfer)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    const bool in = (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
    ftdisim::Channel* channel = channelOf(transfer->dev_handle, transfer->endpoint);
    if (channel == nullptr) {
        return LIBUSB_ERROR_PIPE;
    }
    if (knobSet(in ? "ftdi.fail.read" : "ftdi.fail.write")) {
        model().event("ftdi", "%s bulk %s failed", channel->tag().c_str(), in ? "in" : "out");
        return LIBUSB_ERROR_IO;
    }
    transfer->actual_length = 0;
    pendingTransfers().push_back({transfer, nowNs(), false});
    return 0;
}

KV_USB_EXPORT int libusb_cancel_transfer(libusb_transfer* transfer)
{
    std::lock_guard<std::recursive_mutex> guard(standinLock());
    for (Pending& p : pendingTransfers()) {
        if (p.transfer == transfer) {
            p.cancelled = true;
            return 0;
        }
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

KV_USB_EXPORT int libusb_handle_events_timeout_completed(libusb_context*, timeval* tv, int* completed)
{
    const int64_t end = nowNs() + timevalNs(tv);
    for (;;) {
        const bool any = pumpTransfers();
        if ((completed != nullptr && *completed != 0) || (any && completed == nullptr) || nowNs() >= end) {
            return 0;
        }
        pause(Poll);
    }
}

KV_USB_EXPORT int libusb_handle_events_timeout(libusb_context* context, timeval* tv)
{
    return libusb_handle_events_timeout_completed(context, tv, nullptr);
}

namespace {

__attribute__((constructor)) void announce()
{
    kvsim::announceStandIn("libusb-1.0.so.0");
}

}  // namespace
