// brisklinkBB's client pieces that need no board: names, exceptions, discovery reply handling, the
// records on the wire and their bounded decoding, the session's identifiers and state waits, and
// the SIGPIPE guard.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <string>
#include <vector>

#include "board_finder.h"
#include "byte_lanes.h"
#include "call_policy.h"
#include "exceptions.h"
#include "hwi_helper.h"
#include "i2c.h"
#include "interface_object.h"
#include "kv/tool.h"
#include "mdio.h"
#include "phy_session.h"
#include "setup.h"
#include "sigpipe_guard.h"
#include "simple_session_entry.h"

using namespace Beaglebone;

namespace {

std::vector<uint8_t> encode(xdrproc_t proc, void* record)
{
    std::vector<uint8_t> bytes(4096);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()), XDR_ENCODE);
    EXPECT_TRUE(proc(&x, record));
    bytes.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return bytes;
}

bool decode(xdrproc_t proc, void* record, std::vector<uint8_t> bytes)
{
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()), XDR_DECODE);
    bool ok = proc(&x, record);
    xdr_destroy(&x);
    return ok;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    return bytes;
}

}  // namespace

TEST(BbNames, SplitBoardAndPort)
{
    struct Case {
        const char* name;
        const char* board;
        int port;
        bool throws;
        bool printsInvalidPort;
    } cases[] = {
        {"bb1:11", "BB1", 11, false, false}, {"BB1:0", "BB1", 0, false, false}, {"BB1:+7", "BB1", 7, false, false},
        {"BB1:3x", "BB1", 3, false, false},  {"BB1", "", 0, true, false},       {"BB1:1:2", "", 0, true, false},
        {"BB1:", "", 0, true, false},        {"BB1:x", "", 0, true, true},      {"bb1:99999999999", "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string board = "unchanged";
        int port = -1;
        testing::internal::CaptureStderr();
        if (c.throws) {
            try {
                HWIHelper::splitBoardSNPort(c.name, board, port);
                ADD_FAILURE() << "no exception";
            } catch (const Exceptions::InvalidName& e) {
                std::string upper = c.name;
                HWIHelper::str_to_upper(upper);
                EXPECT_EQ(upper, e.what());
            }
            EXPECT_EQ("unchanged", board);
        } else {
            HWIHelper::splitBoardSNPort(c.name, board, port);
            EXPECT_EQ(c.board, board);
            EXPECT_EQ(c.port, port);
        }
        EXPECT_EQ(c.printsInvalidPort ? "Invalid port\n" : "", testing::internal::GetCapturedStderr());
    }
}

TEST(BbNames, SplitAndPrefix)
{
    EXPECT_EQ((std::vector<std::string>{"bb1:0", "bb1:1"}), HWIHelper::split(" bb1:0  bb1:1 ", " "));
    EXPECT_TRUE(HWIHelper::split("", " ").empty());
    EXPECT_EQ((std::vector<std::string>{"one"}), HWIHelper::split("one", " "));
    EXPECT_TRUE(HWIHelper::start_with("beaglebone|x", "beaglebone|"));
    EXPECT_FALSE(HWIHelper::start_with("beaglebone|x", "Beaglebone|"));
    EXPECT_TRUE(HWIHelper::start_with("x", ""));
    EXPECT_FALSE(HWIHelper::start_with("bb", "bb1"));
}

TEST(BbExceptions, Texts)
{
    EXPECT_STREQ("m", Exceptions::Standard("m").what());
    EXPECT_STREQ("BB1", Exceptions::InvalidName("BB1").what());
    EXPECT_STREQ("Invalid RPC client: mdio", Exceptions::InvalidRPCClient("mdio").what());
    EXPECT_STREQ("Device not found.", Exceptions::NoDevice().what());
    EXPECT_STREQ("Device is in use or access denied.", Exceptions::AccessDenied().what());
    EXPECT_STREQ("Problem with connection to rpc server on device.", Exceptions::DeviceConnection().what());
    EXPECT_STREQ("The board session is no longer valid.", Exceptions::InvalidSession().what());
}

TEST(BbDiscovery, AddressResponseCompare)
{
    AddressResponse a("bb1", "10.0.0.1");
    AddressResponse b("bb1", "10.0.0.2");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == AddressResponse("bb1", "10.0.0.1"));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(AddressResponse("bb", "9") < a);
}

