// brisklinkBB's device registry: the devices found on the network (board name, colon, port), the
// adapter number of each (its place in the list, fixed while the plug-in is loaded), and every
// register call turned into a call on the register-access entry of one PHY of one device.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "address_response.h"
#include "simple_device_entry.h"

namespace Beaglebone {

// Owns the device list, the default adapter number and the last status and error text. Copying is
// deleted; because of that, moving is not generated either. The object holds a std::mutex and owns
// its entries through unique_ptr, and neither of these can be copied.
class HWInterface {
public:
    HWInterface() = default;
    ~HWInterface();
    HWInterface(const HWInterface&) = delete;
    HWInterface& operator=(const HWInterface&) = delete;

    // Device list and discovery.
    bool initialize();
    int numberOfDevices();
    char** deviceList();
    char* device(uint32_t adapter);
    char* device(const std::string& address);
    uint32_t deviceNumber(const std::string& name, const std::string& address);
    uint32_t deviceIndex(const std::string& name);
    static bool isValidName(const std::string& text);
    void refreshDevices(const std::string& name, const std::string& address);
    void updateSimpleDeviceList(const std::list<AddressResponse*>& answers);
    static char* cStringFrom(const std::string& text);

    // Adapters.
    int open(const std::string& name);
    int openAdapter(uint32_t adapter);
    int closeAdapter(uint32_t adapter);
    void close();
    // Starts at 0 and stays there until setDefaultAdapter changes it.
    uint32_t defaultAdapter() const { return defaultAdapterNumber; }
    bool setDefaultAdapter(uint32_t adapter);
    void setDeviceParameters(uint32_t adapter, uint32_t id, uint32_t value);
    uint32_t getDeviceParameters(uint32_t adapter, uint32_t id);
    static uint32_t maxQueueSize();
    // Reports the count stored by the last block read, not the live queue. It is 0 before any
    // block read stores one.
    uint32_t blockReadQueueSize() const { return lastBlockReadCount; }
    // The raw status word, which is 0 until a call stores one.
    uint32_t fail() const { return statusWord; }
    // Passes the current errorText through cStringFrom on each call, so the result is whatever
    // cStringFrom makes of the text at that moment. The text starts empty.
    char* errorMessage() const { return cStringFrom(errorText); }

    // Sessions.
    SimpleSessionEntry* getSimpleSession(uint32_t adapter, int phy);
    SimpleSessionEntry* getSimpleSession(const std::string& name, int phy);
    PhySession* getPhySession(const std::string& name, int phy);
    bool setSession(SessionWrapper wrapper);
    int closePhyID(const std::string& name, int ignored, int phy);

