// The adapter registry: enumeration, names, open and close, the default adapter.
#include "tessel_control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "j3.h"
#include "registry_state.h"
#include "tessel.h"

namespace FTDI {

void offerNodes(std::vector<std::unique_ptr<Device>>& list, const FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t count)
{
    // Pairs of serial and node index sort by serial first, so equal serials keep the driver's
    // index order.
    std::vector<std::pair<std::string, uint32_t>> order;
    for (uint32_t i = 0; i < count; ++i) {
        if ((nodes[i].Flags & FT_FLAGS_OPENED) == 0) {
            order.emplace_back(fieldText(nodes[i].SerialNumber), i);
        }
    }
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) {
        // J3 is asked first, and only nodes it refuses reach the Tessel check, which itself
        // refuses serials not ending in 'B'. A node both refuse adds nothing.
        if (!J3::Device::AddDevices(list, nodes[entry.second])) {
            Tessel::Device::AddDevices(list, nodes[entry.second]);
        }
    }
}

}  // namespace FTDI

namespace {

// Counts live TesselControl objects. A second construction exits the process.
int instances = 0;

}  // namespace

std::vector<std::unique_ptr<FTDI::Device>>& registryAdapters()
{
    return registry::adapterList();
}

TesselControl::TesselControl()
{
    if (++instances > 1) {
        std::fputs("Only one instance of TesselControl can be created.\n", stderr);
        std::fflush(stderr);
        std::exit(1);
    }
}

TesselControl::~TesselControl()
{
    --instances;
}

int TesselControl::initialize()
{
    if (!initialized) {
        // Only the first call clears the tables. Later calls leave the queued counts and stored
        // values in place, and every call returns 1.
        registry::resetTables();
        initialized = true;
    }
    return 1;
}