TEST(BbDiscovery, WhichRepliesCount)
{
    const std::string longReply(300, 'a');
    struct Case {
        std::string query;
        std::string reply;
        std::string sender;
        std::string name;   // after parsing; empty: not counted
    } cases[] = {
        {"", "|BB1:0 BB1:1", "10.0.0.1", "bb1:0 bb1:1"},
        {"", "BB1|BB1:0", "10.0.0.1", ""},
        {"bb1", "BB1|BB1:0", "10.0.0.1", "bb1:0"},
        {"BB1", "bb1|Beaglebone", "10.0.0.1", "beaglebone"},
        {"bb1", "bb12|x", "10.0.0.1", ""},
        {"bb1", "bb1|", "10.0.0.1", ""},
        {"", "|bb1:0\x01", "10.0.0.1", ""},
        {"", "|bb1:0", "not-an-address", ""},
        {"", "|" + longReply, "10.0.0.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " / " + c.reply);
        AddressResponse reply(c.reply, c.sender);
        BoardFinder::parseResponce(c.query, reply);
        EXPECT_EQ(c.name, reply.name);
        EXPECT_EQ(c.sender, reply.address);
    }
}

TEST(BbDiscovery, FoundListHoldsEachBoardOnceAndIsBounded)
{
    std::list<AddressResponse> replies = {
        {"|bb1:0", "10.0.0.1"}, {"|bb1:0", "10.0.0.1"}, {"|bb1:0", "10.0.0.2"}, {"bb1|bb1:0", "10.0.0.3"}};
    std::list<AddressResponse*> found;
    BoardFinder::handleReceivedData("", replies, found);
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ("10.0.0.2", found.back()->address);
    for (size_t i = 0; i < DiscoveryFoundMax + 10; ++i) {
        replies.emplace_back("|bb" + std::to_string(i) + ":0", "10.0.0.9");
    }
    BoardFinder::handleReceivedData("", replies, found);
    EXPECT_EQ(DiscoveryFoundMax, found.size());
    for (AddressResponse* r : found) {
        delete r;
    }
}

// The wire order of records whose fields are easy to get backwards.
TEST(BbRecords, WireOrder)
{
    Simple_Param simple{7, 0x0405};
    EXPECT_EQ(words({7, 0x0405}), encode(reinterpret_cast<xdrproc_t>(xdr_Simple_Param), &simple));

    u_int data[] = {0xA};
    u_int addresses[] = {0xB};
    MDIO_Mixed_Param mixed{};
    mixed.session = 1;
    mixed.writeData = {1, data};
    mixed.writeAddresses = {1, addresses};
    EXPECT_EQ(words({1, 1, 0xA, 1, 0xB, 0, 0}), encode(reinterpret_cast<xdrproc_t>(xdr_MDIO_Mixed_Param), &mixed));

    THRM_Set_Temp_Arg thermal{3, 1.0f, 2, 9};
    EXPECT_EQ(words({3, 0x3F800000, 2, 9}), encode(reinterpret_cast<xdrproc_t>(xdr_THRM_Set_Temp_Arg), &thermal));

    JTAG_ShiftMulti_Result jtag{};
    jtag.status = -5;
    EXPECT_EQ(words({0, static_cast<uint32_t>(-5)}),
              encode(reinterpret_cast<xdrproc_t>(xdr_JTAG_ShiftMulti_Result), &jtag));

    u_char three[] = {1, 2, 3};
    I2C_Write_Param i2c{};
    i2c.data = {3, three};
    EXPECT_EQ(4u * 3 + 16, encode(reinterpret_cast<xdrproc_t>(xdr_I2C_Write_Param), &i2c).size());
    char pins[] = {1, 2, 3};
    GPIO_Indexes_Param gpio{};
    gpio.pins = {3, pins};
    EXPECT_EQ(4u + 8, encode(reinterpret_cast<xdrproc_t>(xdr_GPIO_Indexes_Param), &gpio).size());

    I2C_Read_Param read{};
    read.count = static_cast<u_char>(256 & 0xFF);
    EXPECT_EQ(0u, encode(reinterpret_cast<xdrproc_t>(xdr_I2C_Read_Param), &read).back());
}

// A reply decoded into the caller's buffer never writes past its capacity.
TEST(BbRecords, ReplyCountsAgainstCapacity)
{
    struct Case {
        uint32_t count;
        bool accepted;
    } cases[] = {{0, true}, {2, true}, {3, true}, {4, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        u_int buffer[4] = {0x11, 0x11, 0x11, 0xCAFE};   // three to fill, one guard
        MDIO_Read_Result result{};
        result.data = {3, buffer};
        std::vector<uint8_t> reply = words({0, c.count});
        for (uint32_t i = 0; i < std::min<uint32_t>(c.count, 8); ++i) {
            auto more = words({0x100 + i});
            reply.insert(reply.end(), more.begin(), more.end());
        }
        EXPECT_EQ(c.accepted, decode(reinterpret_cast<xdrproc_t>(xdr_MDIO_Read_Result), &result, reply));
        EXPECT_EQ(0xCAFEu, buffer[3]);
        EXPECT_EQ(buffer, result.data.data_val);
        if (c.accepted) {
            EXPECT_EQ(c.count, result.data.data_len);
        }
    }

    // bytes and opaque data the same way
    u_char bytes[3] = {};
    I2C_Read_Result i2c{};
    i2c.data = {2, bytes};
    EXPECT_FALSE(decode(reinterpret_cast<xdrproc_t>(xdr_I2C_Read_Result), &i2c, words({0, 3, 1, 2, 3})));
    EXPECT_EQ(0, bytes[2]);
    char values[4] = {};
    GPIO_Read_Result gpio{};
    gpio.values = {2, values};
    EXPECT_FALSE(decode(reinterpret_cast<xdrproc_t>(xdr_GPIO_Read_Result), &gpio, words({0, 3, 0x01020300})));
    EXPECT_TRUE(decode(reinterpret_cast<xdrproc_t>(xdr_GPIO_Read_Result), &gpio, words({0, 2, 0x01020000})));
    EXPECT_EQ(2, values[1]);
    EXPECT_EQ(0, values[2]);
}

// Arrays left empty are allocated while decoding, within a bound, and freed by xdr_free.
TEST(BbRecords, AllocatedReplies)
{
    Command_Result command{};
    ASSERT_TRUE(decode(reinterpret_cast<xdrproc_t>(xdr_Command_Result), &command,
                       words({0, 3, 2, 'h', 'i', 0, 0})));
    ASSERT_EQ(2u, command.output.output_len);
    EXPECT_EQ('i', command.output.output_val[1]);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Command_Result), reinterpret_cast<char*>(&command));

    Command_Result huge{};
    EXPECT_FALSE(decode(reinterpret_cast<xdrproc_t>(xdr_Command_Result), &huge, words({0, 0, 0x7FFFFFFF})));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Command_Result), reinterpret_cast<char*>(&huge));

    // a string aimed in advance has no capacity: refused
    char text[4] = {};
    StringArrayEntry entry{text, 0};
    EXPECT_FALSE(decode(reinterpret_cast<xdrproc_t>(xdr_StringArrayEntry), &entry, words({8, 0x41414141, 0x41414141, 8})));
}

