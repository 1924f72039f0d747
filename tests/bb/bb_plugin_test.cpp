// brisklinkBB.so loaded as the library loads it, against stand-in boards inside the private network
// that bbnet.py makes: the failure record, the device entries, the selector and byte-lane entries,
// the block entries with their trace rows, and the session functions. Each case runs in a process of
// its own, so each starts with a freshly loaded plug-in (its fail flag is never cleared).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbnet_files.h"
#include "brisklink_layer.h"
#include "device_entries.h"
#include "phy_session.h"
#include "session_entries.h"
#include "setup.h"

using namespace bbnet;

namespace {

void* plugin = nullptr;

void* symbol(const char* name)
{
    void* address = dlsym(plugin, name);
    if (address == nullptr) {
        ADD_FAILURE() << "brisklinkBB.so does not export " << name;
        std::abort();
    }
    return address;
}

// The plug-in's export of that name, with the type of the declaration.
#define BB(name) (reinterpret_cast<decltype(&name)>(symbol(#name)))

// The session functions carry C++ names.
auto setPhySession()
{
    return reinterpret_cast<decltype(&HW_GlobalInterface_setPhySession)>(
        symbol("_Z32HW_GlobalInterface_setPhySessionN10Beaglebone14SessionWrapperE"));
}
auto getPhySession()
{
    return reinterpret_cast<decltype(&HW_GlobalInterface_getPhySession)>(
        symbol("_Z32HW_GlobalInterface_getPhySessionRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"));
}
auto closePhyID()
{
    return reinterpret_cast<decltype(&HW_GlobalInterface_closePhyID)>(
        symbol("_Z29HW_GlobalInterface_closePhyIDRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii"));
}

constexpr uint32_t Mac = 0x00005A10;   // a plain MAC register

// The access trace log of the plug-in, in a file of its own.
class TraceLog {
public:
    TraceLog() : file_(std::tmpfile()) { BB(HW_EnableLogging)(file_); }
    ~TraceLog() { BB(HW_DisableLogging)(1); }
    std::string text()
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            out.append(buffer, got);
        }
        return out;
    }
    size_t count(const std::string& row)
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(row); at != std::string::npos; at = all.find(row, at + 1)) {
            ++n;
        }
        return n;
    }

private:
    FILE* file_;
};

class BbPlugin : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(run().empty()) << "run this program through tests/bb/bbnet.py (it needs its own network)";
        clearLogs();
        plugin = dlopen(KV_BB_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, plugin) << dlerror();
        ASSERT_EQ(1, BB(HW_Initialize)());
    }
    void TearDown() override
    {
        BB(HW_Close)();
        dlclose(plugin);
        plugin = nullptr;
    }

    // Lists the boards' devices (a full search): BB1:0, BB1:1, BB2:0, BB2:1, BB4:0, BB4:1.
    void listAll() { ASSERT_EQ(6, BB(HW_NumberOfDevices)()); }
};

}  // namespace

