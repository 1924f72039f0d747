/*
 * Carries MDIO reads and writes to the board in three layers. The MDIO front methods check the
 * session through `checked` and pass it to the RPC functions, which put the session word and the
 * address lists into the board's records and call a stub through DO_RPC. Except in the kvExt32
 * forms, each address is first cut to its low 24 bits and given the session's prefix. MdioAsync
 * collects writes and reads under its mutex into two lists plus alternating run lengths, and
 * executeAs sends them as one mixed block through sendMixedBlock, the same path as the front's
 * mixedBlock.
 */
#include "mdio.h"

#include <cstdio>
#include <utility>

#include "call_policy.h"
#include "exceptions.h"
#include "front_check.h"

namespace Beaglebone {

MDIO::MDIO mdio;

namespace MDIO {

namespace {

constexpr auto Client = BoardConnection::clientId::Mdio;

uint32_t prefixed(const PhySession& s, uint32_t address)
{
    // Keeps the address's low 24 bits and ORs the session's prefix over them: 0x01234567 becomes
    // 0x00234567 | addressPrefix, so any prefix bits below bit 24 merge into the address.
    return (address & 0xFFFFFFu) | s.addressPrefix;
}

void prefixAll(const PhySession& s, Values& addresses)
{
    // Rewrites the list in place; callers pass their own copies, so the caller's lists and the
    // queue's lists stay unprefixed.
    for (uint32_t& a : addresses) {
        a = prefixed(s, a);
    }
}

PhySession& checked(SessionWrapper w)
{
    return checkedSession(w);
}

// Never returns, so exactlyOne and the count checks need no value after calling it.
[[noreturn]] void protocolError(const char* what)
{
    throw Exceptions::Standard(std::string("MDIO protocol error: ") + what);
}

// Reads through one of the address-list procedures; the reply must fit `expected` values.
Values readList(PhySession& s, clnt_stat (*stub)(MDIO_Read_Param, MDIO_Read_Result*, CLIENT*), Values addresses)
{
    // One zero per address gives the reply room for as many values as were asked for; after the
    // call the list is cut to the count the reply carried, so a short reply comes back shorter and
    // the callers check the count.
    Values values(addresses.size(), 0);
    MDIO_Read_Param arg{};
    arg.session = s.sessionWord();
    arg.addresses = {static_cast<u_int>(addresses.size()), addresses.data()};
    MDIO_Read_Result result{};
    aimAt(result.data.data_val, result.data.data_len, values);
    DO_RPC(stub, arg, result, s, Client);
    values.resize(result.data.data_len);
    return values;
}

void writeList(PhySession& s, clnt_stat (*stub)(MDIO_Write_Param, MDIO_Result*, CLIENT*), Values addresses,
               Values values)
{
    MDIO_Write_Param arg{};
    arg.session = s.sessionWord();
    arg.addresses = {static_cast<u_int>(addresses.size()), addresses.data()};
    arg.values = {static_cast<u_int>(values.size()), values.data()};
    MDIO_Result result{};
    DO_RPC(stub, arg, result, s, Client);
}

// Only the session word goes out, and the reply's single value is returned with no count to check.
uint32_t readSingle(PhySession& s, clnt_stat (*stub)(MDIO_Read_Param_No_Addr, MDIO_Read_Result_Single*, CLIENT*))
{
    MDIO_Read_Param_No_Addr arg{};
    arg.session = s.sessionWord();
    MDIO_Read_Result_Single result{};
    DO_RPC(stub, arg, result, s, Client);
    return result.value;
}

void writeSingle(PhySession& s, clnt_stat (*stub)(MDIO_Write_Param_No_Addr, MDIO_Result*, CLIENT*), uint32_t value)
{
    MDIO_Write_Param_No_Addr arg{};
    arg.session = s.sessionWord();
    arg.value = value;
    MDIO_Result result{};
    DO_RPC(stub, arg, result, s, Client);
}

uint32_t exactlyOne(const Values& values)
{
    if (values.size() != 1) {
        protocolError("a single read did not return one value");
    }
    return values[0];
}

}  // namespace

namespace RPC {

// A one-address list read, prefixed, whose reply must hold exactly one value.
uint32_t read(PhySession& s, uint32_t address)
{
    return exactlyOne(readList(s, &mdio_read_1, {prefixed(s, address)}));
}

void write(PhySession& s, uint32_t address, uint32_t value)
{
    writeList(s, &mdio_write_1, {prefixed(s, address)}, {value});
}

uint32_t read_c22(PhySession& s, uint32_t reg)
{
    return exactlyOne(readList(s, &mdio_read_c22_1, {prefixed(s, reg)}));
}

void write_c22(PhySession& s, uint32_t reg, uint32_t value)
{
    writeList(s, &mdio_write_c22_1, {prefixed(s, reg)}, {value});
}

// Unlike read and read_c22, the address goes out without the session prefix, and the reply only
// has to hold at least one value: any beyond the first are dropped.
uint32_t read_c22_kvExt32(PhySession& s, uint32_t address)
{
    Values values = readList(s, &mdio_read_c22_kvext32_1, {address});
    if (values.empty()) {
        protocolError("a 32-bit read returned no value");
    }
    return values[0];
}

void write_c22_kvExt32(PhySession& s, uint32_t address, uint32_t value)
{
    writeList(s, &mdio_write_c22_kvext32_1, {address}, {value});
}

// These four send no address, only the session word and, for the writes, the value.
uint32_t read_preinc_c22_kvExt32(PhySession& s) { return readSingle(s, &mdio_read_preinc_c22_kvext32_1); }
void write_preinc_c22_kvExt32(PhySession& s, uint32_t value) { writeSingle(s, &mdio_write_preinc_c22_kvext32_1, value); }
uint32_t read_curraddr_c22_kvExt32(PhySession& s) { return readSingle(s, &mdio_read_curraddr_c22_kvext32_1); }
void write_curraddr_c22_kvExt32(PhySession& s, uint32_t value)
{
    writeSingle(s, &mdio_write_curraddr_c22_kvext32_1, value);
}

// An empty list returns without a call; otherwise the prefixed copy goes out and the reply must
// hold exactly one value per address.
Values blockRead(PhySession& s, const Values& addresses)
{
    if (addresses.empty()) {
        return {};
    }
    Values list = addresses;
    prefixAll(s, list);
    Values values = readList(s, &mdio_read_1, list);
    if (values.size() != addresses.size()) {
        protocolError("a block read returned another number of values");
    }
    return values;
}

void blockWrite(PhySession& s, const Values& addresses, const Values& values)
{
    // The lengths are compared before the empty check, so one empty list beside a non-empty one
    // still throws.
    if (addresses.size() != values.size()) {
        throw Exceptions::Standard("MDIO block write: the address and value lists differ in length");
    }
    if (addresses.empty()) {
        return;
    }
    Values list = addresses;
    prefixAll(s, list);
    writeList(s, &mdio_write_1, list, values);
}

namespace {

// Sends one mixed block and returns the values its reply carried, as many as the board sent; the call
// policy's failures pass on.
Values sendMixedBlock(PhySession& s, Values writeAddresses, const Values& writeData, Values readAddresses,
                      const Values& runLengths, MDIO_clause clause)
{
    // Clause22Ext32 blocks go out unprefixed, as the single kvExt32 calls do; the other two forms
    // prefix both address lists, which are this function's own copies.
    if (clause != Clause22Ext32) {
        prefixAll(s, writeAddresses);
        prefixAll(s, readAddresses);
    }
    if (writeAddresses.size() != writeData.size()) {
        throw Exceptions::Standard("MDIO block: the write address and value lists differ in length");
    }
    // Room for one value per read, cut after the call to the count the reply carried.
    Values results(readAddresses.size(), 0);
    clnt_stat (*stub)(MDIO_Mixed_Param, MDIO_Read_Result*, CLIENT*) = nullptr;
    switch (clause) {
    case Clause45: stub = &mdio_mixedblock_1; break;
    case Clause22: stub = &mdio_mixedblock_c22_1; break;
    case Clause22Ext32: stub = &mdio_mixedblock_c22_kvext32_1; break;
    }
    if (stub == nullptr) {
        std::fprintf(stderr, "BB execute invalid MDIO frame format\n");
        return results;
    }
    Values data = writeData;
    Values runs = runLengths;
    MDIO_Mixed_Param arg{};
    arg.session = s.sessionWord();
    arg.writeData = {static_cast<u_int>(data.size()), data.data()};
    arg.writeAddresses = {static_cast<u_int>(writeAddresses.size()), writeAddresses.data()};
    arg.readAddresses = {static_cast<u_int>(readAddresses.size()), readAddresses.data()};
    // Run lengths alternate between writes and reads, starting with writes: writes A and B, then
    // read C, then write D make [2, 1, 1], so A and B come from the write lists, C from the read
    // list and D after it.
    arg.runLengths = {static_cast<u_int>(runs.size()), runs.data()};
    MDIO_Read_Result result{};
    aimAt(result.data.data_val, result.data.data_len, results);   // also a block of writes only
    DO_RPC(stub, arg, result, s, Client);
    results.resize(result.data.data_len);
    return results;
}

// One value per queued read, or the reply is refused: a missing value must not pass as a zero read.
Values oneValuePerRead(Values values, size_t reads)
{
    if (values.size() != reads) {
        protocolError("a block returned another number of values than it had reads");
    }
    return values;
}

}  // namespace

Values mixedBlock(PhySession& s, const Values& writeAddresses, const Values& writeData, const Values& readAddresses,
                  const Values& runLengths, MDIO_clause clause)
{
    // Here the caller builds the run lengths; MdioAsync builds them from the order of its queued
    // calls.
    return oneValuePerRead(sendMixedBlock(s, writeAddresses, writeData, readAddresses, runLengths, clause),
                           readAddresses.size());
}

void flush(PhySession& s)
{
    MDIO_FlushPort_Param arg{};
    arg.session = s.sessionWord();
    // Port and PHY are cast to one byte each, so values above 255 keep only their low 8 bits: port
    // 257 goes out as 1.
    arg.port = static_cast<u_char>(s.port);
    arg.phy = static_cast<u_char>(s.phyId);
    MDIO_Result result{};
    DO_RPC(&mdio_flushport_1, arg, result, s, Client);
}

void setSingleWire(PhySession& s, bool on)
{
    Simple_Param arg{};
    arg.session = s.sessionWord();
    arg.value = on ? 1 : 0;
    MDIO_Result result{};
    DO_RPC(&mdio_singlewire_1, arg, result, s, Client);
}

void setPreambleCount(PhySession& s, uint32_t count)
{
    Simple_Param arg{};
    arg.session = s.sessionWord();
    arg.value = count;
    Simple_Result result{};
    DO_RPC(&mdio_setpreamblecount_1, arg, result, s, Client);
    // The board must echo the count sent: a reply of 31 to a request of 32 throws, even though the
    // call itself succeeded.
    if (static_cast<uint32_t>(result.value) != count) {
        protocolError("the board did not confirm the preamble count");
    }
}

}  // namespace RPC

uint32_t MDIO::read(SessionWrapper w, uint32_t a) { return RPC::read(checked(w), a); }
void MDIO::write(SessionWrapper w, uint32_t a, uint32_t v) { RPC::write(checked(w), a, v); }
uint32_t MDIO::read_c22(SessionWrapper w, uint32_t r) { return RPC::read_c22(checked(w), r); }
void MDIO::write_c22(SessionWrapper w, uint32_t r, uint32_t v) { RPC::write_c22(checked(w), r, v); }
uint32_t MDIO::read_c22_kvExt32(SessionWrapper w, uint32_t a) { return RPC::read_c22_kvExt32(checked(w), a); }
void MDIO::write_c22_kvExt32(SessionWrapper w, uint32_t a, uint32_t v) { RPC::write_c22_kvExt32(checked(w), a, v); }
uint32_t MDIO::read_preinc_c22_kvExt32(SessionWrapper w) { return RPC::read_preinc_c22_kvExt32(checked(w)); }
void MDIO::write_preinc_c22_kvExt32(SessionWrapper w, uint32_t v) { RPC::write_preinc_c22_kvExt32(checked(w), v); }
uint32_t MDIO::read_curraddr_c22_kvExt32(SessionWrapper w) { return RPC::read_curraddr_c22_kvExt32(checked(w)); }
void MDIO::write_curraddr_c22_kvExt32(SessionWrapper w, uint32_t v)
{
    RPC::write_curraddr_c22_kvExt32(checked(w), v);
}
Values MDIO::blockRead(SessionWrapper w, const Values& a) { return RPC::blockRead(checked(w), a); }
void MDIO::blockWrite(SessionWrapper w, const Values& a, const Values& v) { RPC::blockWrite(checked(w), a, v); }
// The three mixedBlock fronts differ only in the frame form they pass: Clause45, Clause22 or
// Clause22Ext32.
Values MDIO::mixedBlock(SessionWrapper w, const Values& wa, const Values& wd, const Values& ra, const Values& rl)
{
    return RPC::mixedBlock(checked(w), wa, wd, ra, rl, Clause45);
}
Values MDIO::mixedBlock_c22(SessionWrapper w, const Values& wa, const Values& wd, const Values& ra, const Values& rl)
{
    return RPC::mixedBlock(checked(w), wa, wd, ra, rl, Clause22);
}
Values MDIO::mixedBlock_c22_32bit(SessionWrapper w, const Values& wa, const Values& wd, const Values& ra,
                                  const Values& rl)
{
    return RPC::mixedBlock(checked(w), wa, wd, ra, rl, Clause22Ext32);
}
void MDIO::flush(SessionWrapper w) { RPC::flush(checked(w)); }
void MDIO::setSingleWire(SessionWrapper w, bool on) { RPC::setSingleWire(checked(w), on); }
void MDIO::setPreambleCount(SessionWrapper w, uint32_t count) { RPC::setPreambleCount(checked(w), count); }

// The queue.

void MdioAsync::makeRoom(size_t count) const
{
    // The queue never holds more than MaxQueuedOperations, so the subtraction cannot wrap: with
    // 870 queued, a block of 4 exceeds the 3 left and throws before switchRun or any insert
    // changes the queue.
    const size_t queued = writeAddresses.size() + readAddresses.size();
    if (count > MaxQueuedOperations - queued) {
        throw Exceptions::Standard("MDIO queue full: a block holds at most 873 operations");
    }
}

void MdioAsync::switchRun(bool toWrite)
{
    // A change of kind closes the open run, even an empty one: a read first in a fresh queue
    // records a write run of 0, which keeps the runs alternating from a write run.
    if (lastWasWrite != toWrite) {
        lastWasWrite = toWrite;
        runLengths.push_back(runCount);
        runCount = 0;
    }
}

void MdioAsync::write(uint32_t address, uint32_t value)
{
    blockWrite({address}, {value});
}

void MdioAsync::read(uint32_t address)
{
    blockRead({address});
}

void MdioAsync::blockWrite(const Values& addresses, const Values& values)
{
    // The length check, the room check and the appends all happen under one lock, so a refused
    // call leaves every list unchanged.
    std::lock_guard<std::mutex> lock(mutex_);
    if (addresses.size() != values.size()) {
        throw Exceptions::Standard("MDIO block write: the address and value lists differ in length");
    }
    makeRoom(addresses.size());
    switchRun(true);
    writeAddresses.insert(writeAddresses.end(), addresses.begin(), addresses.end());
    writeData.insert(writeData.end(), values.begin(), values.end());
    // runCount counts the open run; it enters runLengths only when the kind changes or the queue
    // is finalized.
    runCount += static_cast<uint32_t>(addresses.size());
}

void MdioAsync::blockRead(const Values& addresses)
{
    std::lock_guard<std::mutex> lock(mutex_);
    makeRoom(addresses.size());
    switchRun(false);
    readAddresses.insert(readAddresses.end(), addresses.begin(), addresses.end());
    runCount += static_cast<uint32_t>(addresses.size());
}

bool MdioAsync::haveQueued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return haveQueuedLocked();
}

void MdioAsync::finalizeLocked()
{
    // An open run of zero adds nothing, so finalizing twice appends no extra run.
    if (runCount != 0) {
        runLengths.push_back(runCount);
        runCount = 0;
        // The closed run is in the list: the next operation of the same kind starts a new run after an
        // empty one of the other kind, so writes and reads keep their places (also after a failed
        // execute, which leaves the queue finalized).
        lastWasWrite = !lastWasWrite;
    }
}

void MdioAsync::finalize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    finalizeLocked();
}

