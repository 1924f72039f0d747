// The channel layer on the real libftdi1 over the stand-in libusb and its simulated chips.
#include <dlfcn.h>
#include <libusb.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ftdi_support.h"

using ftditest::OpenChannel;

namespace {

class FtdiChannel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ftditest::setUpModel(); }
    void SetUp() override
    {
        ftditest::setKnob("ftdi.chips", "");
        ftditest::newTraceLines();
    }
};

std::vector<FT_DEVICE_LIST_INFO_NODE> listNodes()
{
    DWORD count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    nodes.resize(count);
    return nodes;
}

// The masks that the stand-in's event threads started since the last look with, as the trace says.
std::vector<std::string> eventThreadsStarted()
{
    const std::string started = "ev ftdi libusb event thread started, blocking ";
    std::vector<std::string> masks;
    for (const std::string& line : ftditest::newTraceLines()) {
        if (line.rfind(started, 0) == 0) {
            masks.push_back(line.substr(started.size()));
        }
    }
    return masks;
}

std::string maskOf(std::initializer_list<int> signals)
{
    unsigned long long bits = 0;
    for (int signal : signals) {
        bits |= 1ull << (signal - 1);
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", bits);
    return text;
}

size_t threadCount()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// libftdi1 runs over the stand-in, which has every libusb entry point that libftdi1 1.5 imports.
TEST_F(FtdiChannel, LibusbIsTheStandIn)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&libusb_init), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("/usb-standin/libusb-1.0.so.0"), std::string::npos)
        << info.dli_fname;
    void* standIn = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(standIn, nullptr);
    const char* const imported[] = {
        "libusb_alloc_transfer", "libusb_bulk_transfer", "libusb_cancel_transfer", "libusb_claim_interface",
        "libusb_close", "libusb_control_transfer", "libusb_detach_kernel_driver", "libusb_exit",
        "libusb_free_config_descriptor", "libusb_free_device_list", "libusb_free_transfer", "libusb_get_bus_number",
        "libusb_get_config_descriptor", "libusb_get_configuration", "libusb_get_device_address",
        "libusb_get_device_descriptor", "libusb_get_device_list", "libusb_get_string_descriptor_ascii",
        "libusb_handle_events_timeout", "libusb_handle_events_timeout_completed", "libusb_init", "libusb_open",
        "libusb_ref_device", "libusb_release_interface", "libusb_set_auto_detach_kernel_driver",
        "libusb_set_configuration", "libusb_submit_transfer", "libusb_unref_device",
    };
    for (const char* name : imported) {
        Dl_info where{};
        void* symbol = dlsym(standIn, name);
        ASSERT_NE(symbol, nullptr) << name;
        ASSERT_NE(dladdr(symbol, &where), 0);
        EXPECT_STREQ(where.dli_fname, info.dli_fname) << name;
    }
    dlclose(standIn);
}

TEST_F(FtdiChannel, NodesPerChannelWithD2xxNamesAndTypes)
{
    const auto nodes = listNodes();
    ASSERT_EQ(nodes.size(), 3u);
    struct Expected {
        const char* serial;
        const char* description;
        ULONG type;
        ULONG id;
    } expected[] = {
        {"FT01", "J3U I2C MDIO", FT_DEVICE_232H, 0x04036014},
        {"TS01A", "Tessel A", FT_DEVICE_2232H, 0x04036010},
        {"TS01B", "Tessel B", FT_DEVICE_2232H, 0x04036010},
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].serial);
        EXPECT_STREQ(nodes[i].SerialNumber, expected[i].serial);
        EXPECT_STREQ(nodes[i].Description, expected[i].description);
        EXPECT_EQ(nodes[i].Type, expected[i].type);
        EXPECT_EQ(nodes[i].ID, expected[i].id);
        EXPECT_EQ(nodes[i].Flags, 0u);
        EXPECT_EQ(nodes[i].ftHandle, nullptr);
    }
    DWORD number = 0;
    EXPECT_EQ(FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(number, 3u);
}

// The channel layer makes its libftdi1 contexts (the list's, an open channel's) so that the libusb event
// thread each may start blocks SIGTTOU and SIGTTIN from its start (a line of its own at a terminal under
// stty tostop, or a stop sent to the process, then never stops the tool), every other signal as the
// caller blocks it, whose own mask is as it was. As with the real libusb, the process's contexts share
// one thread, which the first starts and the last ends.
TEST_F(FtdiChannel, ContextsStartLibusbsEventThreadBlockingTheTerminalsStops)
{
    sigset_t caller;
    sigemptyset(&caller);
    sigaddset(&caller, SIGUSR2);
    sigset_t before;
    ASSERT_EQ(0, pthread_sigmask(SIG_SETMASK, &caller, &before));
    const std::string expected = maskOf({SIGUSR2, SIGTTOU, SIGTTIN});
    listNodes();   // the list's own context, ended with the list
    EXPECT_EQ(eventThreadsStarted(), std::vector<std::string>{expected});
    {
        OpenChannel first("FT01", false);   // a list, then the channel's context, which lives on
        ASSERT_EQ(first.openStatus, FT_OK);
        EXPECT_EQ(eventThreadsStarted(), (std::vector<std::string>{expected, expected}));
        OpenChannel second("TS01A", false);
        ASSERT_EQ(second.openStatus, FT_OK);
        listNodes();
        EXPECT_EQ(eventThreadsStarted(), std::vector<std::string>{});
    }
    listNodes();   // the last context ended the thread: this one starts another
    EXPECT_EQ(eventThreadsStarted(), std::vector<std::string>{expected});
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_EQ(sigismember(&after, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&after, SIGTTOU), 0);
    EXPECT_EQ(sigismember(&after, SIGTTIN), 0);
}