TEST(BbSession, WordsAndPrefix)
{
    testing::internal::CaptureStderr();
    {
        MdioExclusive cfg;
        cfg.port = 9;     // three low bits: 1
        cfg.phyId = 0x23; // five low bits: 3
        PhySession session(std::string("BOARD"), cfg);
        EXPECT_EQ(0x23000000u, session.addressPrefix);
        session.initSessionInfo(5, 0x0102);
        EXPECT_EQ(0x00010205u, session.sessionWord());
        session.keepAliveCounter = 3;
        EXPECT_EQ(0x305u, session.validationWord());
        session.initSessionInfo(0xFF, 0xFFFF);
        EXPECT_EQ(0x00FFFFFFu, session.sessionWord());
        EXPECT_EQ("BOARD", session.name());
        EXPECT_TRUE(session.isRemote());
    }
    testing::internal::GetCapturedStderr();
}

TEST(BbSession, StateWaits)
{
    testing::internal::CaptureStderr();
    {
        PhySession session(std::string("BOARD"), MdioExclusive{});
        EXPECT_EQ(2, session.waitForErrorHandling(0));
        EXPECT_EQ(2, session.waitForSessionValidation(0));
        EXPECT_EQ(0, session.waitForErrorHandling(100));
        session.setSessionState(PhySession::VALIDATION);
        EXPECT_EQ(0, session.waitForErrorHandling(100));
        EXPECT_EQ(2, session.waitForSessionValidation(100));
        EXPECT_EQ(PhySession::VALIDATION, session.errorHandlingState());
        session.setSessionState(PhySession::NORMAL);
        EXPECT_EQ(PhySession::NORMAL, session.errorHandlingState());
        EXPECT_EQ(PhySession::ERROR_HANDLING, session.getSessionState());

        // a -16 on an INVALID session is not repeated, and the call ends as invalid
        session.setSessionState(PhySession::INVALID);
        EXPECT_FALSE(session.onRPCResultError(-16, "mdio"));
        EXPECT_EQ(1, session.waitForSessionValidation(100));
        EXPECT_FALSE(session.onRPCCallError(RPC_TIMEDOUT, "mdio"));
        EXPECT_THROW(session.onRPCResultError(-13, "mdio"), Exceptions::AccessDenied);
        EXPECT_THROW(session.onRPCResultError(-5, "mdio"), Exceptions::Standard);

        session.setSessionBusy(300);
        EXPECT_EQ(2, session.waitForSessionNotBusy());
        session.resetSessionBusy();
        EXPECT_EQ(0, session.waitForSessionNotBusy());
        EXPECT_EQ(PhySession::NORMAL, session.getSessionState());
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("mdioError. Session is invalid cannot start retraining\n"));
    EXPECT_NE(std::string::npos, err.find("mdio Board in in use. AccessDenied exception...-13\n"));
    EXPECT_NE(std::string::npos, err.find("mdio Result Error: -5\n"));
}

