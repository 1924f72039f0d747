// brisklinkBB's client against stand-in boards, inside the private network that bbnet.py makes
// (this program runs in its client namespace; it refuses to run anywhere else).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbnet_client.h"
#include "board_finder.h"
#include "call_policy.h"
#include "exceptions.h"
#include "phy_session.h"
#include "setup.h"
#include "interface_object.h"
#include "simple_device_entry.h"
#include "simple_session_entry.h"

using namespace Beaglebone;
using namespace bbnet;
using Clock = std::chrono::steady_clock;

namespace {

void ctl(const std::string& arguments)
{
    std::string command = std::string(std::getenv("KVBB_CTL")) + " " + arguments;
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}

int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Whether a thread of this process sleeps (the call policy's waits poll the session state in short
// sleeps).
bool asleep(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// The signals each thread of this process blocks (SigBlk of /proc), by thread id.
std::map<pid_t, uint64_t> blockedByThread()
{
    std::map<pid_t, uint64_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0) {
                out[std::stoi(task.path().filename().string())] = std::stoull(line.substr(7), nullptr, 16);
            }
        }
    }
    return out;
}

uint64_t signalBit(int signal)
{
    return uint64_t{1} << (signal - 1);
}

// The system call a thread of this process waits in, -1 while it runs.
long waitingIn(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number;
}

long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads MDIO registers of the session's PHY through the call policy.
std::vector<uint32_t> mdioRead(PhySession& session, const std::vector<uint32_t>& registers)
{
    std::vector<u_int> addresses;
    for (uint32_t r : registers) {
        addresses.push_back(session.addressPrefix | r);
    }
    std::vector<u_int> values(addresses.size(), 0xBAD);
    MDIO_Read_Param arg{};
    arg.session = session.sessionWord();
    arg.addresses = {static_cast<u_int>(addresses.size()), addresses.data()};
    MDIO_Read_Result result{};
    result.data = {static_cast<u_int>(values.size()), values.data()};
    DO_RPC(&mdio_read_1, arg, result, session, BoardConnection::clientId::Mdio);
    values.resize(result.data.data_len);
    return values;
}

void mdioWrite(PhySession& session, uint32_t reg, uint32_t value)
{
    u_int address = session.addressPrefix | reg;
    u_int data = value;
    MDIO_Write_Param arg{};
    arg.session = session.sessionWord();
    arg.addresses = {1, &address};
    arg.values = {1, &data};
    MDIO_Result result{};
    DO_RPC(&mdio_write_1, arg, result, session, BoardConnection::clientId::Mdio);
}

constexpr uint32_t Scratch = 0x1E0100;   // a plain register of MMD 0x1E

// How often the text holds `part`.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// libtirpc 1.3.3 loses the 16-byte address record of every clnt_create (a library leak, not ours).
// The library has no frame pointers, so only the slow unwinder sees clnt_create's frames.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:clnt_tp_create_timed\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