    // Register access.
    void writeAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg, uint32_t value);
    uint16_t readAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg);
    void writeAdapter_c22(uint32_t adapter, int phy, uint32_t reg, uint32_t value);
    uint16_t readAdapter_c22(uint32_t adapter, int phy, uint32_t reg);
    void blockWriteAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg, uint32_t value);
    void blockReadAdapter(uint32_t adapter, int phy, uint32_t mmd, uint32_t reg);
    void write32Adapter(uint32_t adapter, int phy, uint32_t address, uint32_t value);
    uint32_t read32Adapter(uint32_t adapter, int phy, uint32_t address);
    void blockWrite32Adapter(uint32_t adapter, int phy, uint32_t address, uint32_t value);
    void blockRead32Adapter(uint32_t adapter, int phy, uint32_t address);
    void write32AdapterPreincrementAddress(uint32_t adapter, int phy, uint32_t value);
    void write32AdapterCurrentAddress(uint32_t adapter, int phy, uint32_t value);
    uint32_t read32AdapterPreincrementAddress(uint32_t adapter, int phy);
    uint32_t read32AdapterCurrentAddress(uint32_t adapter, int phy);
    uint32_t* blockOperationExecuteAdapter(uint32_t adapter, int phy);
    uint32_t* blockOperationExecuteAdapter_c22(uint32_t adapter, int phy);
    uint32_t* blockOperationExecuteAdapter_c22_KvExt32(uint32_t adapter, int phy);
    // The 64-bit forms are static, so they reach no device. Writes do nothing, and reads return
    // every bit set (0xFFFFFFFFFFFFFFFF), whatever adapter, PHY or address is passed.
    static void write64Adapter(uint32_t, int, uint32_t, uint64_t) {}
    static uint64_t read64Adapter(uint32_t, int, uint32_t) { return ~uint64_t{0}; }
    static void blockWrite64Adapter(uint32_t, int, uint32_t, uint64_t) {}
    static void blockRead64Adapter(uint32_t, int, uint32_t) {}

    // The same on the default adapter.
    void write(int phy, uint32_t mmd, uint32_t reg, uint32_t value);
    uint16_t read(int phy, uint32_t mmd, uint32_t reg);
    void write_c22(int phy, uint32_t reg, uint32_t value);
    uint16_t read_c22(int phy, uint32_t reg);
    void blockWrite(int phy, uint32_t mmd, uint32_t reg, uint32_t value);
    void blockRead(int phy, uint32_t mmd, uint32_t reg);
    void write32(int phy, uint32_t address, uint32_t value);
    uint32_t read32(int phy, uint32_t address);
    void blockWrite32(int phy, uint32_t address, uint32_t value);
    void blockRead32(int phy, uint32_t address);
    void write32PreincrementAddress(int phy, uint32_t value);
    void write32CurrentAddress(int phy, uint32_t value);
    uint32_t read32PreincrementAddress(int phy);
    uint32_t read32CurrentAddress(int phy);
    uint32_t* blockOperationExecute(int phy);
    uint32_t* blockOperationExecute_c22(int phy);
    uint32_t* blockOperationExecute_c22_KvExt32(int phy);
    // Being static, these default-adapter 64-bit forms never consult defaultAdapterNumber. They
    // behave exactly like the adapter forms above: no effect, or all bits set.
    static void write64(int, uint32_t, uint64_t) {}
    static uint64_t read64(int, uint32_t) { return ~uint64_t{0}; }
    static void blockWrite64(int, uint32_t, uint64_t) {}
    static void blockRead64(int, uint32_t) {}

    bool setAdapterMdioPortBroadcast(uint32_t adapter, int phy, bool on);
    bool setMdioPortBroadcast(int phy, bool on);

    // The adapter board's own registers are reached through its board-control functions only: every
    // width and form refuses the access.
    [[noreturn]] static void boardWrite(uint64_t address, uint64_t value);
    [[noreturn]] static void boardRead(uint64_t address);
    // Each sized form forwards the same address and value to boardWrite or boardRead. Since all
    // are [[noreturn]], no call comes back to its caller normally, and code placed after one is
    // never reached.
    [[noreturn]] static void boardWrite32(uint64_t address, uint64_t value) { boardWrite(address, value); }
    [[noreturn]] static void boardRead32(uint64_t address) { boardRead(address); }
    [[noreturn]] static void boardWrite64(uint64_t address, uint64_t value) { boardWrite(address, value); }
    [[noreturn]] static void boardRead64(uint64_t address) { boardRead(address); }
    // The adapter number is unnamed and dropped, so every adapter ends in the same boardWrite or
    // boardRead.
    [[noreturn]] static void boardWriteAdapter(uint32_t, uint64_t address, uint64_t value) { boardWrite(address, value); }
    [[noreturn]] static void boardReadAdapter(uint32_t, uint64_t address) { boardRead(address); }
    [[noreturn]] static void boardWrite32Adapter(uint32_t, uint64_t address, uint64_t value) { boardWrite(address, value); }
    [[noreturn]] static void boardRead32Adapter(uint32_t, uint64_t address) { boardRead(address); }
    [[noreturn]] static void boardWrite64Adapter(uint32_t, uint64_t address, uint64_t value) { boardWrite(address, value); }
    [[noreturn]] static void boardRead64Adapter(uint32_t, uint64_t address) { boardRead(address); }

private:
    // Returns a reference to an entry owned through devices. The entry lives behind a unique_ptr,
    // so the reference stays valid only while that unique_ptr remains in the deque.
    SimpleDeviceEntry& deviceAt(uint32_t adapter);
    uint32_t* executed(std::vector<uint32_t>& values);

    std::mutex mutex_;
    // Each entry lives behind a unique_ptr, so its address stays fixed when the deque grows or
    // shifts. The deque frees every entry when the object is destroyed.
    std::deque<std::unique_ptr<SimpleDeviceEntry>> devices;
    // Adapter used by the register calls that take no adapter argument.
    uint32_t defaultAdapterNumber = 0;
    uint32_t statusWord = 0;
    // Kept so blockReadQueueSize can answer after the block read has finished.
    uint32_t lastBlockReadCount = 0;
    std::string errorText;
};

}  // namespace Beaglebone