// The keep-alive confirms repairs, so a ping of its own that fails while another call repairs must
// not wait for that confirmation: it waits for the repair to end, pings again, and a ping that still
// fails counts as a failed validation. The thread stays free to stop.
TEST(BbSession, KeepAliveDoesNotWaitForItsOwnConfirmation)
{
    testing::internal::CaptureStderr();
    {
        PhySession session(std::string("BOARD"), MdioExclusive{});   // no board: every ping fails
        session.setSessionState(PhySession::ERROR_HANDLING);         // another call is repairing
        session.startKeepAlive();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        session.setSessionState(PhySession::VALIDATION);             // that repair ended
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto start = std::chrono::steady_clock::now();
        session.stopKeepAlive();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
        EXPECT_EQ(PhySession::VALIDATION, session.getSessionState());
    }
    testing::internal::GetCapturedStderr();
}

// A SIGPIPE raised during a call is absorbed without touching the process's disposition.
TEST(BbSigpipe, GuardAbsorbsTheSignal)
{
    struct sigaction before{};
    sigaction(SIGPIPE, nullptr, &before);
    {
        SigpipeGuard guard;
        pthread_kill(pthread_self(), SIGPIPE);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
    struct sigaction after{};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(0, sigismember(&mask, SIGPIPE));
}

// Beside a tool's signal hold (which notes held signals in a handler of its own), the guard still
// absorbs a call's SIGPIPE in a thread started before the hold, as a session's keep-alive is: nothing
// waits for the release, and the release ends nothing.
TEST(BbSigpipe, GuardAbsorbsTheSignalDuringAToolsHold)
{
    std::atomic<bool> held{false};
    std::thread call([&held] {
        while (!held.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SigpipeGuard guard;
        pthread_kill(pthread_self(), SIGPIPE);
    });
    ToolHeldSignals hold;
    toolHoldSignals(&hold);
    held.store(true);
    call.join();
    EXPECT_FALSE(toolHeldSignalWaiting(&hold));
    toolReleaseSignals(&hold);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE));
}

