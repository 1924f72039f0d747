/*
 * Keeps the list of boards found on the network and routes register accesses to them. Name and
 * address lookups refresh the list through BoardFinder and then search it. updateSimpleDeviceList
 * only appends entries, so adapter indexes stay stable. Register calls take an adapter index and a
 * phy, fetch the session entry of an open device, and forward to it. The forms without an adapter
 * use defaultAdapterNumber. Strings and arrays handed out are calloc'd and passed through
 * keptForCaller. mutex_ guards the list in the listing and lookup methods.
 */
#include "interface_object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board_finder.h"
#include "buses/mdio.h"
#include "exceptions.h"
#include "hwi_helper.h"
#include "kept_for_caller.h"

namespace Beaglebone {

namespace {

constexpr unsigned SearchAllMs = 1000;
constexpr unsigned SearchAllLimit = 10;
constexpr unsigned SearchNamedMs = 5000;

// Packs the MMD into bits 23-16 and the register into bits 15-0. For example, mmd 1 and reg 0x10
// give 0x00010010. Higher bits of either are dropped.
uint32_t addressWord(uint32_t mmd, uint32_t reg)
{
    return (mmd & 0xFF) << 16 | (reg & 0xFFFF);
}

}  // namespace

HWInterface::~HWInterface() = default;

bool HWInterface::initialize()
{
    defaultAdapterNumber = 0;
    lastBlockReadCount = 0;
    return true;
}

char* HWInterface::cStringFrom(const std::string& text)
{
    // calloc zero-fills size+1 bytes, so the copy is terminated without writing the terminator. A
    // failed allocation returns null to the caller.
    char* copy = keptForCaller(static_cast<char*>(std::calloc(text.size() + 1, 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
    }
    return copy;
}

int HWInterface::numberOfDevices()
{
    // Empty name and address ask for a broadcast search of all boards.
    refreshDevices("", "");
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(devices.size());
}

// The array and its names belong to the caller from then on: the plug-in never frees them.
char** HWInterface::deviceList()
{
    refreshDevices("", "");
    std::lock_guard<std::mutex> lock(mutex_);
    if (devices.empty()) {
        return nullptr;
    }
    // One slot more than the devices, left null by calloc, ends the array. A name whose copy fails
    // also reads as null.
    auto** list = keptForCaller(static_cast<char**>(std::calloc(devices.size() + 1, sizeof(char*))));
    if (list == nullptr) {
        std::fprintf(stderr, "Out of memory!\n");
        return nullptr;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        list[i] = cStringFrom(devices[i]->name);
    }
    return list;
}

// Indexes the current list without refreshing it first.
char* HWInterface::device(uint32_t adapter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (adapter >= devices.size()) {
        std::fprintf(stderr, "No device at index %u\n", adapter);
        return nullptr;
    }
    return cStringFrom(devices[adapter]->name);
}

// Returns only the board part of the matching entry's name, upper-cased and without the port.
char* HWInterface::device(const std::string& address)
{
    refreshDevices("", address);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : devices) {
        if (d->address == address) {
            std::string board;
            int port = 0;
            HWIHelper::splitBoardSNPort(d->name, board, port);
            return cStringFrom(board);
        }
    }
    return nullptr;
}

// The wanted name is upper-cased, then compared exactly with the stored names.
uint32_t HWInterface::deviceIndex(const std::string& name)
{
    std::string wanted = name;
    HWIHelper::str_to_upper(wanted);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i]->name == wanted) {
            return static_cast<uint32_t>(i);
        }
    }
    throw Exceptions::NoDevice();
}

// Tries the current list first, and searches the network only on a miss. Any failure of the
// search, other than NoDevice, is logged and reported as NoDevice.
uint32_t HWInterface::deviceNumber(const std::string& name, const std::string& address)
{
    try {
        return deviceIndex(name);
    } catch (const Exceptions::NoDevice&) {
    }
    try {
        refreshDevices(name, address);
        return deviceIndex(name);
    } catch (const Exceptions::NoDevice&) {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\nDeviceNumber: Device not found\n", e.what());
        throw Exceptions::NoDevice();
    }
}

bool HWInterface::isValidName(const std::string& text)
{
    try {
        std::string board;
        int port = 0;
        HWIHelper::splitBoardSNPort(text, board, port);
        return true;
    } catch (const Exceptions::InvalidName&) {
        return false;
    }
}