TEST_F(BbNet, DiscoveryByMulticast)
{
    auto all = boards();
    std::list<AddressResponse*> found;
    BoardFinder::find("", found, 1000, 10);
    std::map<std::string, std::string> seen;
    for (AddressResponse* r : found) {
        seen[r->address] = r->name;
        delete r;
    }
    EXPECT_EQ("bb1 bb1:0 bb1:1", seen[all["BB1"]]);
    EXPECT_EQ("bb2 bb2:0 bb2:1", seen[all["BB2"]]);
    EXPECT_EQ(0u, seen.count(all["BB3"])) << "the silent board answered";

    // a named search ends at the first answer, before its time-out; the silent board is given up at
    // its time-out (how much later depends on how busy the machine is)
    struct Case {
        const char* name;
        unsigned timeoutMs;
        bool expected;
    } cases[] = {{"bb2", 5000, true}, {"BB3", 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<AddressResponse*> one;
        auto start = Clock::now();
        BoardFinder::find(c.name, one, c.timeoutMs, 0);
        long spent = msSince(start);
        ASSERT_EQ(c.expected ? 1u : 0u, one.size());
        if (c.expected) {
            EXPECT_LT(spent, 5000);
            EXPECT_EQ(all["BB2"], one.front()->address);
            EXPECT_EQ("bb2 bb2:0 bb2:1", one.front()->name);
        } else {
            EXPECT_GE(spent, 1000);
        }
        for (AddressResponse* r : one) {
            delete r;
        }
    }
}

TEST_F(BbNet, DiscoveryByHostNameAndTcp)
{
    auto all = boards();
    AddressResponse record;
    ASSERT_TRUE(BoardFinder::findByHostName("BB1:3", record));
    EXPECT_EQ(AddressResponse("BB1:3", all["BB1"]), record);
    AddressResponse untouched("x", "y");
    EXPECT_FALSE(BoardFinder::findByHostName(all["BB1"] + ":0", untouched));
    EXPECT_FALSE(BoardFinder::findByHostName("NOSUCHBOARD", untouched));
    EXPECT_EQ(AddressResponse("x", "y"), untouched);

    struct Case {
        const char* board;
        const char* query;
        const char* name;
    } cases[] = {
        {"BB1", "BB1", "bb1 bb1:0 bb1:1"},
        {"BB1", "", "bb1 bb1:0 bb1:1"},
        {"BB1", "bb1:1", "bb1 bb1:0 bb1:1"},   // asked for one of its devices
        {"BB1", "BB2", ""},          // the board does not answer for another name
        {"BB3", "BB3", ""},          // silent: nothing listens
        {"BB4", "BB4", "bb4 bb4:0 bb4:1"},   // answers in two pieces and keeps the connection open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " asked for '" + c.query + "'");
        AddressResponse r("old", all[c.board]);
        auto start = Clock::now();
        BoardFinder::find_ports(c.query, r);
        // its short windows end it, not the board's connection (held open for good by BB4); the
        // bound holds on a busy machine
        EXPECT_LE(msSince(start), 5000);
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(all[c.board], r.address);
    }
}

// The keep-alive pings every 2 s, as the board sees them; open and close carry the right words, and
// the close restores the setup client's time-out.
TEST_F(BbNet, SessionKeepAliveAndClose)
{
    control("BB1", "sessionbase 255");
    const int threadsBefore = threadCount();
    PhySession& session = openSession("BB1", true);
    EXPECT_EQ(threadsBefore + 1, threadCount());
    EXPECT_EQ(255u, session.sessionId.load());
    EXPECT_EQ(1u, session.callCounter.load());
    EXPECT_EQ(0x1FFu, session.sessionWord());
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    mdioWrite(session, Scratch, 0x1234);
    EXPECT_EQ(std::vector<uint32_t>{0x1234}, mdioRead(session, {Scratch}));
    // The close gives the setup client back its 2 s time-out, whatever a caller set before.
    RPCClient* setup = session.connection->getClient(BoardConnection::clientId::Setup);
    setup->setTimeout(9, 0);
    ASSERT_EQ(9, setup->timeout().tv_sec);
    session.close();
    EXPECT_EQ(2, setup->timeout().tv_sec);
    EXPECT_EQ(0, setup->timeout().tv_usec);
    EXPECT_FALSE(session.isKeepAliveRunning());
    EXPECT_EQ(threadsBefore, threadCount());
    EXPECT_EQ(0u, session.sessionId.load());

    auto pings = log("BB1", "pingkeepalive");
    ASSERT_GE(pings.size(), 3u);
    for (size_t i = 0; i < pings.size(); ++i) {
        EXPECT_EQ(0, pings[i].status);
        EXPECT_EQ((i << 8) | 255u, pings[i].word);
        if (i > 0) {
            long gap = pings[i].ms - pings[i - 1].ms;
            EXPECT_GE(gap, 1900);   // no sooner; a busy machine may ping later
        }
    }
    auto writes = log("BB1", "mdio_write");
    auto reads = log("BB1", "mdio_read");
    ASSERT_EQ(1u, writes.size());
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(0x1FFu, writes[0].word);
    EXPECT_EQ(0x2FFu, reads[0].word);
    auto closes = log("BB1", "close_connection");
    ASSERT_EQ(1u, closes.size());
    EXPECT_EQ(0x3FFu, closes[0].word);

    // ids wrap after 255
    PhySession& next = openSession("BB1", false);
    EXPECT_EQ(0u, next.sessionId.load());
}

// The threads that brisklinkBB starts, the board finder's listener and a session's keep-alive, block
// SIGTTOU and SIGTTIN for their whole life, so that a line of theirs to a terminal under stty tostop
// goes out rather than stop a background tool; every other signal as the thread that starts them
// blocks it, whose own mask is as it was: by rows of that mask, one that already blocks SIGTTOU, which
// it still blocks once the thread has started.
TEST_F(BbNet, PluginThreadsBlockTheTerminalsStops)
{
    sigset_t before;
    ASSERT_EQ(0, pthread_sigmask(SIG_SETMASK, nullptr, &before));
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    for (const std::vector<int>& blocked : {std::vector<int>{SIGUSR2}, std::vector<int>{SIGUSR2, SIGTTOU}}) {
        sigset_t caller;
        sigemptyset(&caller);
        uint64_t callerBits = 0;
        for (int signal : blocked) {
            sigaddset(&caller, signal);
            callerBits |= signalBit(signal);
        }
        SCOPED_TRACE(testing::Message() << "caller blocks 0x" << std::hex << callerBits);
        ASSERT_EQ(0, pthread_sigmask(SIG_SETMASK, &caller, nullptr));
        // The mask of the one thread that start adds to this process, read once it waits in one of
        // these system calls, its own loop (until then a sanitizer's start of the thread may block every
        // signal).
        auto started = [&](const std::function<void()>& start, std::initializer_list<long> loop) {
            std::map<pid_t, uint64_t> threads = blockedByThread();
            start();
            std::map<pid_t, uint64_t> now = blockedByThread();
            EXPECT_EQ(callerBits, now[self]);
            for (const auto& thread : threads) {
                now.erase(thread.first);
            }
            if (now.size() != 1) {
                ADD_FAILURE() << now.size() << " threads started";
                return uint64_t{0};
            }
            const pid_t thread = now.begin()->first;
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (std::find(loop.begin(), loop.end(), waitingIn(thread)) == loop.end() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return blockedByThread()[thread];
        };
        const uint64_t expected = callerBits | signalBit(SIGTTOU) | signalBit(SIGTTIN);
        {
            MulticastBoardResolver resolver(DiscoveryGroup, DiscoveryPort);
            EXPECT_EQ(expected, started([&] { resolver.startListener(); }, {SYS_select, SYS_pselect6}));
            resolver.stopListener();
        }
        PhySession* session = nullptr;
        EXPECT_EQ(expected,
                  started([&] { session = &openSession("BB1", true); }, {SYS_nanosleep, SYS_clock_nanosleep}));
        session->close();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Busy and time-out statuses are repeated at once with the same word, without a limit.
TEST_F(BbNet, BusyAndTimeoutRepeat)
{
    PhySession& session = openSession("BB1", false);
    for (int code : {-16, -110}) {
        SCOPED_TRACE(code);
        std::ofstream(run() + "/BB1/log", std::ios::trunc);
        uint16_t before = session.callCounter;
        control("BB1", "status " + std::to_string(code) + " 9");
        testing::internal::CaptureStderr();
        mdioWrite(session, Scratch, 0x55);
        std::string err = testing::internal::GetCapturedStderr();
        auto calls = log("BB1", "mdio_write");
        ASSERT_EQ(10u, calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ((static_cast<uint32_t>(before) << 8) | session.sessionId, calls[i].word);
            EXPECT_EQ(i < 9 ? code : 0, calls[i].status);
        }
        EXPECT_EQ(static_cast<uint16_t>(before + 1), session.callCounter.load());
        EXPECT_EQ(std::string::npos, err.find("Resetting connection"));
    }
}

// Six refused opens end in AccessDenied; a -13 on a call ends it at once.
TEST_F(BbNet, AccessDenied)
{
    control("BB1", "openstatus -13 6");
    MdioExclusive cfg;
    PhySession refused(AddressResponse("BB1", boards()["BB1"]), cfg);
    auto start = Clock::now();
    try {
        Setup::openConnection(refused);
        ADD_FAILURE() << "open succeeded";
    } catch (const Exceptions::AccessDenied& e) {
        EXPECT_STREQ("Device is in use or access denied.", e.what());
    }
    EXPECT_GE(msSince(start), 5000);
    EXPECT_EQ(6u, log("BB1", "open_connection").size());

    PhySession& session = openSession("BB1", false);
    control("BB1", "status -13 1");
    EXPECT_THROW(mdioRead(session, {Scratch}), Exceptions::AccessDenied);
    EXPECT_EQ(PhySession::NORMAL, session.getSessionState());

    // an exclusive session keeps others off the same PHY
    MdioExclusive exclusive;
    exclusive.exclusive = true;
    PhySession other(AddressResponse("BB1", boards()["BB1"]), exclusive);
    control("BB1", "openstatus 0 0");
    EXPECT_THROW(Setup::openConnection(other), Exceptions::AccessDenied);
}

// Lost replies: the two calls that meet them start one repair between them; the other waits for
// the keep-alive to confirm the session, then both succeed. The library sends the calls of one client
// one after the other, so the second reply is lost only after the repair of the first: the keep-alive
// starts once the other call waits, or its confirmation could come first and start a second repair.
TEST_F(BbNet, TransportFailureRepairsOnce)
{
    PhySession& session = openSession("BB1", false);
    mdioWrite(session, Scratch, 0x77);
    control("BB1", "drop 2");
    testing::internal::CaptureStderr();
    std::atomic<int> good{0};
    std::atomic<pid_t> done{0};
    std::barrier together(2);
    std::vector<pid_t> ids(2);
    auto reader = [&](int i) {
        ids[i] = gettid();
        together.arrive_and_wait();
        if (mdioRead(session, {Scratch}) == std::vector<uint32_t>{0x77}) {
            ++good;
        }
        done = ids[i];
    };
    std::thread a(reader, 0);
    std::thread b(reader, 1);
    // One call is through only after both replies were lost; the other then sleeps in its wait for
    // the confirmation.
    bool waiting = false;
    for (int i = 0; i < 300 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pid_t finished = done;
        waiting = finished != 0 && asleep(finished == ids[0] ? ids[1] : ids[0]);
    }
    EXPECT_TRUE(waiting) << "no call came through while the other waited";
    EXPECT_EQ(PhySession::VALIDATION, session.getSessionState());
    session.startKeepAlive();
    a.join();
    b.join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2, good.load()) << err;
    size_t first = err.find("Session error handling started");
    EXPECT_NE(std::string::npos, first) << err;
    EXPECT_EQ(std::string::npos, err.find("Session error handling started", first + 1)) << err;
    EXPECT_EQ(std::string::npos, err.find("Retrieve connection")) << "the board answered its ping";
    EXPECT_EQ(PhySession::NORMAL, session.getSessionState());
}

// A run of transport failures: the call resets the connection once on the way and gives up at its
// eighth try. Seven failures and then an answer: the eighth try brings the value and counts one call.
// Eight failures: exactly eight tries, then the call ends with the remote error.
TEST_F(BbNet, TransportFailuresGiveUpAtTheEighthTry)
{
    PhySession& session = openSession("BB1", true);
    mdioWrite(session, Scratch, 0x5A);
    for (unsigned failures : {7u, 8u}) {
        SCOPED_TRACE(failures);
        waitNormal(session);
        clearLogs();
        control("BB1", "garbage " + std::to_string(failures));
        const uint16_t before = session.callCounter;
        std::vector<uint32_t> got;
        std::string thrown;
        testing::internal::CaptureStderr();
        try {
            got = mdioRead(session, {Scratch});
        } catch (const Exceptions::Standard& e) {
            thrown = e.what();
        }
        std::string err = testing::internal::GetCapturedStderr();
        auto tries = log("BB1", "mdio_read");
        ASSERT_EQ(8u, tries.size()) << err;
        for (size_t i = 0; i < tries.size(); ++i) {
            EXPECT_EQ(tries[0].word, tries[i].word) << i;
            EXPECT_EQ(i < failures ? "garbage" : "cached", tries[i].note) << i;
        }
        auto count = [&](const std::string& text) { return occurrences(err, text); };
        EXPECT_EQ(1u, count("Warning level of attempts for RPC call was achieved. Resetting connection...")) << err;
        if (failures == 7) {
            EXPECT_EQ(std::vector<uint32_t>{0x5A}, got);
            EXPECT_EQ("", thrown);
            EXPECT_EQ(0u, count("Error level of attempts")) << err;
            EXPECT_EQ(static_cast<uint16_t>(before + 1), session.callCounter.load());
        } else {
            EXPECT_EQ("Remote error.", thrown);
            EXPECT_EQ(1u, count("Error level of attempts for RPC call was achieved.")) << err;
            EXPECT_EQ(before, session.callCounter.load());
        }
    }
}

// Replies that carry more values than asked for, or bytes that do not decode, are transport
// failures: the caller's buffer is never overrun and the repeated call succeeds. Fewer values than
// asked for are refused after the reply.
TEST_F(BbNet, MalformedRepliesAreRefused)
{
    PhySession& session = openSession("BB1", true);
    mdioWrite(session, Scratch, 0x99);
    for (const char* fault : {"extra 1000", "garbage 1"}) {
        SCOPED_TRACE(fault);
        waitNormal(session);
        control("BB1", fault);
        testing::internal::CaptureStderr();
        EXPECT_EQ((std::vector<uint32_t>{0x99, 0x99}), mdioRead(session, {Scratch, Scratch}));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("RPC call error: 2."));
    }
    // A block of writes only still aims its reply at storage: values it carries are refused as well,
    // never allocated and handed back.
    waitNormal(session);
    control("BB1", "extra 3");
    MDIO::MdioAsync queue;
    queue.write(Scratch, 0x77);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(queue.execute(session).empty());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("RPC call error: 2.")) << err;
    waitNormal(session);
    EXPECT_EQ(std::vector<uint32_t>{0x77}, mdioRead(session, {Scratch}));

    // A block answered with fewer values than it had reads (some, or none at all) is refused once the
    // reply is in: no zero stands in for a value the board did not send. The block was carried out,
    // so it is not sent again, neither by the call nor by the next execute (its write would repeat).
    constexpr uint32_t Counted = 0x1E0101;
    for (unsigned fewer : {1u, 4u}) {
        SCOPED_TRACE(fewer);
        waitNormal(session);
        mdioWrite(session, Counted, 0);
        clearLogs();
        control("BB1", "short " + std::to_string(fewer));
        MDIO::MdioAsync block;
        block.write(Counted, 0x10 + fewer);
        for (int i = 0; i < 4; ++i) {
            block.read(Scratch);
        }
        try {
            block.execute(session);
            ADD_FAILURE() << "a short reply was taken";
        } catch (const Exceptions::Standard& e) {
            EXPECT_STREQ("MDIO protocol error: a block returned another number of values than it had reads", e.what());
        }
        EXPECT_TRUE(block.execute(session).empty());
        auto blocks = log("BB1", "mdio_mixedblock");
        ASSERT_EQ(1u, blocks.size());
        EXPECT_EQ(0, blocks[0].status);
        EXPECT_EQ(std::vector<uint32_t>{0x10 + fewer}, mdioRead(session, {Counted}));
        EXPECT_EQ(PhySession::NORMAL, session.getSessionState());
    }
    // The bus front's own mixed block refuses it as well.
    control("BB1", "short 1");
    EXPECT_THROW(MDIO::MDIO::mixedBlock(SessionWrapper{&session}, {}, {}, {Scratch, Scratch}, {0, 2}),
                 Exceptions::Standard);
    EXPECT_EQ((std::vector<uint32_t>{0x77, 0x77}),
              MDIO::MDIO::mixedBlock(SessionWrapper{&session}, {}, {}, {Scratch, Scratch}, {0, 2}));
}

// A reply slower than the call's 2 s: the call is repeated with the same word after the repair,
// and the board answers it from its reply cache instead of writing again.
TEST_F(BbNet, SlowReplyIsAnsweredFromTheCache)
{
    PhySession& session = openSession("BB1", true);
    control("BB1", "slow 2500 1");
    uint16_t before = session.callCounter;
    testing::internal::CaptureStderr();
    mdioWrite(session, Scratch, 0x3C);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("RPC call error: 5."));
    EXPECT_EQ(static_cast<uint16_t>(before + 1), session.callCounter.load());
    // the library's own retransmissions inside the 2 s and the repeated call all meet the cache
    auto writes = log("BB1", "mdio_write");
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ("", writes[0].note);
    for (size_t i = 1; i < writes.size(); ++i) {
        EXPECT_EQ(writes[0].word, writes[i].word);
        EXPECT_EQ("cached", writes[i].note);
    }
    waitNormal(session);
    EXPECT_EQ(std::vector<uint32_t>{0x3C}, mdioRead(session, {Scratch}));
}