// A validation ping that brings no status-0 answer is a failed ping: it neither advances the
// counter nor confirms the session.
TEST(BbSession, ValidationPingWithoutAnswerFails)
{
    testing::internal::CaptureStderr();
    {
        PhySession session(std::string("BOARD"), MdioExclusive{});
        session.setSessionState(PhySession::INVALID);
        EXPECT_THROW(KeepAlive::RPC::ping(session), Exceptions::InvalidSession);
        EXPECT_THROW(Setup::RPC::ping(session), Exceptions::InvalidSession);
        EXPECT_EQ(0u, session.keepAliveCounter.load());
    }
    testing::internal::GetCapturedStderr();
}

// The keep-alive client's reset waits for the ping under way, then goes on without a warning.
TEST(BbClients, ResetWaitsForTheRunningPing)
{
    ThreadSafeRPCClient client(0x2FFFFFF5, 1, "udp", "keepAlive", "");
    client.setBusy(true);
    std::thread ping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        client.setBusy(false);
    });
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    client.reset();
    auto spent = std::chrono::steady_clock::now() - start;
    ping.join();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_GE(spent, std::chrono::milliseconds(300));
    EXPECT_LT(spent, std::chrono::milliseconds(2000));

    // no handle: the time-out stays as it was
    client.setTimeout(9, 0);
    EXPECT_EQ(2, client.timeout().tv_sec);
}