// libtirpc 1.3.3 loses the 16-byte address record of every clnt_create (a library leak, not ours).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:clnt_tp_create_timed\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// The failure record: clear until the first failure; then the flag stays set whatever follows, the
// text is the latest failure's, and the print path shows an empty line, then "Error: " and the text.
TEST_F(BbPlugin, FailureRecord)
{
    EXPECT_EQ(0, BB(HW_Fail)());
    EXPECT_EQ(nullptr, BB(HW_Error)());
    const uint32_t adapter = BB(HW_DeviceNumber)("bb1:1");   // found by its board's name, then listed
    EXPECT_EQ(1u, adapter);
    EXPECT_EQ(0, BB(HW_Fail)());

    const std::string refusal = "You need to use a BoardControl function instead. Raw fpga reads/writes don't make "
                                "sense. Address = ";
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string err;    // standard error, exactly
        const char* text;   // HW_Error afterwards
    };
    const Case cases[] = {
        {"never opened", [&] { EXPECT_EQ(0u, BB(HW_Read_Abstracted)(adapter, 0, 0x1E, 0x100)); },
         "\nError: Adapter isn't open.\n", "Adapter isn't open."},
        {"beyond the list", [] { EXPECT_EQ(0u, BB(HW_Read32)(9, 0, Mac)); },
         "\nError: Invalid adapter index\n", "Invalid adapter index"},
        {"board read", [] { EXPECT_EQ(0u, BB(Board_Read)(5)); },
         "BOARD READ ATTEMPTED: " + refusal + "5\n\nError: Interface Error.\n", "Interface Error."},
        {"board write", [] { BB(Board_Write64Adapter)(7, 9, uint64_t{1} << 40); },
         "BOARD WRITE ATTEMPTED: " + refusal + "9, data = 1099511627776\n\nError: Interface Error.\n",
         "Interface Error."},
        {"queued on a closed adapter", [&] { BB(KV_API_MDIO_BlockRead_Abstracted)(0x80000000u | adapter << 16, 1, 2); },
         "\nError: Adapter isn't open.\n", "Adapter isn't open."},
        // No failure: the name of an adapter beyond the list is null, with the object's own word.
        {"name beyond the list", [] { EXPECT_EQ(nullptr, BB(HW_Device)(9)); }, "No device at index 9\n",
         "Adapter isn't open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
        EXPECT_EQ(1, BB(HW_Fail)());
        ASSERT_NE(nullptr, BB(HW_Error)());
        EXPECT_STREQ(c.text, BB(HW_Error)());
    }

    // A success, a new initialisation and a close clear nothing.
    ASSERT_EQ(1, BB(HW_OpenAdapter)(adapter));
    BB(HW_Write_Abstracted)(adapter, 0, 0x1E, 0x100, 0x4242);
    EXPECT_EQ(0x4242u, BB(HW_Read_Abstracted)(adapter, 0, 0x1E, 0x100));
    BB(HW_Close)();
    EXPECT_EQ(1, BB(HW_Initialize)());
    EXPECT_EQ(1, BB(HW_Fail)());
    EXPECT_STREQ("Adapter isn't open.", BB(HW_Error)());
}

// The search fails when no local interface has an IPv4 address (a network namespace of its own, with
// its loopback down): the list entries record that without a word.
TEST_F(BbPlugin, DeviceListFailsSilently)
{
    ASSERT_EQ(0, unshare(CLONE_NEWNET));
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, BB(HW_DeviceList)());
    EXPECT_EQ(0, BB(HW_NumberOfDevices)());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, BB(HW_Fail)());
    EXPECT_STREQ("Couldn't get list of local interfaces.", BB(HW_Error)());
}

// HW_Initialize runs once until HW_Close: a second call leaves the tables and the default adapter.
TEST_F(BbPlugin, InitializeOnceUntilClose)
{
    BB(HW_EnableClause45OverClause22)(0);
    BB(HW_SetDelegationType)(0, 0, 0);
    BB(HW_SetDefaultAdapter)(5);
    EXPECT_EQ(1, BB(HW_Initialize)());
    EXPECT_EQ(1u, BB(HW_GetClause45OverClause22State)(0));
    EXPECT_EQ(0, BB(HW_GetDelegationType)(0, 0));
    EXPECT_EQ(5u, BB(HW_GetDefaultAdapter)());

    BB(HW_Close)();
    EXPECT_EQ(1, BB(HW_Initialize)());
    EXPECT_EQ(0u, BB(HW_GetClause45OverClause22State)(0));
    EXPECT_EQ(1, BB(HW_GetDelegationType)(0, 0));
    EXPECT_EQ(0u, BB(HW_GetDefaultAdapter)());

    EXPECT_EQ(873, BB(KV_API_MDIO_MaxBlockOperations)());
    EXPECT_EQ(1, BB(KV_API_MDIO_SupportsBlockOperations)());
    EXPECT_EQ(0, reinterpret_cast<int (*)()>(symbol("HW_Device_Revision"))());
    EXPECT_EQ(0, BB(HW_Fail)());
}