void MdioAsync::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
}

void MdioAsync::clearLocked()
{
    // lastWasWrite goes back to true so the next block again begins with a write run.
    writeAddresses.clear();
    writeData.clear();
    readAddresses.clear();
    runLengths.clear();
    lastWasWrite = true;
    // A run still open would otherwise count into the next block against lists that no longer hold it.
    runCount = 0;
}

Values MdioAsync::executeAs(PhySession& session, MDIO_clause clause)
{
    // The lock is held through the board call, so queueing from other threads waits until the
    // block has gone out.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!haveQueuedLocked()) {
        return {};
    }
    // Closes the open run so that its length is sent too.
    finalizeLocked();
    // A block the call policy failed stays queued (and finalized), so the next execute sends it again.
    // One the board answered with status 0 was carried out, even when its values are refused: it is
    // never sent again, as its writes would be repeated.
    const size_t reads = readAddresses.size();
    // The raw session is wrapped so it goes through the same check as the front's calls;
    // sendMixedBlock prefixes its own copies, so the queued addresses stay as given.
    Values results = RPC::sendMixedBlock(checked(SessionWrapper{&session}), writeAddresses, writeData, readAddresses,
                                         runLengths, clause);
    clearLocked();
    return RPC::oneValuePerRead(std::move(results), reads);
}

// All three forms empty the same queue; the frame form is chosen when executing, not when
// queueing.
Values MdioAsync::execute(PhySession& s) { return executeAs(s, Clause45); }
Values MdioAsync::execute_c22(PhySession& s) { return executeAs(s, Clause22); }
Values MdioAsync::execute_c22_32bit(PhySession& s) { return executeAs(s, Clause22Ext32); }

}  // namespace MDIO
}  // namespace Beaglebone
