// halvedor's library on the controller model, in one process through the PCI stand-in: the debug-buffer
// reader's edge cases and the further services' main paths and time-outs, each checked against what
// reached the chip (the trace) and what it returned and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kv/phy_info.h"
#include "model_session.h"
#include "phy_dbg_buffer.h"
#include "services.h"

namespace {

class HalvedorOnModel : public ModelSession {
protected:
    // True when some trace line begins with text.
    bool traced(const std::string& text)
    {
        const std::vector<std::string> lines = chipTrace();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
    std::string stream(size_t size)
    {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>(i * 7 + 3));
        }
        std::ofstream(dir_ + "/stream.bin", std::ios::binary) << bytes;
        return bytes;
    }
    std::string streamKnobs() { return "knob phydbg.stream " + dir_ + "/stream.bin\n"; }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The common library's block read of the PHY mailbox (it takes hardware semaphore 0 itself), beside
// halvedor's two routes.
constexpr int LibraryBlockRead = -1;

struct ReaderCase {
    const char* name;
    const char* state;        // beside the stream of 3000 bytes (none when it begins with '-')
    int route;                // a PhyRoute, or LibraryBlockRead
    uint32_t limit;
    int status;
    uint32_t count;
    uint32_t overflow;
    const char* traceLine;    // a line the trace must hold
    double seconds;           // the least the call must take
};

const ReaderCase ReaderCases[] = {
    {"chunk bounded by the limit", "knob phydbg.rate 3000\n", PhyRouteMac, 2048, 0, 2048, 0,
     "ev phy dbg taken 2048 bytes, 952 left", 0},
    {"library block read bounded by the buffer", "knob phydbg.rate 3000\n", LibraryBlockRead, 2048, 0, 2048, 0,
     "ev phy dbg taken 2048 bytes, 952 left", 0},
    {"unaligned data address", "knob phydbg.address 0x3FFE4002\nknob phydbg.rate 6\n", PhyRoutePlugin, 2048, 0, 6, 0,
     "ev phy mem read 3FFE4000", 0},
    {"lost while ready: bit 12", "knob phydbg.size 100\n", PhyRoutePlugin, 2048, 0, 100, 1,
     "ev phy dbg lost 412 bytes of the stream from 100", 0},
    {"lost, never ready: bit 9 after 1 s", "knob phydbg.size 100\nknob phydbg.ready never\n", PhyRouteMac, 2048, 0,
     100, 1, "ev phy dbg request 1: 512 bytes of the stream from 0, 100 waiting, status 0x0200", 1.0},
    {"no buffer: only 0A.0048 read", "-", PhyRoutePlugin, 2048, 0, 0, 0, "ev phy indirect read 0A.0048 = 0000", 0},
    {"nothing waiting after ready", "knob phydbg.rate 0\n", PhyRoutePlugin, 2048, DbgBufferStepFailed, 0, 0,
     "ev phy dbg request 1: 0 bytes", 0},
    {"failed presence read is no error", "knob phy.indirect fail\n", PhyRouteMac, 2048, 0, 0, 0,
     "ev phy indirect read 0A.0048 failed", 0},
    {"semaphore held 1 s", "knob sem.0.held forever\n", PhyRouteMac, 2048, StatusSemaphoreTimeout, 0, 0,
     "rd 000003A0 00000000", 1.0},
};

class ReaderTest : public HalvedorOnModel, public testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTest, OneChunk)
{
    const ReaderCase& c = GetParam();
    const std::string data = stream(3000);
    open(c.state[0] == '-' ? std::string() : streamKnobs() + c.state);
    constexpr size_t GuardBytes = 16;
    std::vector<uint8_t> buffer(c.limit + GuardBytes, 0xEE);
    uint32_t count = 77;
    uint32_t overflow = 77;
    const auto start = std::chrono::steady_clock::now();
    const int status =
        c.route == LibraryBlockRead ? phyMailboxBlockRead(h(), buffer.data(), c.limit, &count, &overflow)
        : c.route == PhyRouteMac    ? phyDbgBufferReadMacOld(h(), buffer.data(), c.limit, &count, &overflow)
                                    : phyDbgBufferReadPluginOld(h(), buffer.data(), c.limit, &count, &overflow);
    EXPECT_GE(secondsSince(start), c.seconds);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(overflow, c.overflow);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), data.substr(0, count));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + c.limit, buffer.end()), std::vector<uint8_t>(GuardBytes, 0xEE))
        << "nothing past the limit";
    EXPECT_TRUE(traced(c.traceLine)) << c.traceLine;
    for (const std::string& line : chipTrace()) {
        EXPECT_NE(line.rfind("VIOLATION", 0), 0u) << line;
        if (c.state[0] == '-') {
            EXPECT_TRUE(line.find("0A.") == std::string::npos || line.find("0A.0048") != std::string::npos) << line;
        }
        if (c.status == StatusSemaphoreTimeout) {
            EXPECT_EQ(line.rfind("ev mdio", 0), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTest, testing::ValuesIn(ReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& p) {
                             std::string name = p.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST_F(HalvedorOnModel, IndirectWindowFailures)
{
    // Status 2 ends the access with 99 at once; a status that stays 0 ends it after 1 s.
    for (const char* outcome : {"fail", "never"}) {
        open(std::string("knob phy.indirect ") + outcome + "\n");
        uint16_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(phyIndirectReadOld(h(), 0x0A, 0x0006, &value, PhyRoutePlugin), IndirectFailed) << outcome;
        EXPECT_EQ(secondsSince(start) >= 1.0, std::string(outcome) == "never") << outcome;
        close();
    }
}

TEST_F(HalvedorOnModel, NwlMailbox)
{
    open("mem nwl 00000123 CAFEF00D\n");
    uint32_t value = 0;
    EXPECT_EQ(nwlRegReadOld(h(), 0x123, &value), 0);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(nwlRegWriteOld(h(), 0x1FFF, 0x11), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(nwlRegReadOld(h(), 0x2000, &value), NwlAddressRefused);
    EXPECT_EQ(nwlRegWriteOld(h(), 0x2000, 1), NwlAddressRefused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: NWL registers only range from 0x0 to 0x1FFF. You entered 0x00002000\n"
              "Error: NWL registers only range from 0x0 to 0x1FFF. You entered 0x00002000\n");
    EXPECT_EQ(chipTrace(), (std::vector<std::string>{
                               "ev sem 1 taken", "rd 000003A4 00000001",
                               "wr 00001100 00000123", "ev nwl read 0x0123 = CAFEF00D",
                               "rd 00001100 00000123", "rd 00001108 CAFEF00D",
                               "rd 000003A4 00000000", "wr 000003A4 00000001", "ev sem 1 released",
                               "ev sem 1 taken", "rd 000003A4 00000001",
                               "wr 00001104 00000011",
                               "wr 00001100 00011FFF", "ev nwl write 0x1FFF = 00000011",
                               "rd 000003A4 00000000", "wr 000003A4 00000001", "ev sem 1 released",
                           }));
    EXPECT_NE(close().find("mem nwl 00001FFF 00000011"), std::string::npos);
}

TEST_F(HalvedorOnModel, NwlMailboxFailures)
{
    // The address never shows: two reads, a second write, a last read, then the semaphore is freed.
    open("knob nwl.stuck 1\n");
    uint32_t value = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nwlRegReadOld(h(), 0x123, &value), NwlMailboxFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: NWL mailbox error! Trying to set address 0x00000123, but address still reads 0x00000000\n");
    const std::vector<std::string> trace = chipTrace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("wr 00001100", 0) == 0; }), 2);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("rd 00001100", 0) == 0; }), 3);
    EXPECT_EQ(trace.back(), "ev sem 1 released");
    close();
    // Semaphore 1 held: 1 s, the two lines, and no mailbox register touched.
    open("knob sem.1.held forever\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(nwlRegWriteOld(h(), 0x123, 1), StatusSemaphoreTimeout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't acquire NWL semaphore\nPower cycle setup, or release NWL semaphore: writereg 0x3A4 0x1\n");
    EXPECT_FALSE(traced("wr 0000110"));
}

