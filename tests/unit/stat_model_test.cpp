// The model's counter latches, PCIe equalization table and SerDes lane gate, driven on the bus as
// the library drives them, with the trace as the oracle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kvsim/model.h"

namespace {

class StatModel : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/stat_model_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        trace_ = dir_ + "/trace";
        unsetenv("KVSIM_STATE");
        setenv("KVSIM_TRACE", trace_.c_str(), 1);
    }
    void TearDown() override
    {
        kvsim::release();
        kvsim::setModelClock(nullptr);
        unsetenv("KVSIM_TRACE");
        std::filesystem::remove_all(dir_);
    }
    kvsim::Chip& chip() { return kvsim::model(); }

    // The trace lines other than bus accesses.
    std::vector<std::string> events()
    {
        kvsim::release();
        std::ifstream in(trace_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("rd ", 0) != 0 && line.rfind("wr ", 0) != 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    std::string dir_;
    std::string trace_;
};

// The model's clock in these cases: stepped by the test, never raced.
uint64_t clockNow = 0;
uint64_t steppedClock()
{
    return clockNow;
}

TEST_F(StatModel, LatchWritesAreEvents)
{
    chip().write32(0x8E00, 0x80000000);
    chip().write32(0x8E00, 0x00000040);   // other bits only: no latch
    chip().write32(0x5518, 0x80000300);
    EXPECT_EQ(chip().read32(0x5518), 0x80000300u);
    EXPECT_EQ(events(), (std::vector<std::string>{"ev tpo counters latched", "ev rpf counters latched"}));
}

TEST_F(StatModel, EqualizationValuesFollowTheSelection)
{
    for (uint32_t select : {0x00u, 0x03u, 0x10u, 0x13u}) {
        chip().spaceWrite("pcieeq", select, 0x1000 + select);
    }
    for (uint32_t select : {0x00u, 0x03u, 0x10u, 0x13u}) {
        chip().write32(0x162BC, 0xFFFFFFC0 | select);   // bits above the selection do not matter
        EXPECT_EQ(chip().read32(0x162D4), 0x1000 + select) << select;
    }
    chip().write32(0x162BC, 0x21);   // no such rate: nothing there
    EXPECT_EQ(chip().read32(0x162D4), 0u);
}

TEST_F(StatModel, FactoryEqualizationAndFlags)
{
    EXPECT_EQ(chip().read32(0x161A4) & 0xF, 0xBu);
    chip().write32(0x162BC, 0x12);
    const uint32_t values = chip().read32(0x162D4);
    EXPECT_EQ(values & 0x3F, 8u);   // lane 2, 16 GT/s: pre-cursor
}

struct GateCase {
    const char* name;
    bool open;
    uint64_t afterUs;          // from the opening to the read, on the model's clock
    const char* violation;   // the start of the expected violation, or nullptr
};

TEST_F(StatModel, LanesAnswerOnlyOneMillisecondAfterTheGateOpened)
{
    const GateCase cases[] = {
        {"closed", false, 0, "VIOLATION serdes lane register 0x44058 read while the access gate"},
        {"at once", true, 0, "VIOLATION serdes lane register 0x44058 read 0.000 ms after the access gate"},
        {"999 us after", true, 999, "VIOLATION serdes lane register 0x44058 read 0.999 ms after the access gate"},
        {"settled", true, 1000, nullptr},
    };
    kvsim::setModelClock(steppedClock);
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        clockNow = 5000000;
        chip().write32(0x1594, 0);
        if (c.open) {
            chip().write32(0x1594, 1);
        }
        clockNow += c.afterUs;
        EXPECT_EQ(chip().read32(0x44058), 40u << 8);   // the value is served either way
        std::vector<std::string> violations;
        for (const std::string& line : events()) {
            if (line.rfind("VIOLATION", 0) == 0) {
                violations.push_back(line);
            }
        }
        std::filesystem::remove(trace_);
        if (c.violation == nullptr) {
            EXPECT_TRUE(violations.empty()) << violations.front();
        } else {
            ASSERT_EQ(violations.size(), 1u);
            EXPECT_EQ(violations[0].rfind(c.violation, 0), 0u) << violations[0];
        }
    }
}

TEST_F(StatModel, GateOpeningsAreEventsAndWritesAreCheckedToo)
{
    chip().write32(0x1594, 1);
    chip().write32(0x1594, 0);
    chip().write32(0x4C100 + 0x400 * 3, 0x4000);
    const std::vector<std::string> lines = events();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ev serdes access enabled");
    EXPECT_EQ(lines[1], "ev serdes access disabled");
    EXPECT_EQ(lines[2],
              "VIOLATION serdes lane register 0x4CD00 written while the access gate (0x1594 bit 0) is closed");
}

}  // namespace