// The queue's runs alternate writes and reads, starting with writes (a leading read gets an empty
// write run); a caller error or a full queue is refused and leaves what was queued.
TEST(BbMdioQueue, RunsAndBound)
{
    using MDIO::MdioAsync;
    struct Case {
        const char* ops;   // w: write, r: read, f: finalize
        std::vector<uint32_t> runs;
    };
    const Case cases[] = {
        {"rwwr", {0, 1, 2, 1}},
        {"w", {1}},
        {"rrr", {0, 3}},
        {"wwrw", {2, 1, 1}},
        {"", {}},
        {"rfwr", {0, 1, 1, 1}},
        {"wfw", {1, 0, 1}},
        {"rffr", {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        MdioAsync queue;
        for (const char* op = c.ops; *op != 0; ++op) {
            if (*op == 'w') {
                queue.write(0x1E0000, 1);
            } else if (*op == 'f') {
                queue.finalize();
            } else {
                queue.read(0x1E0000);
            }
        }
        EXPECT_EQ(*c.ops != 0, queue.haveQueued()) << c.ops;
        queue.finalize();
        EXPECT_EQ(c.runs, queue.queuedRunLengths()) << c.ops;
        queue.clear();
        EXPECT_FALSE(queue.haveQueued());
    }

    // A clear in the middle of a run drops the run too.
    MdioAsync cleared;
    cleared.read(0x10);
    cleared.clear();
    EXPECT_FALSE(cleared.haveQueued());
    cleared.write(0x10, 1);
    cleared.finalize();
    EXPECT_EQ(std::vector<uint32_t>{1}, cleared.queuedRunLengths());

    MdioAsync queue;
    EXPECT_THROW(queue.blockWrite({1, 2}, {1}), Exceptions::Standard);
    EXPECT_FALSE(queue.haveQueued());
    queue.blockWrite(std::vector<uint32_t>(MDIO::MaxQueuedOperations - 1, 0x10),
                     std::vector<uint32_t>(MDIO::MaxQueuedOperations - 1, 7));
    EXPECT_THROW(queue.blockRead({1, 2}), Exceptions::Standard);
    queue.read(0x10);   // the 873rd
    EXPECT_THROW(queue.read(0x10), Exceptions::Standard);
    EXPECT_THROW(queue.write(0x10, 1), Exceptions::Standard);
    queue.finalize();
    EXPECT_EQ((std::vector<uint32_t>{872, 1}), queue.queuedRunLengths());
}

// Which ports and PHY ids can address a device.
TEST(BbSessionEntry, DeviceAddresses)
{
    struct Case {
        int port;
        int phy;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, true},    {9, 31, true},   {9, 32, false},  {0, -1, false}, {-1, 0, false},
        {10, 0x79, true}, {10, 200, true}, {265, 0, true}, {266, 0, false}, {0x7FFFFFFF, 0, false},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(checkDeviceAddress(c.port, c.phy)) << c.port << " " << c.phy;
        } else {
            EXPECT_THROW(checkDeviceAddress(c.port, c.phy), Exceptions::Standard) << c.port << " " << c.phy;
        }
    }
}

// The bus fronts refuse a missing or INVALID session before anything is sent, and an SMBus entry
// refuses the clause-22 forms with its messages.
TEST(BbSessionEntry, RefusedWithoutSending)
{
    EXPECT_THROW(MDIO::MDIO::read(SessionWrapper{}, 0x1E0000), Exceptions::InvalidSession);
    EXPECT_THROW(I2C::I2C::read(SessionWrapper{}, 0, 0x25, 0x40, 2), Exceptions::InvalidSession);
    MdioExclusive cfg;
    cfg.port = 10;
    auto* session = new PhySession(std::string("BOARD"), cfg);
    session->setSessionState(PhySession::INVALID);
    SimpleSessionEntry entry(session, 0x25, 10);
    EXPECT_THROW(entry.read_16bit_c45(0x1E0000), Exceptions::InvalidSession);
    EXPECT_THROW(entry.read_32bit(0x10, 1), Exceptions::InvalidSession);
    EXPECT_EQ(0u, entry.read_32bit(0x10, 2));   // no such framing: nothing sent
    testing::internal::CaptureStderr();
    try {
        entry.read_16bit_c22(1);
        ADD_FAILURE();
    } catch (const Exceptions::Standard& e) {
        EXPECT_STREQ("NotImplemented: MDIO C22 over SMB", e.what());
    }
    EXPECT_THROW(entry.read_32bit_current_address(), Exceptions::Standard);
    EXPECT_EQ("MDIO Clause 22 over SMBus is not implemented\nMDIO Clause 22 32bit smb is not supported\n",
              testing::internal::GetCapturedStderr());
    EXPECT_TRUE(entry.executeBlock().empty());
}

