// Link control against the controller model through the PCI stand-in: the request words written in
// their order, the transactions, the status the firmware reaches, time-outs and the heartbeat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kv/device.h"
#include "kv/regaccess.h"
#include "kv/status.h"
#include "model_session.h"
#include "varnosk2/link.h"
#include "varnosk2/params.h"

namespace {

// The factory's request words and a link up at 10G.
const char* const Factory = "reg 00012018 4B12AE01\nreg 00012010 00001461\nreg 00013014 00000D62\n";

// The library on the model with the running flag set, as the tool leaves it before its loops.
class LinkOnModel : public ModelSession {
protected:
    // Each test starts with runningFlag at 1, and TearDown sets it back as well, so a test that
    // clears it (InterruptedWaitButNotTheLinkDown) cannot leave later tests' wait loops stopped.
    void SetUp() override
    {
        ModelSession::SetUp();
        runningFlag = 1;
    }
    void TearDown() override
    {
        ModelSession::TearDown();
        runningFlag = 1;
    }

    // The writes of the trace to these addresses, "AAAAAAAA VVVVVVVV", in order.
    std::vector<std::string> writes(const std::vector<std::string>& addresses)
    {
        // Keeps the trace's own order across all the given addresses. rfind with position 0 only
        // tests whether the line starts with "wr <address> ", and substr(3) drops the "wr " so
        // each entry reads "AAAAAAAA VVVVVVVV".
        std::vector<std::string> lines;
        std::istringstream in(readFile(trace_));
        for (std::string line; std::getline(in, line);) {
            for (const std::string& a : addresses) {
                if (line.rfind("wr " + a + " ", 0) == 0) {
                    lines.push_back(line.substr(3));
                }
            }
        }
        return lines;
    }

    // Searches the whole trace text as one string, so the match may span any line or event.
    bool traceHas(const std::string& text) { return readFile(trace_).find(text) != std::string::npos; }
};

TEST_F(LinkOnModel, LinkUpWritesTheWordsInOrder)
{
    // Stdout is captured so the test can require that a successful link up prints nothing at all.
    open(Factory);
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkControl(&handle_, Speed10G, LoopbackRj45, 0), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<std::string> expected = {
        "00012018 4B000003", "00000E00 00000001", "00012018 4B000003", "00000E00 00000001",   // cleared, renegotiate
        "00012018 4B000013", "00012018 4B000013", "00012018 4B008013",                         // loopback, up, rate
        "00012018 00008013", "00000E00 00000001",                                              // no pause or downshift
        "00012010 00001421", "00012010 00002001", "00000E00 00000001",                         // active, promiscuous
    };
    // The three registers are filtered together, so the test checks how the request words
    // interleave with the 0xE00 writes, not just each register's own sequence.
    EXPECT_EQ(writes({"00012018", "00012010", "00000E00"}), expected);
    // Only the low byte of the firmware status is compared; LinkRates expects the same 0x62 for
    // 10G without loopback.
    EXPECT_EQ(macRegRead(&handle_, FwLinkStatusAddress) & 0xFF, 0x62u);
    EXPECT_FALSE(traceHas("VIOLATION"));
}

// One row per speed and loopback pair: the expected last request word and the status byte the
// model then reports.
struct RateCase {
    uint32_t speed;
    uint32_t loopback;
    const char* options;   // the request word after the rate and the pause clean-up
    uint32_t status;       // what the firmware then shows
};

class LinkRates : public LinkOnModel, public testing::WithParamInterface<RateCase> {};

TEST_P(LinkRates, RequestAndStatus)
{
    open(Factory);
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkControl(&handle_, GetParam().speed, GetParam().loopback, 0), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A link up makes six writes to 0x12018, as in LinkUpWritesTheWordsInOrder, so index 5 is the
    // final word; for 10G over RJ45 that test's final word is 00008013.
    const auto words = writes({"00012018"});
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[5], std::string("00012018 ") + GetParam().options);
    EXPECT_EQ(macRegRead(&handle_, FwLinkStatusAddress) & 0xFF, GetParam().status);
}