// A selector with bit 31 names adapter (bits 30-16) and PHY (bits 15-0); without it, the whole value
// is a PHY on the default adapter. The board log shows where each session was opened; a clause-45 read
// by either form passes the MMD and register on in their places.
TEST_F(BbPlugin, SelectorDecoding)
{
    listAll();
    char** names = BB(HW_DeviceList)();
    ASSERT_NE(nullptr, names);
    EXPECT_STREQ("BB2:1", names[3]);
    EXPECT_EQ(nullptr, names[6]);
    for (int i = 0; i < 6; ++i) {
        std::free(names[i]);   // the list is the caller's
    }
    std::free(names);
    ASSERT_EQ(1, BB(HW_OpenAdapter)(0));
    ASSERT_EQ(1, BB(HW_OpenAdapter)(3));
    BB(HW_SetDefaultAdapter)(0);

    BB(KV_API_Read32_Abstracted)(0x80030002u, Mac);
    BB(KV_API_Read32_Abstracted)(2, Mac);
    auto far = log("BB2", "open_connection");
    ASSERT_EQ(1u, far.size());
    EXPECT_EQ("flags=0,1,0;key=0;port=1;phy=2", far[0].note);
    auto near = log("BB1", "open_connection");
    ASSERT_EQ(1u, near.size());
    EXPECT_EQ("flags=0,1,0;key=0;port=0;phy=2", near[0].note);

    // A clause-45 read by either form finds the MMD and register where a write by adapter put them.
    BB(HW_Write_Abstracted)(0, 0, 0x1E, 0x1000, 0x5A3C);
    EXPECT_EQ(0x5A3Cu, BB(KV_API_MDIO_Read_Abstracted)(0, 0x1E, 0x1000));
    EXPECT_EQ(0x5A3Cu, BB(KV_API_MDIO_Read_Abstracted)(0x80000000u, 0x1E, 0x1000));
    EXPECT_EQ(0, BB(HW_Fail)());
}

// 8- and 16-bit access: a read of the aligned word and, for a write, the word written back with the
// lane replaced (little-endian: byte 0 is bits 7-0), by adapter and by selector; a plain selector
// beyond the PHYs reaches none.
TEST_F(BbPlugin, ByteLanes)
{
    ASSERT_EQ(1, BB(HW_Open)("BB1:0"));
    struct Case {
        const char* what;
        std::function<uint32_t()> call;   // returns what a read gave
        uint32_t result;
        uint32_t word;                    // the register afterwards
    };
    const Case cases[] = {
        {"write8 at +2", [] { BB(HW_Write8)(0, 0, Mac + 2, 0x15E); return 0u; }, 0, 0xA15EC3D4},
        {"write8 at +0 by selector", [] { BB(HW_API_Write8)(0x80000000u, Mac, 0x77); return 0u; }, 0, 0xA1B2C377},
        {"read8 at +3", [] { return BB(HW_Read8)(0, 0, Mac + 3); }, 0xA1, 0xA1B2C3D4},
        {"read8 at +1 by selector", [] { return BB(HW_API_Read8)(0, Mac + 1); }, 0xC3, 0xA1B2C3D4},
        {"read16 at +2", [] { return BB(HW_Read16)(0, 0, Mac + 2); }, 0xA1B2, 0xA1B2C3D4},
        {"read16 at +1", [] { return BB(HW_API_Read16)(0x80000000u, Mac + 1); }, 0xC3D4, 0xA1B2C3D4},
        {"write16 at +3", [] { BB(HW_Write16)(0, 0, Mac + 3, 0x6789); return 0u; }, 0, 0x6789C3D4},
        {"write16 at +0 by selector", [] { BB(HW_API_Write16)(0, Mac, 0x16789); return 0u; }, 0, 0xA1B26789},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BB(HW_Write32)(0, 0, Mac, 0xA1B2C3D4);
        const size_t reads = traceLines("BB1", "rd 00005A10").size();
        const size_t writes = traceLines("BB1", "wr 00005A10").size();
        EXPECT_EQ(c.result, c.call());
        EXPECT_EQ(reads + 1, traceLines("BB1", "rd 00005A10").size());
        EXPECT_EQ(writes + (c.word != 0xA1B2C3D4 ? 1 : 0), traceLines("BB1", "wr 00005A10").size());
        EXPECT_EQ(c.word, BB(HW_Read32)(0, 0, Mac));
    }
    EXPECT_TRUE(traceLines("BB1", "VIOLATION").empty());
    EXPECT_EQ(0, BB(HW_Fail)());

    // A plain selector is the PHY whole: 0x00010002 is no PHY of this board, so the read and the
    // write fail with the plug-in's own word and reach no PHY (none read, none written, no session).
    const size_t reads = traceLines("BB1", "rd 00005A10").size();
    const size_t writes = traceLines("BB1", "wr 00005A10").size();
    const size_t opens = log("BB1", "open_connection").size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0u, BB(HW_API_Read8)(0x00010002u, Mac + 1));
    BB(HW_API_Write16)(0x00010002u, Mac, 0x1234);
    EXPECT_EQ("\nError: Invalid MDIO PHY id: 65538\n\nError: Invalid MDIO PHY id: 65538\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, BB(HW_Fail)());
    EXPECT_STREQ("Invalid MDIO PHY id: 65538", BB(HW_Error)());
    EXPECT_EQ(reads, traceLines("BB1", "rd 00005A10").size());
    EXPECT_EQ(writes, traceLines("BB1", "wr 00005A10").size());
    EXPECT_EQ(opens, log("BB1", "open_connection").size());
}