void HWInterface::refreshDevices(const std::string& name, const std::string& address)
{
    // The finder's answers are heap records. Owner deletes them when the method leaves, including
    // by an exception.
    std::list<AddressResponse*> found;
    struct Owner {
        std::list<AddressResponse*>& list;
        ~Owner()
        {
            for (AddressResponse* r : list) {
                delete r;
            }
        }
    } owner{found};
    // A Standard failure while querying ports is ignored. The answer is kept only if the record
    // came back with a name.
    auto queryPorts = [&](const std::string& queried, AddressResponse& record) {
        try {
            BoardFinder::find_ports(queried, record);
        } catch (const Exceptions::Standard&) {
        }
        if (!record.name.empty()) {
            found.push_back(new AddressResponse(record));
        }
    };
    // A given address is queried alone and the name is not used. Otherwise a host-name lookup
    // comes first, and a broadcast search runs only if that found nothing: 1000 ms with limit 10
    // for all boards, or 5000 ms with limit 0 for a named one.
    if (!address.empty()) {
        AddressResponse record("", address);
        queryPorts("", record);
    } else {
        if (!name.empty()) {
            AddressResponse record;
            if (BoardFinder::findByHostName(name, record)) {
                queryPorts(name, record);
            }
        }
        if (found.empty()) {
            if (name.empty()) {
                BoardFinder::find(name, found, SearchAllMs, SearchAllLimit);
            } else {
                BoardFinder::find(name, found, SearchNamedMs, 0);
            }
        }
    }
    updateSimpleDeviceList(found);
}

void HWInterface::updateSimpleDeviceList(const std::list<AddressResponse*>& answers)
{
    std::vector<AddressResponse> candidates;
    for (const AddressResponse* answer : answers) {
        std::string text = answer->name;
        // An answer named exactly "beaglebone" stands for port 0.
        if (text == "beaglebone") {
            candidates.emplace_back(text + ":0", answer->address);
        }
        // The first space-separated piece is skipped. The following pieces are taken while they
        // parse as board:port. For example, "host bb1:1 bb2:2 x" gives "bb1:1" and "bb2:2".
        std::vector<std::string> pieces = HWIHelper::split(text, " ");
        for (size_t i = 1; i < pieces.size(); ++i) {
            if (!isValidName(pieces[i])) {
                break;
            }
            candidates.emplace_back(pieces[i], answer->address);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const AddressResponse& a, const AddressResponse& b) { return a.name < b.name; });
    // After sorting by name, adjacent duplicates are dropped as AddressResponse's == defines them.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const AddressResponse& c : candidates) {
        try {
            // deviceIndex locks mutex_ itself, so the lock is taken only around the append;
            // holding it here would block on the same non-recursive mutex.
            deviceIndex(c.name);
        } catch (const Exceptions::NoDevice&) {
            auto entry = std::make_unique<SimpleDeviceEntry>(c.name, c.address);
            std::lock_guard<std::mutex> lock(mutex_);
            devices.push_back(std::move(entry));
        } catch (...) {
            std::fprintf(stderr, "Error getting device: %s from the list.\n", c.name.c_str());
        }
    }
}

// Any failure, including an unknown name, is reported as 0. Success is 1.
int HWInterface::open(const std::string& name)
{
    try {
        return openAdapter(deviceNumber(name, ""));
    } catch (...) {
        return 0;
    }
}

int HWInterface::openAdapter(uint32_t adapter)
{
    if (adapter >= devices.size()) {
        return 0;
    }
    devices[adapter]->open();
    return 1;
}

// Unlike openAdapter, 1 here is the failure and 0 the success.
int HWInterface::closeAdapter(uint32_t adapter)
{
    if (adapter >= devices.size()) {
        std::fprintf(stderr, "closeAdapter failed\n");
        return 1;
    }
    if (devices[adapter]->isOpen) {
        devices[adapter]->close();
    }
    return 0;
}

void HWInterface::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : devices) {
        if (d->isOpen) {
            d->close();
        }
    }
}

// Not range-checked: a bad index fails later, when deviceAt throws.
bool HWInterface::setDefaultAdapter(uint32_t adapter)
{
    defaultAdapterNumber = adapter;
    return true;
}

SimpleDeviceEntry& HWInterface::deviceAt(uint32_t adapter)
{
    if (adapter >= devices.size()) {
        throw Exceptions::Standard("Invalid adapter index");
    }
    return *devices[adapter];
}

void HWInterface::setDeviceParameters(uint32_t adapter, uint32_t, uint32_t value)
{
    // The second argument is ignored. Any nonzero value sets the flag to 1.
    deviceAt(adapter).setTrellSmbProto(value != 0 ? 1 : 0);
}

uint32_t HWInterface::getDeviceParameters(uint32_t adapter, uint32_t)
{
    return deviceAt(adapter).getTrellSmbProto();
}

uint32_t HWInterface::maxQueueSize()
{
    return static_cast<uint32_t>(MDIO::MaxQueuedOperations);
}

// Throws Standard for a bad index or a device that is not open.
SimpleSessionEntry* HWInterface::getSimpleSession(uint32_t adapter, int phy)
{
    SimpleDeviceEntry& d = deviceAt(adapter);
    if (!d.isOpen) {
        throw Exceptions::Standard("Adapter isn't open.");
    }
    return d.getSession(phy);
}