void TesselControl::enumerate()
{
    // The recursive mutex is held for the whole scan and name update, so the list and the exported
    // names are changed together.
    std::lock_guard<std::recursive_mutex> guard(FTDI::FTDI_MUTEX);
    auto& list = registry::adapterList();
    // The list size before the scan shows whether anything was appended. If nothing was, the names
    // are left as they are.
    const size_t before = list.size();
    DWORD count = 0;
    FT_STATUS status = FT_CreateDeviceInfoList(&count);
    if (status != FT_OK) {
        std::fprintf(stderr, "Error retrieving device list: %s\n", FTDI::ERROR_STRINGS[status].c_str());
        std::fflush(stderr);
        return;
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    if (count > 0) {
        status = FT_GetDeviceInfoList(nodes.data(), &count);
        if (status != FT_OK) {
            std::fprintf(stderr, "Error retrieving device information: %s\n", FTDI::ERROR_STRINGS[status].c_str());
            std::fflush(stderr);
            return;
        }
        // The second driver call may report fewer nodes than the first. The vector is cut to that
        // number and never grown beyond the first count.
        nodes.resize(std::min<size_t>(count, nodes.size()));
    }
    FTDI::offerNodes(list, nodes.data(), static_cast<uint32_t>(nodes.size()));
    if (list.size() == before) {
        return;
    }
    // This is checked before names are copied, so the 64-entry cDeviceNames is never written past.
    // A 65th adapter exits the process.
    if (list.size() > FTDI::MaxAdapters) {
        std::fprintf(stderr, "Error: Too many devices connected. Code needs modified. Current limit: %u\n",
                     FTDI::MaxAdapters);
        std::fflush(stderr);
        std::exit(1);
    }
    // Only adapters appended since the last copy get a new name. Earlier entries keep their
    // existing heap copies.
    for (uint32_t i = cDeviceNamesCount; i < list.size(); ++i) {
        cDeviceNames[i] = strdup(list[i]->name.c_str());
        if (cDeviceNames[i] == nullptr) {
            std::fputs("Out of memory.\n", stderr);
            std::fflush(stderr);
            std::exit(1);
        }
    }
    cDeviceNamesCount = static_cast<uint32_t>(list.size());
}

int TesselControl::numberOfDevices()
{
    // Every count rescans, so a board plugged in since the previous call is included.
    enumerate();
    return static_cast<int>(registry::adapterList().size());
}

char** TesselControl::deviceList()
{
    enumerate();
    // The exported array itself is returned. Entries at cDeviceNamesCount and beyond are null.
    return cDeviceNames;
}

const char* TesselControl::device(uint32_t adapter)
{
    const auto& list = registry::adapterList();
    // An index beyond the list gives nullptr rather than an exception.
    return adapter < list.size() ? list[adapter]->name.c_str() : nullptr;
}

const char* TesselControl::currentDevice()
{
    // setDefaultAdapter does not check its index, so this can be nullptr.
    return device(defaultAdapterIndex);
}

uint32_t TesselControl::deviceNumber(const char* name)
{
    // A null name becomes the empty string. Matching compares the lowercased name with each
    // adapter's nameLower.
    std::string wanted = name != nullptr ? name : "";
    FTDI::lowercaseString(wanted);
    auto find = [&](uint32_t& index) {
        const auto& list = registry::adapterList();
        for (index = 0; index < list.size(); ++index) {
            if (list[index]->nameLower == wanted) {
                return true;
            }
        }
        return false;
    };
    uint32_t index = 0;
    if (find(index)) {
        return index;
    }
    // A name not yet listed is retried with a fresh enumerate every 10 ms, for about 4 s. After
    // that NoDevice is thrown with the lowercased name.
    const int64_t start = FTDI::J3::monotonicNs();
    do {
        enumerate();
        if (find(index)) {
            return index;
        }
        const int64_t now = FTDI::J3::monotonicNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // now is read before the sleep, so the loop ends one 10 ms sleep after the first failed
        // attempt begun 4 s or more after start.
        if (now - start >= 4000000000LL) {
            break;
        }
    } while (true);
    throw FTDI::Exceptions::NoDevice(wanted);
}

int TesselControl::open(const char* name)
{
    return openAdapter(deviceNumber(name));
}

int TesselControl::open()
{
    // Opens adapter 0 and makes it the default, since openAdapter sets the default.
    return openAdapter(0);
}

FTDI::Device& TesselControl::lookUp(uint32_t adapter)
{
    auto& list = registry::adapterList();
    if (adapter >= list.size()) {
        throw FTDI::Exceptions::NoDevice("<index " + std::to_string(adapter) + ">");
    }
    return *list[adapter];
}

FTDI::Device& TesselControl::openLookUp(uint32_t adapter)
{
    FTDI::Device& device = lookUp(adapter);
    if (device.handle == nullptr) {
        throw FTDI::Exceptions::NoDevice("<index " + std::to_string(adapter) + ">");
    }
    return device;
}

int TesselControl::openAdapter(uint32_t adapter)
{
    std::lock_guard<std::recursive_mutex> guard(FTDI::FTDI_MUTEX);
    // The default is set before the look-up, so it changes even when the adapter is not listed and
    // NoDevice is thrown.
    defaultAdapterIndex = adapter;
    FTDI::Device& device = lookUp(adapter);
    // Opening an already open adapter does nothing and returns 1.
    if (device.handle != nullptr) {
        return 1;
    }
    for (const auto& sibling : registry::adapterList()) {
        // Adapters with the same serial share one channel. A later one borrows an open sibling's
        // handle and runs only its own initialize, with no FT_OpenEx and no reset.
        if (sibling.get() != &device && sibling->serial == device.serial && sibling->handle != nullptr) {
            device.handle = sibling->handle;
            try {
                device.initialize();
            } catch (...) {
                // The sibling keeps the channel; this adapter stays closed.
                device.close();
                device.handle = nullptr;
                throw;
            }
            return 1;
        }
    }
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = FT_OpenEx(const_cast<char*>(device.serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (status != FT_OK) {
        device.handle = nullptr;
        FTDI::error(device.serial, "Couldn't open device.", status);
    }
    device.handle = handle;
    // Values stored from an earlier session of this adapter are dropped before set-up.
    registry::clearReadValues(adapter);
    try {
        device.reset();
        device.initialize();
    } catch (...) {
        // A set-up that failed leaves the adapter closed, so that the next open tries again rather than
        // report a half-set-up channel as open.
        device.close();
        device.handle = nullptr;
        FT_Close(handle);
        throw;
    }
    return 1;
}

int TesselControl::closeAdapter(uint32_t adapter)
{
    FTDI::Device& device = lookUp(adapter);
    // The channel's handle, kept before the device's close drops its own copy.
    FT_HANDLE handle = device.handle;
    // Closing a closed adapter does nothing and returns 1.
    if (handle == nullptr) {
        return 1;
    }
    device.close();
    registry::clearReadValues(adapter);
    // The channel is shut only when no adapter with the same serial still holds a handle.
    // Otherwise the sibling goes on using it.
    for (const auto& sibling : registry::adapterList()) {
        if (sibling->serial == device.serial && sibling->handle != nullptr) {
            return 1;
        }
    }
    // The mutex is taken only for the driver calls, after the device's own close.
    std::lock_guard<std::recursive_mutex> guard(FTDI::FTDI_MUTEX);
    FT_ResetDevice(handle);
    const FT_STATUS status = FT_Close(handle);
    // The last argument is true only when FT_Close failed.
    FTDI::error(device.name, "Couldn't close.", status, status != FT_OK);
    return 1;
}

void TesselControl::close()
{
    const size_t count = registry::adapterList().size();
    // The count is taken once. Every listed adapter, open or not, goes through closeAdapter, which
    // skips closed ones.
    for (uint32_t adapter = 0; adapter < count; ++adapter) {
        closeAdapter(adapter);
    }
    defaultAdapterIndex = 0;
}

uint32_t TesselControl::defaultAdapter()
{
    return defaultAdapterIndex;
}

int TesselControl::setDefaultAdapter(uint32_t adapter)
{
    // The index is not range-checked here. An unlisted one fails at the look-up of the next
    // request.
    defaultAdapterIndex = adapter;
    return 1;
}

FTDI::MDIO& TesselControl::engine(uint32_t adapter) { return engine(openLookUp(adapter)); }

FTDI::MDIO& TesselControl::engine(FTDI::Device& device)
{
    if (!device.mdio) {
        throw std::runtime_error(device.name + ": Unsupported protocol.");
    }
    return *device.mdio;
}

void TesselControl::setDeviceParameters(uint32_t adapter, uint32_t, uint32_t value)
{
    // The parameter id is ignored. Any nonzero value sets 1 and zero sets 0.
    engine(adapter).set_trell_smb_proto(value != 0 ? 1 : 0);
}

int TesselControl::getDeviceParameters(uint32_t adapter, uint32_t)
{
    return static_cast<int>(engine(adapter).get_trell_smb_proto());
}
