// The board's MDIO bus: the front (checks the session and forwards), its remote side (builds the
// records and calls through the call policy) and MdioAsync, the per-session queue of reads and writes
// that goes to the board as one ordered mixed block.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "phy_session.h"

namespace Beaglebone::MDIO {

using Values = std::vector<uint32_t>;

// The frame form of a mixed block.
enum MDIO_clause { Clause45 = 0, Clause22 = 1, Clause22Ext32 = 2 };

// The most operations one queue holds: a larger block does not fit one board call.
constexpr size_t MaxQueuedOperations = 873;

namespace RPC {
uint32_t read(PhySession& s, uint32_t address);
void write(PhySession& s, uint32_t address, uint32_t value);
uint32_t read_c22(PhySession& s, uint32_t reg);
void write_c22(PhySession& s, uint32_t reg, uint32_t value);
uint32_t read_c22_kvExt32(PhySession& s, uint32_t address);
void write_c22_kvExt32(PhySession& s, uint32_t address, uint32_t value);
uint32_t read_preinc_c22_kvExt32(PhySession& s);
void write_preinc_c22_kvExt32(PhySession& s, uint32_t value);
uint32_t read_curraddr_c22_kvExt32(PhySession& s);
void write_curraddr_c22_kvExt32(PhySession& s, uint32_t value);
Values blockRead(PhySession& s, const Values& addresses);
void blockWrite(PhySession& s, const Values& addresses, const Values& values);
// The read values, one per read address; a reply with another number of values is refused.
Values mixedBlock(PhySession& s, const Values& writeAddresses, const Values& writeData, const Values& readAddresses,
                  const Values& runLengths, MDIO_clause clause);
void flush(PhySession& s);
void setSingleWire(PhySession& s, bool on);
void setPreambleCount(PhySession& s, uint32_t count);
}  // namespace RPC

class MDIO {
public:
    MDIO() = default;
    virtual ~MDIO() = default;

    static uint32_t read(SessionWrapper w, uint32_t address);
    static void write(SessionWrapper w, uint32_t address, uint32_t value);
    static uint32_t read_c22(SessionWrapper w, uint32_t reg);
    static void write_c22(SessionWrapper w, uint32_t reg, uint32_t value);
    static uint32_t read_c22_kvExt32(SessionWrapper w, uint32_t address);
    static void write_c22_kvExt32(SessionWrapper w, uint32_t address, uint32_t value);
    static uint32_t read_preinc_c22_kvExt32(SessionWrapper w);
    static void write_preinc_c22_kvExt32(SessionWrapper w, uint32_t value);
    static uint32_t read_curraddr_c22_kvExt32(SessionWrapper w);
    static void write_curraddr_c22_kvExt32(SessionWrapper w, uint32_t value);
    static Values blockRead(SessionWrapper w, const Values& addresses);
    static void blockWrite(SessionWrapper w, const Values& addresses, const Values& values);
    static Values mixedBlock(SessionWrapper w, const Values& writeAddresses, const Values& writeData,
                             const Values& readAddresses, const Values& runLengths);
    static Values mixedBlock_c22(SessionWrapper w, const Values& writeAddresses, const Values& writeData,
                                 const Values& readAddresses, const Values& runLengths);
    static Values mixedBlock_c22_32bit(SessionWrapper w, const Values& writeAddresses, const Values& writeData,
                                       const Values& readAddresses, const Values& runLengths);
    static void flush(SessionWrapper w);
    static void setSingleWire(SessionWrapper w, bool on);
    static void setPreambleCount(SessionWrapper w, uint32_t count);
};

// The session's own queue. Queueing past MaxQueuedOperations is refused with Exceptions::Standard and
// leaves the queue as it was, so the block already queued still goes through.
class MdioAsync {
public:
    MdioAsync() = default;
    virtual ~MdioAsync() = default;

    void write(uint32_t address, uint32_t value);
    void read(uint32_t address);
    void blockWrite(const Values& addresses, const Values& values);
    void blockRead(const Values& addresses);
    bool haveQueued();
    void finalize();
    void clear();
    Values execute(PhySession& session);
    Values execute_c22(PhySession& session);
    Values execute_c22_32bit(PhySession& session);

    // What the next execute sends, once finalized (for tests and the fuzzer).
    const Values& queuedWriteAddresses() const { return writeAddresses; }
    const Values& queuedWriteData() const { return writeData; }
    const Values& queuedReadAddresses() const { return readAddresses; }
    const Values& queuedRunLengths() const { return runLengths; }

private:
    bool haveQueuedLocked() const { return runCount != 0 || !runLengths.empty(); }
    void finalizeLocked();
    void clearLocked();
    void makeRoom(size_t count) const;
    void switchRun(bool toWrite);
    Values executeAs(PhySession& session, MDIO_clause clause);

    Values writeAddresses;
    Values writeData;
    Values readAddresses;
    Values runLengths;
    bool lastWasWrite = true;
    std::mutex mutex_;
    uint32_t runCount = 0;
};

}  // namespace Beaglebone::MDIO

namespace Beaglebone {
extern MDIO::MDIO mdio;
}