TEST_F(HalvedorOnModel, FirmwareMemoryUnderSemaphore2)
{
    open("mem fwmem 00000100 11111111\nmem fwmem 00000104 22222222\nmem fwmem 00000108 33333333\n");
    uint32_t dwords[3] = {};
    EXPECT_EQ(fwMemReadOld(h(), 0x100, dwords, 3), 0);
    EXPECT_EQ(dwords[2], 0x33333333u);
    const uint32_t out[2] = {0xAAAA5555u, 0x12345678u};
    EXPECT_EQ(fwMemWriteOld(h(), 0x200, out, 2), 0);
    EXPECT_TRUE(traced("ev sem 2 taken"));
    EXPECT_TRUE(traced("ev mailbox read 00000108 = 33333333"));
    EXPECT_EQ(chipTrace().back(), "ev sem 2 released");
    const std::string state = close();
    EXPECT_NE(state.find("mem fwmem 00000204 12345678"), std::string::npos);

    // A mailbox that never moves on: the message, 69 and the semaphore freed.
    open("knob mailbox.stuck 1\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fwMemReadOld(h(), 0x100, dwords, 3), ServiceFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Couldn't get mailbox data, expected address = 0x00000010, current = 0x00000010\n");
    EXPECT_EQ(chipTrace().back(), "ev sem 2 released");
    close();

    open("knob sem.2.held forever\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fwMemReadOld(h(), 0x100, dwords, 3), StatusSemaphoreTimeout);
    EXPECT_EQ(fwMemWriteOld(h(), 0x100, dwords, 1), StatusSemaphoreTimeout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't acquire RAM semaphore for read (address 0x100, dword count 3)\n"
              "Power cycle setup, or release RAM semaphore: writereg 0x3A8 0x1\n"
              "Couldn't acquire RAM semaphore for write (address 0x100)\n"
              "Power cycle setup, or release RAM semaphore: writereg 0x3A8 0x1\n");
    EXPECT_FALSE(traced("wr 00000200"));
}

TEST_F(HalvedorOnModel, MacFirmwareBuffer)
{
    // 10 bytes waiting, limit 8: 8 read, 2 left; the firmware announces the rest, and the next call
    // reads its dword and reports 2.
    open("reg 00000320 00001000\nreg 00000324 00000100\nreg 00000330 0000000A\n"
         "mem fwmem 00001000 44332211\nmem fwmem 00001004 88776655\nmem fwmem 00001008 0000AA99\n");
    uint8_t buffer[8] = {};
    uint32_t count = 0;
    uint32_t overflow = 9;
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(overflow, 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_TRUE(traced("wr 00000330 00000002"));
    EXPECT_TRUE(traced("wr 00000324 00000000"));
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0], 0x99);
    EXPECT_EQ(buffer[1], 0xAA);
    EXPECT_TRUE(traced("ev mailbox read 00001008 = 0000AA99"));
    // Nothing waiting now: the buffer is handed back and the next call asks for it.
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), ServiceFailed);
    const std::vector<std::string> trace = chipTrace();
    EXPECT_EQ(std::vector<std::string>(trace.end() - 4, trace.end()),
              (std::vector<std::string>{"rd 00000324 00000000", "wr 00000344 00000000", "wr 00000324 00000001",
                                        "ev fwbuf request pending"}));
    // A request pending: 69 without a write.
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), ServiceFailed);
    EXPECT_EQ(chipTrace().back(), "rd 00000324 00000001");
    close();

    // Data ready with bit 9 (lost), and a ready buffer with nothing waiting.
    open("reg 00000320 00001000\nreg 00000324 00000300\nreg 00000330 00000003\nmem fwmem 00001000 00332211\n");
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(overflow, 1u);
    close();
    open("reg 00000324 00000100\n");
    EXPECT_EQ(macFwBufferReadOld(h(), buffer, 8, &count, &overflow), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(traced("ev mailbox"));
    EXPECT_TRUE(traced("wr 00000330 00000000"));
}

