// The MSM windows: commands, busy knobs and violations, for both the MSM and the NCSI MSM.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kvsim/model.h"
#include "model_test_support.h"

namespace {

using kvsim::Chip;
using namespace modeltest;

// One MSM window; the suite runs every test once with each of the two.
struct WindowCase {
    const char* unit;        // trace name
    const char* space;       // the MSM's register file
    // Knob giving how many control reads show the busy bit 0x1000 after each command; "forever"
    // keeps it on.
    const char* busyKnob;
    uint32_t control;        // write data +4, read data +8
    uint32_t controlBits;    // what the control register keeps
};

void PrintTo(const WindowCase& w, std::ostream* out)
{
    *out << w.unit;
}

class MsmWindow : public ProcessModel, public testing::WithParamInterface<WindowCase> {
protected:
    // The trace is switched on after the base setup, as most tests compare its lines.
    void SetUp() override
    {
        ProcessModel::SetUp();
        useTrace();
    }
    Chip& chip() { return kvsim::model(); }
    uint32_t control() const { return GetParam().control; }
    // For msm1: control 0x4400, write data 0x4404, read data 0x4408.
    uint32_t writeData() const { return GetParam().control + 4; }
    uint32_t readData() const { return GetParam().control + 8; }
    std::vector<std::string> traceLines()
    {
        // Release comes first so the trace file holds every line so far; a later chip() call loads
        // the model again, carrying registers over only when the state file is in use.
        kvsim::release();
        return lines(readFile(trace_));
    }
    // A bus access line of the trace: "rd AAAAAAAA VVVVVVVV" or "wr ...".
    static std::string line(const char* kind, uint32_t address, uint32_t value)
    {
        // line("wr", 0x4400, 0x203) gives "wr 00004400 00000203", 21 bytes with the terminator.
        char text[40];
        std::snprintf(text, sizeof text, "%s %08X %08X", kind, address, value);
        return text;
    }
};

TEST_P(MsmWindow, ReadCommandLatchesTheMsmRegisterIntoReadData)
{
    const WindowCase& w = GetParam();
    // spaceWrite is no bus access, so it leaves no trace line.
    chip().spaceWrite(w.space, 0x0C, 0x12345678);
    // Bit 9 (0x200) asks for a read; the low byte is the index, here 3, so the MSM address is 3 *
    // 4 = 0x0C.
    chip().write32(control(), 0x203);
    EXPECT_EQ(chip().read32(control()), 0x203u);   // not busy by default
    EXPECT_EQ(chip().read32(readData()), 0x12345678u);
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                line("wr", control(), 0x203),
                                std::string("ev ") + w.unit + " read 00C = 12345678",
                                line("rd", control(), 0x203),
                                line("rd", readData(), 0x12345678),
                            }));
}

TEST_P(MsmWindow, WriteCommandStoresWriteDataIntoTheMsmRegister)
{
    const WindowCase& w = GetParam();
    // Every register file, changed in the one word the command must write, so the comparison below
    // finds any other word touched.
    auto expected = chip().spaces();
    expected[w.space][0x3FC] = 0xCAFEF00D;
    chip().write32(writeData(), 0xCAFEF00D);
    chip().write32(control(), 0x1FF);                   // index 0xFF: MSM address 0x3FC
    EXPECT_EQ(chip().spaceRead(w.space, 0x3FC), 0xCAFEF00Du);
    EXPECT_EQ(chip().read32(writeData()), 0xCAFEF00Du);   // the write data stays readable
    EXPECT_EQ(chip().spaces(), expected);                // and nothing else is touched
    std::vector<std::string> trace = traceLines();
    // Two writes, the write event and the read of write data; spaceRead and spaces leave no lines.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2], std::string("ev ") + w.unit + " write 3FC = CAFEF00D");
}

TEST_P(MsmWindow, ControlKeepsItsWritableBitsAndReadDataIgnoresWrites)
{
    const WindowCase& w = GetParam();
    chip().write32(control(), 0xFFFFFCFF);   // no command
    // Bits 8 and 9 are clear, so nothing starts and only the kept bits read back: 0x60FF for msm1,
    // 0x00FF for msm2.
    EXPECT_EQ(chip().read32(control()), w.controlBits & 0xFFFFFCFF);
    chip().spaceWrite(w.space, 0, 5);
    chip().write32(control(), 0x200);
    // Read data ignores this write, without a violation, and still holds the 5 latched from index
    // 0.
    chip().write32(readData(), 0xFFFFFFFF);
    EXPECT_EQ(chip().read32(readData()), 5u);
    for (const std::string& l : traceLines()) {
        EXPECT_EQ(l.find("VIOLATION"), std::string::npos) << l;
    }
}

TEST_P(MsmWindow, BusyKnobKeepsTheBusyBitForTheNextReadsAfterEachCommand)
{
    const WindowCase& w = GetParam();
    chip().setKnob(w.busyKnob, "3");
    chip().write32(control(), 0x201);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(chip().read32(control()));
    }
    // Each control read uses up one busy read.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x1201, 0x1201, 0x1201, 0x201, 0x201}));
    chip().write32(control(), 0x102);   // every command starts it again
    EXPECT_EQ(chip().read32(control()), 0x1102u);
    for (const std::string& l : traceLines()) {
        EXPECT_EQ(l.find("VIOLATION"), std::string::npos) << l;
    }
}

