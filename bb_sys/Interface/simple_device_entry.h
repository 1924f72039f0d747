// One device of the interface object's list: one port of one board. It owns one register-access
// entry per PHY id in use, each on a board session opened on first access in the sharing mode that
// "EXCLUSIVE_KEY", "CONCURRENT_KEY" or "SIMPLE_KEY" chooses.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "mdio_exclusive.h"
#include "phy_session.h"
#include "simple_session_entry.h"

namespace Beaglebone {

// The framing of 32-bit SMBus accesses: 0 legacy, 1 second generation.
using TrellSmbProto = uint32_t;

class SimpleDeviceEntry {
public:
    SimpleDeviceEntry(const std::string& deviceName, const std::string& boardAddress);
    explicit SimpleDeviceEntry(const std::string& deviceName);
    ~SimpleDeviceEntry();
    SimpleDeviceEntry(const SimpleDeviceEntry&) = delete;
    SimpleDeviceEntry& operator=(const SimpleDeviceEntry&) = delete;

    void open() { isOpen = true; }
    void close();
    SimpleSessionEntry* getSession(int phy);
    int closePhyID(int phy);
    void setSession(PhySession* session);
    SimpleSessionEntry* getSimpleSession(int phy, uint16_t key16);

    PhySession* openExclusive(const std::string& boardName, int phyId, int key, uint16_t key16);
    PhySession* openConcurrent(const std::string& boardName, int phyId, int key, uint16_t key16);
    PhySession* openSimple(const std::string& boardName, int phyId, int key, uint16_t key16);
    void commonCfg(MdioExclusive& record, int phyId, int key, uint16_t key16) const;
    PhySession* openSession(const std::string& boardName, const MdioExclusive& record);
    static bool getKey(const char* variable, int& key);
    uint16_t getMdioExclusiveKey(int phy);

    TrellSmbProto getTrellSmbProto() const { return smbProto; }
    void setTrellSmbProto(TrellSmbProto value) { smbProto = value; }

    std::list<SimpleSessionEntry*> sessions;
    std::mutex mutex;
    std::string address;
    std::string name;
    std::string board;
    bool isOpen = false;
    int port = 0;
    TrellSmbProto smbProto = 0;
};

}  // namespace Beaglebone