TEST_F(FtdiChannel, OpenChannelIsFlaggedAndNotOpenedTwice)
{
    OpenChannel channel("TS01B", false);
    ASSERT_EQ(channel.openStatus, FT_OK);
    const auto nodes = listNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2].Flags & FT_FLAGS_OPENED, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[2].ftHandle, channel.handle);
    EXPECT_EQ(nodes[1].Flags, 0u);

    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("TS01B"), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_DEVICE_NOT_OPENED);
    OpenChannel sibling("TS01A", false);
    EXPECT_EQ(sibling.openStatus, FT_OK);   // the other channel of the same chip

    ULONG type = 0, id = 0;
    char serial[16] = {};
    char description[64] = {};
    ASSERT_EQ(FT_GetDeviceInfo(channel.handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, FT_DEVICE_2232H);
    EXPECT_STREQ(serial, "TS01B");
    EXPECT_STREQ(description, "Tessel B");
}

TEST_F(FtdiChannel, OpenFailures)
{
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("NOPE"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    ftditest::setKnob("ftdi.fail.open", "FT01");
    OpenChannel refused("FT01");
    EXPECT_EQ(refused.openStatus, FT_DEVICE_NOT_OPENED);
    ftditest::setKnob("ftdi.fail.open", "");
    EXPECT_EQ(FT_Close(nullptr), FT_INVALID_HANDLE);
}

TEST_F(FtdiChannel, ChipsComeFromTheKnob)
{
    ftditest::setKnob("ftdi.chips", "FT2232H,AB12,J3U MDIO,j3,j3;FT232H,,no serial,j3;FT4232H,X,Y,j3");
    const auto nodes = listNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0].SerialNumber, "AB12A");
    EXPECT_STREQ(nodes[0].Description, "J3U MDIO A");
    EXPECT_STREQ(nodes[1].SerialNumber, "AB12B");
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "ev ftdi chip entry"), 2u);
}

// Unknown opcodes answer 0xFA and the opcode; an FT2232H does not know 0x9E, an FT232H does.
TEST_F(FtdiChannel, BadCommandAnswers)
{
    OpenChannel ft232h("FT01");
    ASSERT_EQ(ft232h.openStatus, FT_OK);
    EXPECT_EQ(ft232h.exchange({0xAB, 0x9E, 0x07, 0x00, 0x87}, 2), (std::vector<uint8_t>{0xFA, 0xAB}));
    OpenChannel ft2232h("TS01A");
    ASSERT_EQ(ft2232h.openStatus, FT_OK);
    EXPECT_EQ(ft2232h.exchange({0x9E, 0x87}, 2), (std::vector<uint8_t>{0xFA, 0x9E}));
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "bad command 0x9E"), 1u);
}

// More replies than the chip's buffer holds: the write goes on only while the layer drains the
// replies, and the modem-status bytes of every packet are stripped.
TEST_F(FtdiChannel, LargeBatchKeepsFlowing)
{
    OpenChannel channel("FT01");
    ASSERT_EQ(channel.openStatus, FT_OK);
    std::vector<uint8_t> command;
    for (int i = 0; i < 3000; ++i) {
        command.insert(command.end(), {0x20, 0x01, 0x00});   // two floating-bus bytes each
    }
    command.push_back(0x87);
    const std::vector<uint8_t> reply = channel.exchange(command, 6000);
    ASSERT_EQ(reply.size(), 6000u);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), 0xFF), 6000);

    // Without the draining the chip stops taking commands once its 1 KB reply buffer is full: the
    // write ends with what went out once it has made no progress for its time-out.
    ASSERT_EQ(FT_StopInTask(channel.handle), FT_OK);
    constexpr int WriteTimeoutMs = 50;
    FT_SetTimeouts(channel.handle, 200, WriteTimeoutMs);
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FT_Write(channel.handle, command.data(), static_cast<DWORD>(command.size()), &written), FT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(WriteTimeoutMs));
    EXPECT_LT(written, command.size());
    EXPECT_EQ(FT_RestartInTask(channel.handle), FT_OK);
    EXPECT_EQ(FT_Purge(channel.handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
}

TEST_F(FtdiChannel, ReadTimesOutWithWhatArrived)
{
    OpenChannel channel("FT01");
    ASSERT_EQ(channel.openStatus, FT_OK);
    constexpr int ReadTimeoutMs = 50;
    FT_SetTimeouts(channel.handle, ReadTimeoutMs, 200);
    const uint8_t command[] = {0x81, 0x87};
    DWORD n = 0;
    ASSERT_EQ(FT_Write(channel.handle, command, sizeof command, &n), FT_OK);
    uint8_t reply[4] = {};
    const auto start = std::chrono::steady_clock::now();   // the read alone
    EXPECT_EQ(FT_Read(channel.handle, reply, sizeof reply, &n), FT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ReadTimeoutMs));
    EXPECT_EQ(n, 1u);

    ftditest::setKnob("ftdi.reply.drop", "2");
    EXPECT_EQ(channel.exchange({0x81, 0x81, 0x81, 0x87}, 3).size(), 1u);   // a short read
    EXPECT_EQ(ftditest::countContaining(ftditest::newTraceLines(), "dropped"), 2u);
}