TEST_F(HalvedorOnModel, RequestHandshake)
{
    // Taken at once when 0x32C shows bit 30; else 69 after 1 s. B goes to 0x328, A to 0x32C, then
    // 0x404 bit 1 is raised.
    for (const bool taken : {true, false}) {
        open(taken ? "reg 0000032C 40000000\nreg 00000404 00000010\n" : "reg 00000404 00000010\n");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(macFwRequestOld(h(), 0xA, 0xB), taken ? 0 : ServiceFailed);
        EXPECT_EQ(secondsSince(start) >= 1.0, !taken);
        const std::vector<std::string> trace = chipTrace();
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 4),
                  (std::vector<std::string>{"wr 00000328 0000000B", "wr 0000032C 0000000A", "rd 00000404 00000010",
                                            "wr 00000404 00000012"}));
        close();
    }
}

TEST_F(HalvedorOnModel, ProcessorIntensiveWait)
{
    // The flag clear, the flag set, and the flag clear behind a read that fails: a failed read never
    // counts as the flag cleared, so the wait runs out its 2 s. Every read is of 1E.C831 through the
    // plug-in (a failed one gives 0 and says so), and nothing else reaches the chip.
    struct WaitCase {
        const char* state;
        int status;
        uint32_t readValue;   // what each HW_Read of the flag gives
        const char* readError;
    };
    const WaitCase cases[] = {
        {"mem mmd1E 0000C831 00007FFF\n", 0, 0x7FFF, nullptr},
        {"mem mmd1E 0000C831 00008000\n", ProcessorBusyTimeout, 0x8000, nullptr},
        {"mem mmd1E 0000C831 00007FFF\nknob fail.HW_Read 7:bus error\n", ProcessorBusyTimeout, 0, "bus error"},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.state);
        open(c.state);
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(phyProcessorIntensiveWaitOld(h()), c.status);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_GE(secondsSince(start), c.status == 0 ? 0.0 : 2.0);
        std::istringstream trace(readFile(trace_));
        size_t reads = 0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "call HW_Read 0 0 30 51249 = 0x%08X", c.readValue);
        for (std::string line; std::getline(trace, line);) {
            if (line.rfind("call HW_Read ", 0) == 0) {
                EXPECT_EQ(line, expected);
                ++reads;
            } else {
                EXPECT_TRUE(line.rfind("call HW_Fail ", 0) == 0 || line.rfind("call HW_Error ", 0) == 0) << line;
            }
        }
        EXPECT_GE(reads, 3u);   // the first read, then at least one in the loop and one after it
        std::string wanted;
        for (size_t i = 0; c.readError != nullptr && i < reads; ++i) {
            wanted += std::string("Error while reading PHY register: ") + c.readError + "\n";
        }
        if (c.status != 0) {
            wanted += "\nTimed out waiting for processor intensive bit (1E.C831.F) to clear!";
        }
        EXPECT_EQ(out, wanted);
        close();
    }
}

}  // namespace