SimpleSessionEntry* HWInterface::getSimpleSession(const std::string& name, int phy)
{
    return getSimpleSession(deviceNumber(name, ""), phy);
}

PhySession* HWInterface::getPhySession(const std::string& name, int phy)
{
    return getSimpleSession(name, phy)->session;
}

// The session must be valid. Its device is found by the session's name and opened, and the session
// is attached only if the open succeeded.
bool HWInterface::setSession(SessionWrapper wrapper)
{
    if (wrapper.session == nullptr || !wrapper.session->isValid()) {
        throw Exceptions::InvalidSession();
    }
    const uint32_t adapter = deviceNumber(wrapper.session->name(), "");
    const int opened = openAdapter(adapter);
    if (opened != 0) {
        devices[adapter]->setSession(wrapper.session);
    }
    return opened != 0;
}

// The second argument is ignored. An unknown name or any failure gives 0.
int HWInterface::closePhyID(const std::string& name, int, int phy)
{
    try {
        return devices[deviceIndex(name)]->closePhyID(phy);
    } catch (...) {
        return 0;
    }
}

void HWInterface::writeAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // The value is cut to 16 bits. For example, 0x12345 is written as 0x2345.
    getSimpleSession(adapter, phy)->write_16bit_c45(addressWord(mmd, reg), static_cast<uint16_t>(value));
}

uint16_t HWInterface::readAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg)
{
    return getSimpleSession(adapter, phy)->read_16bit_c45(addressWord(mmd, reg));
}

void HWInterface::writeAdapter_c22(uint32_t adapter, int phy, uint32_t reg, uint32_t value)
{
    getSimpleSession(adapter, phy)->write_16bit_c22(reg, static_cast<uint16_t>(value));
}

uint16_t HWInterface::readAdapter_c22(uint32_t adapter, int phy, uint32_t reg)
{
    return getSimpleSession(adapter, phy)->read_16bit_c22(reg);
}

void HWInterface::blockWriteAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // Block operations are only queued on the session entry. They run when one of the
    // blockOperationExecute methods is called.
    getSimpleSession(adapter, phy)->addBlockWrite_16bit(addressWord(mmd, reg), static_cast<uint16_t>(value));
}

void HWInterface::blockReadAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg)
{
    getSimpleSession(adapter, phy)->addBlockRead_16bit(addressWord(mmd, reg));
}

void HWInterface::write32Adapter(uint32_t adapter, int phy, uint32_t address, uint32_t value)
{
    SimpleSessionEntry* entry = getSimpleSession(adapter, phy);
    // The device's protocol flag, as set by setDeviceParameters, goes with each single 32-bit
    // access.
    entry->write_32bit(address, value, static_cast<int>(devices[adapter]->getTrellSmbProto()));
}

uint32_t HWInterface::read32Adapter(uint32_t adapter, int phy, uint32_t address)
{
    SimpleSessionEntry* entry = getSimpleSession(adapter, phy);
    return entry->read_32bit(address, static_cast<int>(devices[adapter]->getTrellSmbProto()));
}

void HWInterface::blockWrite32Adapter(uint32_t adapter, int phy, uint32_t address, uint32_t value)
{
    getSimpleSession(adapter, phy)->addBlockWrite_32bit(address, value);
}

void HWInterface::blockRead32Adapter(uint32_t adapter, int phy, uint32_t address)
{
    getSimpleSession(adapter, phy)->addBlockRead_32bit(address);
}

void HWInterface::write32AdapterPreincrementAddress(uint32_t adapter, int phy, uint32_t value)
{
    getSimpleSession(adapter, phy)->write_32bit_preincrement_address(value);
}

void HWInterface::write32AdapterCurrentAddress(uint32_t adapter, int phy, uint32_t value)
{
    getSimpleSession(adapter, phy)->write_32bit_current_address(value);
}

uint32_t HWInterface::read32AdapterPreincrementAddress(uint32_t adapter, int phy)
{
    return getSimpleSession(adapter, phy)->read_32bit_preincrement_address();
}

uint32_t HWInterface::read32AdapterCurrentAddress(uint32_t adapter, int phy)
{
    return getSimpleSession(adapter, phy)->read_32bit_current_address();
}

// Records how many values came back and returns a pointer into the vector the session entry
// returned. The pointer stays usable until that vector changes. An empty result gives null and a
// count of 0.
uint32_t* HWInterface::executed(std::vector<uint32_t>& values)
{
    lastBlockReadCount = static_cast<uint32_t>(values.size());
    return values.empty() ? nullptr : values.data();
}

uint32_t* HWInterface::blockOperationExecuteAdapter(uint32_t adapter, int phy)
{
    return executed(getSimpleSession(adapter, phy)->executeBlock());
}

