/*
 * Manages one device, a port of a board named by the uppercased device name. getSession returns
 * the entry for a PHY id, opening a board session on first use in a mode picked from environment
 * variables. openSession builds and opens the PhySession and starts its keep-alive when the
 * session is remote. The sessions list owns its entries, and each entry owns its session; close,
 * closePhyID and the destructor delete them. getSession and closePhyID hold the mutex.
 */
#include "simple_device_entry.h"

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>

#include "address_response.h"
#include "exceptions.h"
#include "hwi_helper.h"
#include "setup.h"

namespace Beaglebone {

SimpleDeviceEntry::SimpleDeviceEntry(const std::string& deviceName, const std::string& boardAddress)
    : address(boardAddress), name(deviceName)
{
    // Uppercasing comes before the split, so board and port are taken from the uppercase name.
    HWIHelper::str_to_upper(name);
    HWIHelper::splitBoardSNPort(name, board, port);
}

SimpleDeviceEntry::SimpleDeviceEntry(const std::string& deviceName) : SimpleDeviceEntry(deviceName, "") {}

SimpleDeviceEntry::~SimpleDeviceEntry()
{
    // Deleting the entries also deletes their sessions, since each entry owns its session.
    close();
}

void SimpleDeviceEntry::close()
{
    for (SimpleSessionEntry* entry : sessions) {
        delete entry;
    }
    sessions.clear();
    isOpen = false;
}

bool SimpleDeviceEntry::getKey(const char* variable, int& key)
{
    // An unset variable returns false and leaves key untouched.
    const char* text = std::getenv(variable);
    if (text == nullptr) {
        return false;
    }
    // The classic locale keeps the parse free of the user's number formatting.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value;
    key = value;   // a partial parse leaves its value too
    // True only when the whole text parses: "42" gives key 42 and true; "42x" or "42 " gives key
    // 42 and false; "abc" or "" gives key 0 and false.
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

uint16_t SimpleDeviceEntry::getMdioExclusiveKey(int phy)
{
    for (SimpleSessionEntry* entry : sessions) {
        // Matches both the PHY id and this device's port; with no match, 0 is returned, which
        // commonCfg reads as "no key given".
        if (entry->phyId == phy && entry->port == port) {
            return entry->session->config.key;
        }
    }
    return 0;
}

void SimpleDeviceEntry::commonCfg(MdioExclusive& record, int phyId, int key, uint16_t key16) const
{
    record.phyId = static_cast<uint32_t>(phyId);
    record.port = static_cast<uint32_t>(port);
    // A nonzero key wins and keeps only its low 16 bits: 0x1ABCD gives 0xABCD, but 0x10000 gives
    // 0. A zero key falls back to key16.
    record.key = key != 0 ? static_cast<uint16_t>(key & 0xFFFF) : key16;
    record.reserved = 0;
}

namespace {

// The mode's three flags: simple, exclusive, shared.
MdioExclusive withMode(MdioExclusive record, bool simple, bool exclusive, bool shared)
{
    // The record is taken by value, so each caller gets a modified copy.
    record.simple = simple;
    record.exclusive = exclusive;
    record.shared = shared;
    return record;
}

}  // namespace

PhySession* SimpleDeviceEntry::openExclusive(const std::string& boardName, int phyId, int key, uint16_t key16)
{
    MdioExclusive record;
    commonCfg(record, phyId, key, key16);
    // Exclusive mode: exclusive alone set, not shared.
    return openSession(boardName, withMode(record, false, true, false));
}

PhySession* SimpleDeviceEntry::openConcurrent(const std::string& boardName, int phyId, int key, uint16_t key16)
{
    MdioExclusive record;
    commonCfg(record, phyId, key, key16);
    // Concurrent mode: shared, not exclusive.
    return openSession(boardName, withMode(record, false, false, true));
}

PhySession* SimpleDeviceEntry::openSimple(const std::string& boardName, int phyId, int key, uint16_t key16)
{
    MdioExclusive record;
    commonCfg(record, phyId, key, key16);
    // Simple mode: both simple and shared are set.
    return openSession(boardName, withMode(record, true, false, true));
}

PhySession* SimpleDeviceEntry::openSession(const std::string& boardName, const MdioExclusive& record)
{
    // Held in a unique_ptr so that if the open or the keep-alive start throws, the session is
    // deleted.
    auto session = std::make_unique<PhySession>(AddressResponse(boardName, address), record);
    try {
        Setup::openConnection(*session);
        if (session->isRemote()) {
            // The keep-alive starts only after the open succeeded, so it pings an open session.
            session->startKeepAlive();
        }
    } catch (const std::exception& e) {
        // Logs and rethrows the same exception, so the caller still sees the original failure.
        std::fprintf(stderr, "Error while opening connection: %s\n", e.what());
        throw;
    } catch (...) {
        std::fprintf(stderr, "Unknown error while opening connection.\n");
        throw;
    }
    // Ownership passes to the caller, which here is always a SimpleSessionEntry.
    return session.release();
}

SimpleSessionEntry* SimpleDeviceEntry::getSession(int phy)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The first entry with this PHY id is reused, whatever its port.
    for (SimpleSessionEntry* entry : sessions) {
        if (entry->phyId == phy) {
            return entry;
        }
    }
    // The PHY id and port go into the bits of every MDIO address and the SMBus bus number: refuse
    // what they cannot carry before anything is sent.
    checkDeviceAddress(port, phy);
    int key = getMdioExclusiveKey(phy);
    PhySession* session = nullptr;
    // getKey writes key even when it returns false, so a set but unparsable variable replaces the
    // key found above. Precedence: EXCLUSIVE_KEY, then CONCURRENT_KEY, then simple mode. With only
    // CONCURRENT_KEY=5 set, a concurrent session opens with key 5.
    if (getKey("EXCLUSIVE_KEY", key)) {
        session = openExclusive(board, phy, key, 0);
    } else if (getKey("CONCURRENT_KEY", key)) {
        session = openConcurrent(board, phy, key, 0);
    } else {
        // The result is ignored: simple mode opens whether or not SIMPLE_KEY is set or parses.
        getKey("SIMPLE_KEY", key);
        session = openSimple(board, phy, key, 0);
    }
    // If push_back throws, the unique_ptr deletes the entry and with it the session. The entry is
    // released only after the list holds it.
    auto entry = std::make_unique<SimpleSessionEntry>(session, phy, port);
    sessions.push_back(entry.get());
    return entry.release();
}

int SimpleDeviceEntry::closePhyID(int phy)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if ((*it)->phyId == phy) {
            // Deletes the entry and its session. Only the first match is removed; the return is 1
            // for found, 0 for not.
            delete *it;
            sessions.erase(it);
            return 1;
        }
    }
    return 0;
}

void SimpleDeviceEntry::setSession(PhySession* session)
{
    // Unlike getSession, the entry takes its port from the session, not from this device.
    auto entry = std::make_unique<SimpleSessionEntry>(session, static_cast<int>(session->phyId),
                                                      static_cast<int>(session->port));
    sessions.push_back(entry.get());
    entry.release();
}

SimpleSessionEntry* SimpleDeviceEntry::getSimpleSession(int phy, uint16_t key16)
{
    // This always opens a new session with no lookup, so two entries can share a PHY id;
    // getSession returns the older one. The key passed is 0, so key16 becomes the session's key.
    PhySession* session = openSimple(board, phy, 0, key16);
    auto entry = std::make_unique<SimpleSessionEntry>(session, phy, port);
    sessions.push_back(entry.get());
    return entry.release();
}

}  // namespace Beaglebone