// The device list from the boards' answers: the first piece of a name text is the board's own name,
// a piece that is no device name ends the answer, names sort and each joins once; adapter numbers
// never change.
TEST(BbInterface, DeviceListFromAnswers)
{
    HWInterface hw;
    AddressResponse a("B1 b1:1 B1:0 word b1:2", "10.0.0.1");
    AddressResponse b("beaglebone", "10.0.0.2");
    AddressResponse c("B2 b1:1 b2:0", "10.0.0.3");
    testing::internal::CaptureStderr();
    hw.updateSimpleDeviceList({&a, &b, &c});
    testing::internal::GetCapturedStderr();
    const char* expected[] = {"B1:0", "B1:1", "B2:0", "BEAGLEBONE:0"};
    for (uint32_t i = 0; i < 4; ++i) {
        char* name = hw.device(i);
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(expected[i], name);
        std::free(name);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, hw.device(4));
    EXPECT_EQ("No device at index 4\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(3u, hw.deviceIndex("beaglebone:0"));
    EXPECT_THROW(hw.deviceIndex("B1:2"), Exceptions::NoDevice);

    AddressResponse again("B3 b3:0 b1:0", "10.0.0.9");
    hw.updateSimpleDeviceList({&again});
    EXPECT_EQ(0u, hw.deviceIndex("b1:0"));
    EXPECT_EQ(4u, hw.deviceIndex("B3:0"));

    // Adapters: none open yet, nothing sent.
    EXPECT_EQ(873u, HWInterface::maxQueueSize());
    try {
        hw.readAdapter(0, 1, 1, 0);
        ADD_FAILURE();
    } catch (const Exceptions::Standard& e) {
        EXPECT_STREQ("Adapter isn't open.", e.what());
    }
    try {
        hw.readAdapter(9, 1, 1, 0);
        ADD_FAILURE();
    } catch (const Exceptions::Standard& e) {
        EXPECT_STREQ("Invalid adapter index", e.what());
    }
    EXPECT_EQ(0, hw.openAdapter(9));
    EXPECT_EQ(1, hw.openAdapter(0));
    EXPECT_EQ(0, hw.closeAdapter(0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, hw.closeAdapter(9));
    EXPECT_EQ(0, hw.closePhyID("NOPE:1", 0, 1));
    EXPECT_EQ(~uint64_t{0}, HWInterface::read64Adapter(0, 1, 0));
    EXPECT_THROW(HWInterface::boardRead(5), Exceptions::Standard);
    EXPECT_EQ("closeAdapter failed\nBOARD READ ATTEMPTED: You need to use a BoardControl function instead. Raw "
              "fpga reads/writes don't make sense. Address = 5\n",
              testing::internal::GetCapturedStderr());
    hw.setDeviceParameters(1, 0, 7);
    EXPECT_EQ(1u, hw.getDeviceParameters(1, 0));
}

// 8- and 16-bit lanes of a little-endian 32-bit register, as the plug-in's byte and half-word entries
// read and replace them.
TEST(BbByteLanes, ReadAndReplace)
{
    constexpr uint32_t Word = 0xA1B2C3D4;
    struct Case {
        uint32_t address;
        uint32_t byte;       // readByte
        uint32_t half;       // readHalf
        uint32_t withByte;   // the word with 0x5E put in the address's byte
        uint32_t withHalf;   // the word with 0x6789 put in the address's half-word
    };
    const Case cases[] = {
        {0x100, 0xD4, 0xC3D4, 0xA1B2C35E, 0xA1B26789},
        {0x101, 0xC3, 0xC3D4, 0xA1B25ED4, 0xA1B26789},
        {0x102, 0xB2, 0xA1B2, 0xA15EC3D4, 0x6789C3D4},
        {0x103, 0xA1, 0xA1B2, 0x5EB2C3D4, 0x6789C3D4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0x100u, ByteLanes::aligned(c.address)) << c.address;
        EXPECT_EQ(c.byte, ByteLanes::readByte(Word, c.address)) << c.address;
        EXPECT_EQ(c.half, ByteLanes::readHalf(Word, c.address)) << c.address;
        EXPECT_EQ(c.withByte, ByteLanes::withByte(Word, c.address, 0x1235E)) << c.address;
        EXPECT_EQ(c.withHalf, ByteLanes::withHalf(Word, c.address, 0xF6789)) << c.address;
    }
}