// The boards carry no 64-bit registers: reads give all ones and writes do nothing, with trace rows and
// without a call to any board.
TEST_F(BbPlugin, WideRegisters)
{
    TraceLog trace;
    EXPECT_EQ(~uint64_t{0}, BB(HW_Read64)(0, 0, 0x100));
    BB(HW_Write64)(0, 0, 0x100, 0x1122334455667788u);
    EXPECT_EQ(~uint64_t{0}, BB(HW_API_Read64)(0x80050001u, 0x200));
    EXPECT_EQ(1u, trace.count("0,0,MR,000100,FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(1u, trace.count("0,0,MW,000100,1122334455667788"));
    EXPECT_EQ(0, BB(HW_Fail)());
    for (auto& [name, address] : boards()) {
        EXPECT_TRUE(log(name).empty()) << name;
    }
}

// The queue of a PHY holds 873 operations: a full block goes in one call and every value comes back
// in order with its fetch row; one more is refused and the queued block stays. An empty execute gives
// null and no row; an execute by a selector that names the adapter writes no rows. The clause-22
// execute sends the clause-22 block.
TEST_F(BbPlugin, BlockExecute)
{
    ASSERT_EQ(1, BB(HW_Open)("BB1:0"));
    TraceLog trace;
    EXPECT_EQ(nullptr, BB(HW_BlockOperationExecuteAdapter)(0, 0));
    EXPECT_EQ(0u, trace.count(",AF,"));

    constexpr uint32_t Base = 0x1000;   // plain registers of MMD 0x1E
    const uint32_t writes = 437;
    for (uint32_t i = 0; i < writes; ++i) {
        BB(KV_API_MDIO_BlockWrite)(0, 0x1E, Base + i, 0x5000 + i);
    }
    for (uint32_t i = 0; i < 873 - writes; ++i) {
        BB(KV_API_MDIO_BlockRead)(0, 0x1E, Base + i);
    }
    EXPECT_EQ(0, BB(HW_Fail)());
    testing::internal::CaptureStderr();
    BB(KV_API_MDIO_BlockRead)(0, 0x1E, Base);
    EXPECT_EQ("\nError: MDIO queue full: a block holds at most 873 operations\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, BB(HW_Fail)());

    uint32_t* values = BB(KV_API_MDIO_BlockOperationExecute)(0);
    ASSERT_NE(nullptr, values);
    ASSERT_EQ(static_cast<int>(873 - writes), BB(HW_BlockReadQueueSize)());
    for (uint32_t i = 0; i < 873 - writes; ++i) {
        ASSERT_EQ(0x5000 + i, values[i]) << i;
    }
    EXPECT_EQ(873 - writes, trace.count(",AF,"));
    char row[32];
    std::snprintf(row, sizeof row, "0,0,AF,,,%04X\n", 0x5000 + 873 - writes - 1);
    EXPECT_EQ(1u, trace.count(row));
    EXPECT_EQ(1u, log("BB1", "mdio_mixedblock").size());

    BB(KV_API_MDIO_BlockRead)(0x80000000u, 0x1E, Base);
    values = BB(KV_API_MDIO_BlockOperationExecute_Abstarcted)(0x80000000u);
    ASSERT_NE(nullptr, values);
    EXPECT_EQ(0x5000u, values[0]);
    EXPECT_EQ(873 - writes, trace.count(",AF,"));

    // A reply short of a value is a failed execute, not a zero read: no values, no fetch rows, and
    // the failure on record.
    control("BB1", "short 1");
    BB(KV_API_MDIO_BlockRead)(0, 0x1E, Base);
    BB(KV_API_MDIO_BlockRead)(0, 0x1E, Base + 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, BB(KV_API_MDIO_BlockOperationExecute)(0));
    const char* refused = "MDIO protocol error: a block returned another number of values than it had reads";
    EXPECT_EQ(std::string("\nError: ") + refused + "\n", testing::internal::GetCapturedStderr());
    EXPECT_STREQ(refused, BB(HW_Error)());
    EXPECT_EQ(873 - writes, trace.count(",AF,"));
    EXPECT_EQ(3u, log("BB1", "mdio_mixedblock").size());

    // The clause-22 execute sends the clause-22 block, which these boards refuse (-95): no values, no
    // fetch rows, and no clause-45 block sent in its place.
    BB(KV_API_MDIO_BlockRead)(0, 0x1E, Base);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, BB(HW_BlockOperationExecuteAdapter_C22)(0, 0));
    EXPECT_EQ("mdio Result Error: -95\n\nError: raiseRemoteError: Error\n", testing::internal::GetCapturedStderr());
    EXPECT_STREQ("raiseRemoteError: Error", BB(HW_Error)());
    const auto c22 = log("BB1", "mdio_mixedblock_c22");
    ASSERT_EQ(1u, c22.size());
    EXPECT_EQ(-95, c22[0].status);
    EXPECT_EQ(3u, log("BB1", "mdio_mixedblock").size());
    EXPECT_EQ(873 - writes, trace.count(",AF,"));
}

// HW_Open of a name that no search finds: 0, and its adapter-number step reports the failed lookup
// and makes adapter 0 the default. A named search waits out its 5 s, twice.
TEST_F(BbPlugin, OpenOfAnUnknownName)
{
    BB(HW_SetDefaultAdapter)(4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, BB(HW_Open)("NOSUCH:0"));
    EXPECT_EQ("\nError: Device not found.\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0u, BB(HW_GetDefaultAdapter)());
    EXPECT_STREQ("Device not found.", BB(HW_Error)());
}

// The device by its board's address, the device parameters (the SMBus framing), the MDIO port
// broadcast switch, and the session functions for a program of the same process.
TEST_F(BbPlugin, OtherDeviceEntriesAndSessionFunctions)
{
    char* board = BB(HW_DeviceByIp)(boards()["BB2"].c_str());
    ASSERT_NE(nullptr, board);
    EXPECT_STREQ("BB2", board);
    std::free(board);
    EXPECT_EQ(nullptr, BB(HW_DeviceByIp)("10.77.0.99"));   // nothing answers there

    ASSERT_EQ(1, BB(HW_Open)("BB1:0"));
    EXPECT_EQ(0u, BB(HW_GetDeviceParameters)(0, 0));
    BB(HW_SetDeviceParameters)(0, 9, 7);
    EXPECT_EQ(1u, BB(HW_GetDeviceParameters)(0, 0));
    BB(HW_BroadcastEnable)(5, 2);
    auto singleWire = log("BB1", "mdio_singlewire");
    ASSERT_EQ(1u, singleWire.size());
    EXPECT_EQ(0, singleWire[0].status);
    EXPECT_EQ("flags=0,1,0;key=0;port=0;phy=5", log("BB1", "open_connection").at(0).note);
    clearLogs();

    Beaglebone::PhySession* session = getPhySession()("bb1:0", 3);
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(session, getPhySession()("BB1:0", 3));
    EXPECT_EQ(1u, log("BB1", "open_connection").size());
    EXPECT_EQ(1, closePhyID()("BB1:0", 0, 3));
    EXPECT_EQ(0, closePhyID()("BB1:0", 0, 3));
    EXPECT_EQ(0, closePhyID()("NOPE:0", 0, 3));
    EXPECT_EQ(1u, log("BB1", "close_connection").size());
    try {
        getPhySession()("BB1:1", 0);
        ADD_FAILURE() << "a session on an adapter that was never opened";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Adapter isn't open.", e.what());
    }
    try {
        setPhySession()(Beaglebone::SessionWrapper{});
        ADD_FAILURE() << "an empty session was adopted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("The board session is no longer valid.", e.what());
    }
    EXPECT_EQ(0, BB(HW_Fail)());   // the session functions have no handler
}