// What earlier datagrams left on a UDP client's socket does not fail the calls after it: an ICMP
// error queued for a datagram sent elsewhere (as to a board's former address), and a reply that came
// after its call timed out. Either used to end the next call before its own reply came, that reply
// then ended the call after, and so on.
TEST_F(BbNet, UdpCallsStartOnAClearedSocket)
{
    PhySession& session = openSession("BB1", false);
    RPCClient& client = *session.connection->getClient(BoardConnection::clientId::Mdio);
    u_int address = session.addressPrefix | Scratch;
    u_int value = 0;
    auto readOnce = [&] {
        ++session.callCounter;   // a new word each time, or the board answers from its reply cache
        MDIO_Read_Param arg{};
        arg.session = session.sessionWord();
        arg.addresses = {1, &address};
        MDIO_Read_Result result{};
        result.data = {1, &value};
        return policy::callOnce(&mdio_read_1, arg, result, client, true);
    };
    // A datagram from the client's socket to a port of the board where nothing listens.
    auto sendToClosedPort = [&] {
        RPCClient::HandleUse use(client);
        ASSERT_NE(nullptr, use.handle());
        int fd = -1;
        ASSERT_TRUE(clnt_control(use.handle(), CLGET_FD, reinterpret_cast<char*>(&fd)));
        sockaddr_in closed{};
        closed.sin_family = AF_INET;
        closed.sin_port = htons(9);
        ASSERT_EQ(1, inet_pton(AF_INET, boards()["BB1"].c_str(), &closed.sin_addr));
        ASSERT_EQ(1, sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&closed), sizeof closed));
    };
    struct Case {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"queued ICMP error",
         [&] {
             sendToClosedPort();
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }},
        {"late reply",
         [&] {
             control("BB1", "slow 1500 1");
             client.setTimeout(0, 500000);
             EXPECT_EQ(RPC_TIMEDOUT, readOnce());
             client.resetTimeout();
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(RPC_SUCCESS, readOnce()) << "call " << call;
        }
    }
}