TEST_F(FtdiChannel, UsbFailures)
{
    OpenChannel channel("FT01");
    ASSERT_EQ(channel.openStatus, FT_OK);
    const uint8_t command[] = {0x81, 0x87};
    DWORD n = 0;
    ftditest::setKnob("ftdi.fail.write", "1");
    EXPECT_EQ(FT_Write(channel.handle, command, sizeof command, &n), FT_IO_ERROR);
    ftditest::setKnob("ftdi.fail.write", "");
    EXPECT_EQ(FT_Write(channel.handle, command, sizeof command, &n), FT_OK);
    uint8_t reply[2];
    EXPECT_EQ(FT_Read(channel.handle, reply, 1, &n), FT_OK);
    // A write reads nothing while it goes through: a failing IN side shows at the read.
    ftditest::setKnob("ftdi.fail.read", "1");
    EXPECT_EQ(FT_Write(channel.handle, command, sizeof command, &n), FT_OK);
    EXPECT_EQ(n, sizeof command);
    EXPECT_EQ(FT_Read(channel.handle, reply, 1, &n), FT_IO_ERROR);
    ftditest::setKnob("ftdi.fail.read", "");
}

// The Tessel channel is a byte pipe: five-byte frames, three-byte replies.
TEST_F(FtdiChannel, TesselPipe)
{
    OpenChannel channel("TS01B", false);
    ASSERT_EQ(channel.openStatus, FT_OK);
    EXPECT_EQ(channel.exchange({0xC0, 0x05, 0x00, 0x03, 0x00, 0xE0, 0x05, 0x00, 0x00, 0x00}, 3),
              (std::vector<uint8_t>{0x00, 0x03, 0x00}));
}

}  // namespace

// Contexts made and ended at once by several threads: the stand-in keeps one event thread while any
// context lives and none once the last has ended, joined (the process has the threads it had before).
// A deadlock ends the test program with a message rather than hang the suite.
TEST(LibusbStandIn, ContextsMadeAndEndedConcurrentlyShareOneEventThread)
{
    ftditest::setUpModel();
    ftditest::newTraceLines();   // the event threads of the cases before this one
    const size_t before = threadCount();
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&done] {
            for (int round = 0; round < Rounds; ++round) {
                libusb_context* first = nullptr;
                libusb_context* second = nullptr;
                if (libusb_init(&first) != 0 || libusb_init(&second) != 0) {
                    std::fprintf(stderr, "libusb_init failed\n");
                    std::abort();
                }
                libusb_exit(first);
                libusb_exit(second);
            }
            ++done;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (done < Threads) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "contexts made and ended concurrently never finished\n");
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // A joined thread may show in /proc a moment longer.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (threadCount() > before && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threadCount(), before);
    const std::vector<std::string> started = eventThreadsStarted();
    EXPECT_GE(started.size(), 1u);
    EXPECT_LE(started.size(), size_t{Threads} * Rounds);
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);   // none runs: this one starts the thread again
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(eventThreadsStarted().size(), 1u);
    libusb_exit(context);
}

// A process that ends with a context open (a program that exits without closing its adapter) ends: the
// event thread still waiting holds nothing up.
TEST(LibusbStandIn, ProcessEndsWithAContextOpen)
{
    ftditest::setUpModel();
    const pid_t child = fork();
    if (child == 0) {
        static libusb_context* open = nullptr;
        const size_t threads = threadCount();
        if (libusb_init(&open) != 0) {
            std::_Exit(2);
        }
        std::exit(threadCount() == threads + 1 ? 0 : 3);   // with its event thread
    }
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process never ended";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(eventThreadsStarted().size(), 1u);   // the child's
}