// Worked pair: RJ45 loopback at 2.5G gives 00001811 where no loopback gives 00001801, only bit
// 0x10 apart; both MAC loopbacks at 10G give the same word 0000800B.
INSTANTIATE_TEST_SUITE_P(EachRateAndLoopback, LinkRates,
                         testing::Values(RateCase{Speed10M, LoopbackNone, "00000121", 0x12},
                                         RateCase{Speed100M, LoopbackNone, "00000241", 0x22},
                                         RateCase{Speed1G, LoopbackNone, "00000481", 0x32},
                                         RateCase{Speed2G5, LoopbackNone, "00001801", 0x42},
                                         RateCase{Speed5G, LoopbackNone, "00006001", 0x52},
                                         RateCase{Speed10G, LoopbackNone, "00008003", 0x62},
                                         RateCase{Speed2G5, LoopbackRj45, "00001811", 0x42},
                                         RateCase{Speed10G, LoopbackMacDma, "0000800B", 0x62},
                                         RateCase{Speed10G, LoopbackMacPkt, "0000800B", 0x62}));

TEST_F(LinkOnModel, MacLoopbacksSetTheirBitsAndLinkDownUndoesThem)
{
    // Preloads 0x5000 and 0x78D0 with nonzero values so the checks below show that linkControl
    // rewrites them (0x100 becomes 0x80, and 0xE0000000 becomes 0).
    open(std::string(Factory) + "reg 00005000 00000100\nreg 000078D0 E0000000\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkControl(&handle_, Speed10G, LoopbackMacPkt, 0), StatusOk);
    EXPECT_EQ(macRegRead(&handle_, 0x5000), 0x80u);
    EXPECT_EQ(macRegRead(&handle_, 0x7000), 0x80u);
    EXPECT_EQ(macRegRead(&handle_, 0x8FFC), 2u);
    EXPECT_EQ(macRegRead(&handle_, 0x78D0), 0u);
    // Called again without a link down in between: 0x5000 and 0x7000 then read 0xC0, the 0x80 from
    // the first call together with 0x40.
    EXPECT_EQ(linkControl(&handle_, Speed10G, LoopbackMacDma, 0), StatusOk);
    EXPECT_EQ(macRegRead(&handle_, 0x5000), 0xC0u);
    EXPECT_EQ(macRegRead(&handle_, 0x7000), 0xC0u);
    // Empties the trace so that writes() below sees only what the link-down call wrote.
    ASSERT_EQ(truncate(trace_.c_str(), 0), 0);
    // Speed 0 with loopback 0 is the link-down request.
    EXPECT_EQ(linkControl(&handle_, 0, 0, 7), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(macRegRead(&handle_, 0x5000), 0u);
    EXPECT_EQ(macRegRead(&handle_, 0x7000), 0u);
    EXPECT_EQ(macRegRead(&handle_, FwLinkStatusAddress) & 0xFF, 0u);
    // Link Up cleared, no rates, no loopback bits; the renegotiation bit of the last link up stays.
    EXPECT_EQ(writes({"00012018"}).back(), "00012018 00000002");
}

TEST_F(LinkOnModel, StatusAfterADelay)
{
    open(std::string(Factory) + "knob fw.link.delay 300\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkControl(&handle_, Speed1G, LoopbackNone, 0), StatusOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Polled every 100 ms: down at least twice before the link shows.
    std::istringstream in(readFile(trace_));
    // Counts reads of the status register that returned 00000D00 at the start of the trace line;
    // its low byte 0 is the down status expected after link down in the test above.
    int downReads = 0;
    for (std::string line; std::getline(in, line);) {
        downReads += line.rfind("rd 00013014 00000D00", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(downReads, 2);
}

TEST_F(LinkOnModel, LinkNeverUpTimesOut)
{
    open(std::string(Factory) + "knob fw.link never\n");
    testing::internal::CaptureStdout();
    // With a one-second limit and a link the model never raises, the call fails; the message
    // starts with "FAIL" and a newline, then the indented reason.
    EXPECT_EQ(linkControl(&handle_, Speed1G, LoopbackNone, 1), StatusLinkFailure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL\n    Link up timeout (1 sec.) is over.\n");
}

TEST_F(LinkOnModel, InterruptedWaitButNotTheLinkDown)
{
    open(std::string(Factory) + "knob fw.link never\n");
    // Cleared before the call so the wait stops at once. linkWaitUp is called directly, and its
    // message starts with a newline and has no FAIL prefix, unlike the time-out case.
    runningFlag = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkWaitUp(&handle_, Speed1G, LoopbackNone, 1), StatusLinkFailure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n    Process has been interrupted (Ctrl+C) by user!\n");
}

TEST_F(LinkOnModel, StatusChecks)
{
    struct Check {
        uint32_t status;
        uint32_t speed;
        uint32_t loopback;
        int result;
    };
    // Rows read as worked cases: at 1G, 0x31 and 0x3F pass but 0x30 and a 10G status fail; with no
    // speed and no loopback, 0x00 and 0x02 pass and 0x01 fails; with RJ45 loopback, 0x01 passes.
    const Check checks[] = {
        {0x31, Speed1G, 0, StatusOk},           {0x3F, Speed1G, 0, StatusOk},
        {0x30, Speed1G, 0, StatusLinkFailure},  {0x62, Speed1G, 0, StatusLinkFailure},
        {0x00, 0, 0, StatusOk},                 {0x01, 0, 0, StatusLinkFailure},
        {0x02, 0, 0, StatusOk},                 {0x10, 0, 0, StatusLinkFailure},
        {0x01, 0, LoopbackRj45, StatusOk},      {0x61, 0, LoopbackRj45, StatusLinkFailure},
    };
    open(Factory);
    for (const Check& c : checks) {
        macRegWrite(&handle_, FwLinkStatusAddress, c.status);
        // The hex status labels a failing row.
        EXPECT_EQ(linkStatusCheck(&handle_, c.speed, c.loopback), c.result) << std::hex << c.status;
    }
    testing::internal::CaptureStdout();
    // A speed value of 3 is rejected with a message, where the rows above fail silently.
    EXPECT_EQ(linkStatusCheck(&handle_, 3, 0), StatusLinkFailure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! Unsupported link rate!\n");
}

TEST_F(LinkOnModel, TransactionFailures)
{
    // No Factory words: 0xE04 is preloaded with 5, and the model never finishes the transaction,
    // so the message quotes 5 from that register, without a trailing newline.
    open("reg 00000E04 00000005\nknob fw.transaction never\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fwTransaction(&handle_), StatusLinkFailure);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Shared buffer transaction has not been finished. Status (register 0xE04): 5");
    // Still set: the next one fails at once, without writing.
    ASSERT_EQ(truncate(trace_.c_str(), 0), 0);
    // The second call's output is discarded; only its result and the absence of any 0xE00 write
    // are checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fwTransaction(&handle_), StatusLinkFailure);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(writes({"00000E00"}).empty());
}

TEST_F(LinkOnModel, FirmwareTooOld)
{
    // With knob fw.old the model reports its own version word at 0x13008 instead of the preloaded
    // one.
    open("reg 00013008 00580103\nknob fw.old 1\n");
    EXPECT_EQ(macRegRead(&handle_, 0x13008), 0x00140001u);   // 1.0.20
}

TEST_F(LinkOnModel, TransactionCompletes)
{
    // Opened without the Factory words, so the finished transaction reports options and control
    // words of 0.
    open("knob fw.transaction 3\n");
    EXPECT_EQ(fwTransaction(&handle_), StatusOk);
    EXPECT_TRUE(traceHas("ev fwlink transaction done: options 0x00000000 control 0x00000000"));
}

}  // namespace