// Stops board BB2 and brings it back as `how` says; the next call repairs the connection and
// succeeds. `host` is the address it must then use ("" when unchanged).
void restartAndRead(PhySession& session, const char* how, const char* host)
{
    SCOPED_TRACE(how);
    waitNormal(session);
    testing::internal::CaptureStderr();
    ctl("stop BB2");
    ctl(how);
    std::vector<uint32_t> got;
    try {
        got = mdioRead(session, {Scratch});
        EXPECT_EQ(0u, Setup::RPC::ping(*session.connection) > 2000 ? 1u : 0u);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<uint32_t>{0x42}, got) << err;
    EXPECT_NE(std::string::npos, err.find("Retrieve connection to RPC server")) << err;
    if (*host) {
        EXPECT_EQ(host, session.connection->host());
    }
    EXPECT_NE(PhySession::INVALID, session.getSessionState());
}

// A board restarted at the same address: the next call repairs the connection and succeeds; a write
// to the stale TCP connection does not kill the process.
TEST_F(BbNet, RestartIsRepaired)
{
    struct sigaction before{};
    sigaction(SIGPIPE, nullptr, &before);
    PhySession& session = openSession("BB2", true);
    mdioWrite(session, Scratch, 0x42);
    restartAndRead(session, "start BB2", "");
    struct sigaction after{};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

// A board restarted at a new address: the repair finds it there, and the re-created UDP clients
// (bound to the same reserved ports as the ones they replace) are not failed by ICMP errors for what
// their predecessors sent to the old address.
TEST_F(BbNet, MoveIsRepaired)
{
    PhySession& session = openSession("BB2", true);
    mdioWrite(session, Scratch, 0x42);
    restartAndRead(session, "move BB2 22", "10.77.0.22");
}

// A remote command runs with the session marked busy; -110 sends it again with the same word.
TEST_F(BbNet, RemoteCommand)
{
    PhySession& session = openSession("BB1", true);
    Setup::Setup front;
    CommandResult result;
    control("BB1", "status -110 2");
    uint16_t before = session.callCounter;
    ASSERT_EQ(0, front.runCommand(SessionWrapper{&session}, "echo hi; exit 3", 4, result));
    EXPECT_EQ(3, result.exitCode);
    EXPECT_EQ("hi\n", result.output);
    EXPECT_EQ(static_cast<uint16_t>(before + 1), session.callCounter.load());
    auto calls = log("BB1", "execute_command");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(calls[0].word, calls[2].word);
    timeval t = session.connection->getClient(BoardConnection::clientId::Setup)->timeout();
    EXPECT_EQ(2, t.tv_sec);
    EXPECT_EQ(PhySession::NORMAL, session.getSessionState());
    EXPECT_THROW(front.runCommand(SessionWrapper{}, "true", 1, result), Exceptions::InvalidSession);
}

// The keep-alive bears five failed validation pings in a row after a repair: a good one then confirms
// the session and starts the count again, and the sixth failure in a row ends the session.
TEST_F(BbNet, KeepAliveBearsFiveFailedPings)
{
    PhySession& session = openSession("BB1", true);
    mdioWrite(session, Scratch, 0x21);
    // Pings answered with bytes that do not decode, while a repair waits for its confirmation; returns
    // the keep-alive's messages until the session leaves VALIDATION.
    auto failedPings = [&](unsigned failures) {
        waitNormal(session);
        clearLogs();
        testing::internal::CaptureStderr();
        control("BB1", "pinggarbage " + std::to_string(failures));
        session.setSessionState(PhySession::VALIDATION);
        for (int i = 0; i < 600 && session.getSessionState() == PhySession::VALIDATION; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return testing::internal::GetCapturedStderr();
    };
    const std::string again = "Session validation failed. Next attempt...\n";
    const std::string exceeded = "Exceed the number of attempts to recover session.\n";

    std::string err = failedPings(5);
    EXPECT_EQ(PhySession::NORMAL, session.getSessionState()) << err;
    EXPECT_EQ(5u, occurrences(err, again)) << err;
    EXPECT_EQ(0u, occurrences(err, exceeded)) << err;
    auto pings = log("BB1", "pingkeepalive");
    ASSERT_EQ(6u, pings.size());
    for (size_t i = 0; i < pings.size(); ++i) {
        EXPECT_EQ(i < 5 ? "garbage" : "", pings[i].note) << i;
    }
    EXPECT_EQ(std::vector<uint32_t>{0x21}, mdioRead(session, {Scratch}));

    err = failedPings(6);
    EXPECT_EQ(PhySession::INVALID, session.getSessionState()) << err;
    EXPECT_EQ(5u, occurrences(err, again)) << err;
    EXPECT_EQ(1u, occurrences(err, exceeded)) << err;
    EXPECT_EQ(6u, log("BB1", "pingkeepalive").size());
    EXPECT_THROW(mdioRead(session, {Scratch}), Exceptions::InvalidSession);
}

// A board gone for good: the repair gives up after 60 s, the call fails, the session is invalid for
// good and its keep-alive thread ends. The call ends soon after the repair's 60 s, well before a
// repair twice as long could.
TEST_F(BbNet, BoardGoneEndsTheSession)
{
    PhySession& session = openSession("BB1", true);
    mdioWrite(session, Scratch, 0x1);
    ctl("stop BB1");
    testing::internal::CaptureStderr();
    auto start = Clock::now();
    try {
        mdioRead(session, {Scratch});
        ADD_FAILURE() << "the read succeeded";
    } catch (const Exceptions::Standard& e) {
        EXPECT_STREQ("Remote error.", e.what());
    } catch (const Exceptions::InvalidSession&) {
    }
    const long spent = msSince(start);
    EXPECT_GE(spent, 60000);
    EXPECT_LT(spent, 120000);
    // the keep-alive thread may be the one repairing: wait for its verdict
    for (int i = 0; i < 600 && session.getSessionState() != PhySession::INVALID; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Error. RPC connection retrain failed. No device found.")) << err;
    EXPECT_EQ(PhySession::INVALID, session.getSessionState());
    EXPECT_THROW(mdioRead(session, {Scratch}), Exceptions::InvalidSession);
    session.stopKeepAlive();
    EXPECT_FALSE(session.isKeepAliveRunning());
}

// A full queue of MDIO operations goes to the board as one mixed block and comes back in order; one
// more is refused and leaves the queued block intact.
TEST_F(BbNet, MdioQueueOfTheMostOperations)
{
    PhySession& opened = openSession("BB1", false);
    SimpleSessionEntry entry(&opened, 0, 0);
    open_.clear();   // the entry owns the session now
    constexpr uint32_t Base = 0x1E1000;   // plain registers of MMD 0x1E
    const size_t writes = MDIO::MaxQueuedOperations / 2 + 1;   // 437 writes, then 436 reads of them
    for (size_t i = 0; i < writes; ++i) {
        entry.addBlockWrite_16bit(Base + static_cast<uint32_t>(i), static_cast<uint16_t>(0x5000 + i));
    }
    for (size_t i = 0; i < MDIO::MaxQueuedOperations - writes; ++i) {
        entry.addBlockRead_16bit(Base + static_cast<uint32_t>(i));
    }
    EXPECT_THROW(entry.addBlockRead_16bit(Base), Exceptions::Standard);
    EXPECT_THROW(entry.addBlockWrite_16bit(Base, 1), Exceptions::Standard);

    std::vector<uint32_t>& results = entry.executeBlock();
    ASSERT_EQ(MDIO::MaxQueuedOperations - writes, results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(0x5000 + i, results[i]) << i;
    }
    auto blocks = log("BB1", "mdio_mixedblock");
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(0, blocks[0].status);

    // The queue is empty again: an execute sends nothing, and a new block goes through.
    EXPECT_TRUE(entry.executeBlock().empty());
    entry.addBlockRead_16bit(Base);
    EXPECT_EQ(std::vector<uint32_t>{0x5000}, entry.executeBlock());
    EXPECT_EQ(2u, log("BB1", "mdio_mixedblock").size());
}

// MAC registers over the 32-bit extended MDIO frames on an MDIO port, and PHY and MAC registers over
// SMBus frames on an SMBus port (bus 0), as the model sees them.
TEST_F(BbNet, RegisterAccessByPort)
{
    constexpr uint32_t Mac = 0x00005A10;    // a plain MAC register
    PhySession& mdioSession = openSession("BB1", false, 0, 0);
    SimpleSessionEntry mdioEntry(&mdioSession, 0, 0);
    PhySession& smbSession = openSession("BB1", false, 10, 0x25);
    SimpleSessionEntry smbEntry(&smbSession, 0x25, 10);
    open_.clear();

    mdioEntry.write_32bit(Mac, 0xA1B2C3D4, 0);
    EXPECT_EQ(0xA1B2C3D4u, smbEntry.read_32bit(Mac, 0));
    EXPECT_EQ(0xA1B2C3D4u, smbEntry.read_32bit(Mac, 1));
    smbEntry.write_32bit(Mac, 0x00C0FFEE, 1);
    EXPECT_EQ(0x00C0FFEEu, mdioEntry.read_32bit(Mac, 0));
    smbEntry.write_32bit(Mac, 0x12345678, 0);
    EXPECT_EQ(0x12345678u, mdioEntry.read_32bit(Mac, 0));
    smbEntry.write_32bit(Mac, 0xFFFFFFFF, 2);   // no such framing: nothing is sent
    EXPECT_EQ(0u, smbEntry.read_32bit(Mac, 2));
    EXPECT_EQ(0x12345678u, smbEntry.read_32bit(Mac, 0));

    mdioEntry.write_16bit_c45(Scratch, 0xBEEF);
    EXPECT_EQ(0xBEEF, smbEntry.read_16bit_c45(Scratch));
    smbEntry.write_16bit_c45(Scratch, 0x1357);
    EXPECT_EQ(0x1357, mdioEntry.read_16bit_c45(Scratch));

    auto macWrites = traceLines("BB1", "wr 00005A10");
    ASSERT_EQ(3u, macWrites.size());
    EXPECT_NE(std::string::npos, macWrites[1].find("00C0FFEE"));
    EXPECT_EQ(1u, traceLines("BB1", "ev board bus0 smbus write32 00005A10 = 12345678").size());
    EXPECT_EQ(1u, traceLines("BB1", "ev board bus0 smbus mdio write 1E.0100 = 1357").size());
    EXPECT_EQ(12u, log("BB1", "i2c_write").size());
    EXPECT_EQ(5u, log("BB1", "i2c_read").size());
    EXPECT_EQ(1u, log("BB1", "i2c_read_reg").size());
    EXPECT_TRUE(traceLines("BB1", "VIOLATION").empty());

    // Clause 22 has no SMBus form: refused without a word to the board.
    const size_t before = log("BB1").size();
    EXPECT_THROW(smbEntry.read_16bit_c22(1), Exceptions::Standard);
    EXPECT_THROW(smbEntry.write_32bit_preincrement_address(1), Exceptions::Standard);
    EXPECT_EQ(before, log("BB1").size());
}

// A board whose model cannot write its trace (here on a full disk) traces nothing more until it starts
// again: a check of its trace then fails the case with the line of the board's log, rather than pass on
// what was never written; after a start on a trace it can write, the checks read it again.
TEST_F(BbNet, ACutTraceFailsTheTraceChecks)
{
    const std::string trace = run() + "/BB1/trace";
    const auto restart = [&](bool full) {
        ctl("stop BB1");
        std::filesystem::remove(trace);
        if (full) {
            // The board opens the trace as it starts; a test reading /dev/full would read zeros forever.
            std::filesystem::create_symlink("/dev/full", trace);
            ctl("start BB1");
            std::filesystem::remove(trace);
        } else {
            ctl("start BB1");
        }
        std::ofstream(trace, std::ios::app);
    };
    restart(true);
    {
        PhySession& session = openSession("BB1", false, 0, 0);
        SimpleSessionEntry entry(&session, 0, 0);
        open_.clear();   // the entry owns the session now
        entry.write_16bit_c45(Scratch, 0xBEEF);
        EXPECT_EQ(0xBEEF, entry.read_16bit_c45(Scratch));
    }
    const std::string line = "kvsim: cannot write trace file " + trace + ": No space left on device";
    for (const char* text : {"VIOLATION", "ev board mdio write 1E.0100 @0 = BEEF"}) {
        try {
            traceLines("BB1", text);
            ADD_FAILURE() << "a cut trace was read for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("the trace of board BB1 is incomplete: " + line, e.what());
        }
    }
    restart(false);
    PhySession& session = openSession("BB1", false, 0, 0);
    SimpleSessionEntry entry(&session, 0, 0);
    open_.clear();
    entry.write_16bit_c45(Scratch, 0x1357);
    EXPECT_EQ(1u, traceLines("BB1", "ev board mdio write 1E.0100 @0 = 1357").size());
}

// Queued SMBus operations are done at once; the execute hands their values over in order.
TEST_F(BbNet, SmbusBlockIsCarriedOutWhenQueued)
{
    PhySession& opened = openSession("BB1", false, 10, 0x25);
    SimpleSessionEntry entry(&opened, 0x25, 10);
    open_.clear();
    entry.addBlockWrite_32bit(0x5A10, 7);
    entry.addBlockRead_32bit(0x5A10);
    entry.addBlockWrite_16bit(Scratch, 9);
    entry.addBlockRead_16bit(Scratch);
    EXPECT_EQ(3u, log("BB1", "i2c_read").size());   // the two halves of the register, the PHY register
    EXPECT_EQ((std::vector<uint32_t>{7, 9}), entry.executeBlock());
    EXPECT_TRUE(entry.executeBlock().empty());
}

// The sharing mode of a new PHY session comes from the environment; a second access to the PHY
// reuses its session without a word to the board.
TEST_F(BbNet, SessionModesFromTheEnvironment)
{
    struct Case {
        const char* exclusive;   // null: unset
        const char* concurrent;
        const char* simple;
        const char* note;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "flags=0,1,0;key=0;port=3;phy=1"},
        {"7", "5", nullptr, "flags=1,0,1;key=7;port=3;phy=1"},
        {"7 ", "5", nullptr, "flags=0,0,0;key=5;port=3;phy=1"},
        {"x", nullptr, "0x12", "flags=0,1,0;key=0;port=3;phy=1"},
        {nullptr, nullptr, "12", "flags=0,1,0;key=12;port=3;phy=1"},
        {"-1", nullptr, nullptr, "flags=1,0,1;key=65535;port=3;phy=1"},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    for (const Case& c : cases) {
        set("EXCLUSIVE_KEY", c.exclusive);
        set("CONCURRENT_KEY", c.concurrent);
        set("SIMPLE_KEY", c.simple);
        std::ofstream(run() + "/BB1/log", std::ios::trunc);
        SimpleDeviceEntry device("bb1:3", boards()["BB1"]);
        device.open();
        SimpleSessionEntry* entry = device.getSession(1);
        EXPECT_EQ(entry, device.getSession(1));
        auto opens = log("BB1", "open_connection");
        ASSERT_EQ(1u, opens.size());
        EXPECT_EQ(c.note, opens[0].note) << (c.exclusive ? c.exclusive : "-");
        EXPECT_EQ(1, device.closePhyID(1));
        EXPECT_EQ(0, device.closePhyID(1));
        EXPECT_EQ(1u, log("BB1", "close_connection").size());
    }
    for (const char* name : {"EXCLUSIVE_KEY", "CONCURRENT_KEY", "SIMPLE_KEY"}) {
        unsetenv(name);
    }
}

// A board that keeps refusing the open with -13 (six answers) is "in use"; nothing is kept, and the
// next access opens afresh. Port and PHY ids that cannot be addressed are refused before any call.
TEST_F(BbNet, RefusedOpens)
{
    SimpleDeviceEntry device("BB1:0", boards()["BB1"]);
    device.open();
    control("BB1", "openstatus -13 6");
    testing::internal::CaptureStderr();
    try {
        device.getSession(2);
        ADD_FAILURE() << "the open went through";
    } catch (const Exceptions::AccessDenied& e) {
        EXPECT_STREQ("Device is in use or access denied.", e.what());
    }
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                     "Error while opening connection: Device is in use or access denied.\n"));
    EXPECT_EQ(6u, log("BB1", "open_connection").size());
    EXPECT_TRUE(device.sessions.empty());
    EXPECT_NE(nullptr, device.getSession(2));
    EXPECT_EQ(7u, log("BB1", "open_connection").size());

    EXPECT_THROW(device.getSession(32), Exceptions::Standard);
    SimpleDeviceEntry last("BB1:265", boards()["BB1"]);
    EXPECT_NE(nullptr, last.getSession(0x79));
    SimpleDeviceEntry past("BB1:266", boards()["BB1"]);
    EXPECT_THROW(past.getSession(0x79), Exceptions::Standard);
    SimpleDeviceEntry negative("BB1:-1", boards()["BB1"]);
    EXPECT_THROW(negative.getSession(0), Exceptions::Standard);
    auto opens = log("BB1", "open_connection");
    ASSERT_EQ(8u, opens.size());
    EXPECT_EQ("flags=0,1,0;key=0;port=265;phy=121", opens[7].note);
}

// Register calls through the interface object: a PHY register on an MDIO port, a MAC register on an
// SMBus port in the device's framing, and a block whose count the object keeps.
TEST_F(BbNet, InterfaceObjectRegisterCalls)
{
    HWInterface hw;
    AddressResponse answer("BB1 bb1:0 bb1:10", boards()["BB1"]);
    hw.updateSimpleDeviceList({&answer});
    const uint32_t mdio = hw.deviceNumber("bb1:0", "");
    const uint32_t smb = hw.deviceNumber("BB1:10", "");
    ASSERT_EQ(1, hw.openAdapter(mdio));
    ASSERT_EQ(1, hw.openAdapter(smb));
    hw.setDeviceParameters(smb, 0, 1);

    hw.writeAdapter(mdio, 0, 0x1E, 0x0100, 0x4242);
    EXPECT_EQ(0x4242, hw.readAdapter(mdio, 0, 0x1E, 0x0100));
    hw.write32Adapter(smb, 0x79, 0x5A10, 0xCAFEF00D);
    EXPECT_EQ(0xCAFEF00Du, hw.read32Adapter(mdio, 0, 0x5A10));
    EXPECT_EQ(1u, log("BB1", "i2c_write").size());   // one 8-byte write: the second framing

    hw.blockReadAdapter(mdio, 0, 0x1E, 0x0100);
    hw.blockRead32Adapter(smb, 0x79, 0x5A10);
    uint32_t* values = hw.blockOperationExecuteAdapter(mdio, 0);
    ASSERT_NE(nullptr, values);
    EXPECT_EQ(0x4242u, values[0]);
    EXPECT_EQ(1u, hw.blockReadQueueSize());
    values = hw.blockOperationExecuteAdapter(smb, 0x79);
    ASSERT_NE(nullptr, values);
    EXPECT_EQ(0xCAFEF00Du, values[0]);
    EXPECT_EQ(nullptr, hw.blockOperationExecuteAdapter(mdio, 0));
    EXPECT_EQ(0u, hw.blockReadQueueSize());

    EXPECT_EQ(2u, log("BB1", "open_connection").size());
    EXPECT_EQ(1, hw.closePhyID("bb1:10", 0, 0x79));
    hw.close();
    EXPECT_EQ(2u, log("BB1", "close_connection").size());
    EXPECT_THROW(hw.readAdapter(mdio, 0, 0x1E, 0x0100), Exceptions::Standard);
}