TEST_P(MsmWindow, BusyKnobValuesThatAreNoCountMeanNotBusy)
{
    const WindowCase& w = GetParam();
    // None of these is a count, so each leaves the busy bit clear; a hex count such as 0x2 below
    // is taken.
    for (const char* value : {"0", "x", "-1", "forever!"}) {
        SCOPED_TRACE(value);
        chip().setKnob(w.busyKnob, value);
        chip().write32(control(), 0x201);
        EXPECT_EQ(chip().read32(control()) & 0x1000, 0u);
    }
    chip().setKnob(w.busyKnob, "0x2");
    chip().write32(control(), 0x201);
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);
}

TEST_P(MsmWindow, ForeverBusyWindowFlagsEveryUseAndDropsFurtherCommands)
{
    const WindowCase& w = GetParam();
    chip().setKnob(w.busyKnob, "forever");
    chip().spaceWrite(w.space, 0x08, 0x88);
    chip().write32(writeData(), 0x99);
    chip().write32(control(), 0x202);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(chip().read32(control()), 0x1202u);
    }
    EXPECT_EQ(chip().read32(readData()), 0x88u);   // latched, but read while busy
    chip().write32(control(), 0x102);              // dropped
    chip().write32(control(), 0x2000);             // no command: taken
    // The dropped write command never stored 0x99.
    EXPECT_EQ(chip().spaceRead(w.space, 0x08), 0x88u);
    // 0x2000 carries no command and is kept as far as controlBits allows: 0x3000 for msm1, 0x1000
    // for msm2, busy still set.
    EXPECT_EQ(chip().read32(control()), (w.controlBits & 0x2000) | 0x1000u);

    std::vector<std::string> violations;
    for (const std::string& l : traceLines()) {
        // A prefix test; control reads while busy are not violations, so only two lines match.
        if (l.rfind("VIOLATION", 0) == 0) {
            violations.push_back(l);
        }
    }
    EXPECT_EQ(violations, (std::vector<std::string>{
                              std::string("VIOLATION ") + w.unit + " read-data register read while busy",
                              std::string("VIOLATION ") + w.unit + " command 0x00000102 written while busy",
                          }));
}

TEST_P(MsmWindow, ReadAndWriteAtOnceIsAViolationAndDoesNothing)
{
    const WindowCase& w = GetParam();
    chip().setKnob(w.busyKnob, "5");
    chip().spaceWrite(w.space, 0x0C, 1);
    chip().write32(writeData(), 2);
    // 0x303 sets both the read and the write bit, so despite knob 5 nothing starts: read data
    // stays 0 and register 0x0C keeps 1.
    chip().write32(control(), 0x303);
    EXPECT_EQ(chip().read32(control()), 0x303u);   // not busy: no operation started
    EXPECT_EQ(chip().read32(readData()), 0u);
    EXPECT_EQ(chip().spaceRead(w.space, 0x0C), 1u);
    std::vector<std::string> trace = traceLines();
    std::vector<std::string> expected = {
        line("wr", writeData(), 2),
        line("wr", control(), 0x303),
        std::string("VIOLATION ") + w.unit + " command 0x00000303 requests both a read and a write",
        line("rd", control(), 0x303),
        line("rd", readData(), 0),
    };
    EXPECT_EQ(trace, expected);
}

TEST_P(MsmWindow, RegisterFileAndBusyCountOutliveTheProcess)
{
    const WindowCase& w = GetParam();
    // With the state file in use, the register file and the busy count left over are saved on
    // release and reloaded by the next chip() call.
    useState();
    chip().setKnob(w.busyKnob, "2");
    chip().write32(writeData(), 0xA5A5);
    chip().write32(control(), 0x140);   // MSM address 0x100
    // The first of the two busy reads knob 2 gives.
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);
    kvsim::release();
    std::string state = readFile(state_);
    EXPECT_NE(state.find(std::string("mem ") + w.space + " 00000100 0000A5A5\n"), std::string::npos) << state;
    EXPECT_EQ(chip().spaceRead(w.space, 0x100), 0xA5A5u);
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0x1000u);   // the second of the two busy reads
    EXPECT_EQ(chip().read32(control()) & 0x1000, 0u);
}

TEST_P(MsmWindow, TheOtherWindowsMsmIsNotTouched)
{
    const WindowCase& w = GetParam();
    const char* other = std::string(w.space) == "msm" ? "ncsimsm" : "msm";
    chip().spaceWrite(other, 0x0C, 0x0DD);
    chip().write32(control(), 0x203);
    // The read of index 3 came from this window's own file, which holds nothing at 0x0C.
    EXPECT_EQ(chip().read32(readData()), 0u);
    chip().write32(writeData(), 0x1);
    chip().write32(control(), 0x103);
    EXPECT_EQ(chip().spaceRead(other, 0x0C), 0x0DDu);
}

// Test names end in the unit, msm1 or msm2.
INSTANTIATE_TEST_SUITE_P(Both, MsmWindow,
                         testing::Values(WindowCase{"msm1", "msm", "msm.busy", 0x4400, 0x63FF},
                                         WindowCase{"msm2", "ncsimsm", "ncsimsm.busy", 0xB004, 0x03FF}),
                         [](const testing::TestParamInfo<WindowCase>& p) { return std::string(p.param.unit); });

}  // namespace