uint32_t* HWInterface::blockOperationExecuteAdapter_c22(uint32_t adapter, int phy)
{
    return executed(getSimpleSession(adapter, phy)->executeBlock_c22());
}

uint32_t* HWInterface::blockOperationExecuteAdapter_c22_KvExt32(uint32_t adapter, int phy)
{
    return executed(getSimpleSession(adapter, phy)->executeBlock_c22_32bit());
}

// ---- Default-adapter forms ----

void HWInterface::write(int phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // Each form below forwards to its adapter form with defaultAdapterNumber.
    writeAdapter(defaultAdapterNumber, phy, mmd, reg, value);
}

uint16_t HWInterface::read(int phy, uint32_t mmd, uint32_t reg)
{
    return readAdapter(defaultAdapterNumber, phy, mmd, reg);
}

void HWInterface::write_c22(int phy, uint32_t reg, uint32_t value)
{
    writeAdapter_c22(defaultAdapterNumber, phy, reg, value);
}

uint16_t HWInterface::read_c22(int phy, uint32_t reg)
{
    return readAdapter_c22(defaultAdapterNumber, phy, reg);
}

void HWInterface::blockWrite(int phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    blockWriteAdapter(defaultAdapterNumber, phy, mmd, reg, value);
}

void HWInterface::blockRead(int phy, uint32_t mmd, uint32_t reg)
{
    blockReadAdapter(defaultAdapterNumber, phy, mmd, reg);
}

void HWInterface::write32(int phy, uint32_t address, uint32_t value)
{
    write32Adapter(defaultAdapterNumber, phy, address, value);
}

uint32_t HWInterface::read32(int phy, uint32_t address)
{
    return read32Adapter(defaultAdapterNumber, phy, address);
}

void HWInterface::blockWrite32(int phy, uint32_t address, uint32_t value)
{
    blockWrite32Adapter(defaultAdapterNumber, phy, address, value);
}

void HWInterface::blockRead32(int phy, uint32_t address)
{
    blockRead32Adapter(defaultAdapterNumber, phy, address);
}

void HWInterface::write32PreincrementAddress(int phy, uint32_t value)
{
    write32AdapterPreincrementAddress(defaultAdapterNumber, phy, value);
}

void HWInterface::write32CurrentAddress(int phy, uint32_t value)
{
    write32AdapterCurrentAddress(defaultAdapterNumber, phy, value);
}

uint32_t HWInterface::read32PreincrementAddress(int phy)
{
    return read32AdapterPreincrementAddress(defaultAdapterNumber, phy);
}

uint32_t HWInterface::read32CurrentAddress(int phy)
{
    return read32AdapterCurrentAddress(defaultAdapterNumber, phy);
}

uint32_t* HWInterface::blockOperationExecute(int phy)
{
    return blockOperationExecuteAdapter(defaultAdapterNumber, phy);
}

uint32_t* HWInterface::blockOperationExecute_c22(int phy)
{
    return blockOperationExecuteAdapter_c22(defaultAdapterNumber, phy);
}

uint32_t* HWInterface::blockOperationExecute_c22_KvExt32(int phy)
{
    return blockOperationExecuteAdapter_c22_KvExt32(defaultAdapterNumber, phy);
}

bool HWInterface::setMdioPortBroadcast(int phy, bool on)
{
    return setAdapterMdioPortBroadcast(defaultAdapterNumber, phy, on);
}

bool HWInterface::setAdapterMdioPortBroadcast(uint32_t adapter, int phy, bool on)
{
    // Failures of the session lookup propagate to the caller. Only failures of setSingleWire are
    // logged and turned into false.
    SimpleSessionEntry* entry = getSimpleSession(adapter, phy);
    try {
        MDIO::MDIO::setSingleWire(entry->wrapper(), on);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Couldn't set mdio port broadcast:\n%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Couldn't set mdio port broadcast:\n");
    }
    return false;
}

void HWInterface::boardWrite(uint64_t address, uint64_t value)
{
    // Raw board access is refused: both raw access methods always log and throw Standard.
    std::fprintf(stderr,
                 "BOARD WRITE ATTEMPTED: You need to use a BoardControl function instead. Raw fpga reads/writes "
                 "don't make sense. Address = %llu, data = %llu\n",
                 static_cast<unsigned long long>(address), static_cast<unsigned long long>(value));
    throw Exceptions::Standard("Interface Error.");
}

void HWInterface::boardRead(uint64_t address)
{
    std::fprintf(stderr,
                 "BOARD READ ATTEMPTED: You need to use a BoardControl function instead. Raw fpga reads/writes "
                 "don't make sense. Address = %llu\n",
                 static_cast<unsigned long long>(address));
    throw Exceptions::Standard("Interface Error.");
}

}  // namespace Beaglebone
