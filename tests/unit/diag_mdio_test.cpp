// The MDIO engine driven by the eighteen device parameters the library sends: the exact accesses
// and polls of a clause-45 read and write, the refusal while the description is incomplete or a
// field value does not fit, and the time-outs with their results and texts.
#include <chrono>

#include "diag_bar_recorder.h"
#include "diag_internal.h"
#include "diag_support.h"

namespace {

// Offsets of the MDIO master's registers and the hardware semaphore as the library's parameters
// place them (ParametersReadBack checks this). The expected traces below are written with these
// names.
constexpr uint32_t Control = 0x280;
constexpr uint32_t Command = 0x284;
constexpr uint32_t WriteData = 0x288;
constexpr uint32_t Address = 0x28C;
constexpr uint32_t ReadData = 0x290;
constexpr uint32_t Semaphore = 0x3A0;
// The busy bit of the command register. recorder::busy makes polls of Command return it, and every
// idle wait polls until it reads clear or the budget runs out.
constexpr uint32_t Busy = 0x80000000;

class DiagMdio : public DiagTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openStandard());
        // The whole description is loaded before each test. Tests that need a gap call configure
        // again with one id left out.
        configure(DiagLibraryParameters);
        // Clears the recordings and register values, so the three sets below are the only state
        // the engine starts from.
        recorder::reset();
        recorder::set(Semaphore, 1);      // a read takes the free semaphore
        recorder::set(Control, 0x4000);   // bit 14 set: it must come back after the transaction
        // What a read cycle returns. The engine passes the whole register value on, so tests
        // expect exactly 0xBEEF.
        recorder::set(ReadData, 0xBEEF);
    }

    // Clears ids 4 to 21 first, so a left-out id reads 0, which the engine treats as not
    // configured, and does not keep the value from SetUp. With the default leaveOut of 0, which is
    // not among those ids, every entry is written.
    void configure(const DiagParameter (&parameters)[18], uint32_t leaveOut = 0)
    {
        for (uint32_t id = 4; id <= 21; ++id) {
            HW_SetDeviceParameters(0, id, 0);  // register 0: not configured
        }
        for (const DiagParameter& p : parameters) {
            if (p.id != leaveOut) {
                HW_SetDeviceParameters(0, p.id, p.value);
            }
        }
    }

    // The engine functions take this device record of adapter 0 directly, not an adapter number.
    DEVICE_INFO* record() { return adapters.devices[0]; }
};

// From taking the semaphore to the end of the address cycle of PHY 0, MMD 1, register 2.
const std::vector<BarAccess> Opening = {
    rd(Semaphore, 1),                                     // acquire (4)
    rd(Control, 0x4000), wr(Control, 0x0000),             // control bit 14 := 0, old value kept (18)
    rd(Control, 0x0000), wr(Control, 0x000C),             // bits 4:2 := 3 (20)
    rd(Control, 0x000C), wr(Control, 0x020C),             // bits 9:5 := 16 (21)
    rd(Command, 0),                                       // idle (11)
    rd(Control, 0x020C), wr(Control, 0x020D),             // enable (6)
    rd(Command, 0), wr(Command, 0x3000),                  // address cycle (9)
    rd(Address, 0), wr(Address, 2),                       // the register (14)
    rd(Command, 0x3000), wr(Command, 0x3000),             // PHY 0 (12)
    rd(Command, 0x3000), wr(Command, 0x3001),             // MMD 1 (13)
    rd(Command, 0x3001), wr(Command, 0xB001),             // start (10)
    rd(Command, 0xB001),                                  // idle (11)
};

// The common end of every successful transaction. Control reads back 0x020D as the opening left
// it. Writing 0x420D sets bit 14 again, because SetUp made it 0x4000 before the opening cleared
// it.
const std::vector<BarAccess> Closing = {
    rd(Control, 0x020D), wr(Control, 0x420D),  // bit 14 back to its old value (19)
    rd(Semaphore, 1), wr(Semaphore, 1),        // release (5)
};

// Concatenates the given vectors in order, so a test spells its trace as Opening, its own middle
// and Closing.
std::vector<BarAccess> joined(std::initializer_list<std::vector<BarAccess>> parts)
{
    std::vector<BarAccess> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(DiagMdio, ReadMakesExactlyTheAccessesOfTheAlgorithm)
{
    uint32_t value = 0;
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 0);
    EXPECT_EQ(value, 0xBEEFu);
    // The middle writes the read-cycle value over the started command and then repeats the PHY,
    // MMD and start steps. PHY 0 and MMD 1 are already in place, so each of those writes stores
    // the value just read. Opening has 21 accesses, this middle 10 and Closing 4, giving 35.
    const auto expected = joined({Opening,
                                  {
                                      rd(Command, 0xB001), wr(Command, 0x9001),  // read cycle (7)
                                      rd(Command, 0x9001), wr(Command, 0x9001),  // PHY
                                      rd(Command, 0x9001), wr(Command, 0x9001),  // MMD
                                      rd(Command, 0x9001), wr(Command, 0x9001),  // start
                                      rd(Command, 0x9001),                       // idle
                                      rd(ReadData, 0xBEEF),                      // read data (15), whole
                                  },
                                  Closing});
    EXPECT_EQ(recorder::accesses(), expected);
    EXPECT_EQ(expected.size(), 35u) << "31 accesses and four polls";
}

TEST_F(DiagMdio, WriteMakesExactlyTheAccessesOfTheAlgorithm)
{
    EXPECT_EQ(MdioWriteData(record(), 0, 1, 2, 0x1234), 0);
    // Opening (21) plus this middle (11) plus Closing (4) makes 36. The data register is read and
    // then written with 0x1234 between the MMD step and the start.
    const auto expected = joined({Opening,
                                  {
                                      rd(Command, 0xB001), wr(Command, 0xA001),  // write cycle (8)
                                      rd(Command, 0xA001), wr(Command, 0xA001),  // PHY
                                      rd(Command, 0xA001), wr(Command, 0xA001),  // MMD
                                      rd(WriteData, 0), wr(WriteData, 0x1234),   // the data (16)
                                      rd(Command, 0xA001), wr(Command, 0xA001),  // start
                                      rd(Command, 0xA001),                       // idle
                                  },
                                  Closing});
    EXPECT_EQ(recorder::accesses(), expected);
    EXPECT_EQ(expected.size(), 36u);
}

TEST_F(DiagMdio, PhyAndMmdLandInTheirFields)
{
    uint32_t value = 0;
    // PHY 31 and MMD 0x1E are near the top of their five-bit fields. Index 13 is the Address write
    // of the opening, and indices 15 and 17 are its PHY and MMD Command writes. 0x3000 | 31 << 5 =
    // 0x33E0, then | 0x1E = 0x33FE.
    EXPECT_EQ(MdioReadData(record(), 31, 0x1E, 0xC47C, &value), 0);
    const auto& a = recorder::accesses();
    EXPECT_EQ(a[13], wr(Address, 0xC47C));
    EXPECT_EQ(a[15], wr(Command, 0x33E0)) << "PHY 31 in bits 9:5";
    EXPECT_EQ(a[17], wr(Command, 0x33FE)) << "MMD 0x1E in bits 4:0";
}

TEST_F(DiagMdio, RefusedUntilTheDescriptionIsComplete)
{
    // The traces above tag ids 7, 8, 13, 15 and 16 as the read cycle, write cycle, MMD step, read
    // data and write data. Any one missing refuses both directions with result 1, before any
    // register access and without touching the output.
    for (const uint32_t missing : {7u, 8u, 13u, 15u, 16u}) {
        SCOPED_TRACE(missing);
        configure(DiagLibraryParameters, missing);
        recorder::clearAccesses();
        uint32_t value = 0x5555;
        EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 1);
        EXPECT_EQ(MdioWriteData(record(), 0, 1, 2, 3), 1);
        EXPECT_EQ(value, 0x5555u);
        EXPECT_TRUE(recorder::accesses().empty());
        // The exported read reports the same refusal as 0 plus its error text.
        EXPECT_EQ(HW_Read_Abstracted(0, 0, 1, 2), 0u);
        EXPECT_EQ(errorText(), "Unable to read data in HW_Read_Abstracted()");
    }
    // With the full table back the same read succeeds, so the refusals came from the gap alone.
    configure(DiagLibraryParameters);
    uint32_t value = 0;
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 0);
}

TEST_F(DiagMdio, FieldValuesMustFitTheirFields)
{
    struct Case {
        uint32_t phy;
        uint32_t mmd;
        int result;
    };
    // PHY and MMD fields take five bits, so 31 fits and 32 fails with result 5. 0x80000001 and
    // 0x10001 are refused too, not masked down to 1.
    const Case cases[] = {{31, 31, 0}, {32, 1, 5}, {0, 32, 5}, {0x80000001, 1, 5}, {0, 0x10001, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phy << "/" << c.mmd);
        recorder::clearAccesses();
        uint32_t value = 0;
        EXPECT_EQ(MdioReadData(record(), c.phy, c.mmd, 2, &value), c.result);
        EXPECT_EQ(MdioWriteData(record(), c.phy, c.mmd, 2, 0), c.result);
        EXPECT_EQ(recorder::accesses().empty(), c.result != 0) << "a refused value touches no register";
    }
    // Register and data keep their low 16 bits.
    recorder::clearAccesses();
    // Register and data are not refused but cut to 16 bits: 0x12345 reaches Address as 0x2345 and
    // 0xABCDE reaches WriteData as 0xBCDE. Index 28 is the WriteData write: Opening's 21 accesses
    // plus the write middle's first seven come before it.
    EXPECT_EQ(MdioWriteData(record(), 0, 1, 0x12345, 0xABCDE), 0);
    EXPECT_EQ(recorder::accesses()[13], wr(Address, 0x2345));
    EXPECT_EQ(recorder::accesses()[28], wr(WriteData, 0xBCDE));
}

TEST_F(DiagMdio, AcquireTimeOutDoesNothingElse)
{
    HW_SetDeviceParameters(0, 17, 0);  // every wait polls once
    recorder::set(Semaphore, 0);        // held elsewhere
    uint32_t value = 0;
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 4);
    // With the semaphore reading 0 and one poll allowed, the engine returns 4 after that single
    // read and writes nothing, not even a release.
    EXPECT_EQ(recorder::accesses(), std::vector<BarAccess>{rd(Semaphore, 0)});
}

TEST_F(DiagMdio, IdleTimeOutLeavesTheControlAndReleases)
{
    HW_SetDeviceParameters(0, 17, 0);
    // Command stays busy on every read, so the idle wait before enabling times out with result 2
    // and the output is left alone.
    recorder::busy(Command, Busy, recorder::Forever);
    uint32_t value = 0x7777;
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 2);
    EXPECT_EQ(value, 0x7777u);
    const std::vector<BarAccess> expected = {
        rd(Semaphore, 1),
        rd(Control, 0x4000), wr(Control, 0x0000),
        rd(Control, 0x0000), wr(Control, 0x000C),
        rd(Control, 0x000C), wr(Control, 0x020C),
        rd(Command, Busy),                  // one poll, then the time-out
        rd(Semaphore, 1), wr(Semaphore, 1), // the release only: the busy master's control stays
    };
    EXPECT_EQ(recorder::accesses(), expected);
    // Control keeps 0x020C: bit 14 is not restored and the enable write never happened.
    EXPECT_EQ(recorder::get(Control), 0x020Cu);
}

TEST_F(DiagMdio, TimeOutInEveryWaitLeavesTheControl)
{
    HW_SetDeviceParameters(0, 17, 0);
    struct Case {
        const char* wait;
        uint32_t idleReads;  // reads of the command register before it shows busy
        uint32_t control;    // the control register when the transaction gives up
    };
    // idleReads counts the Command reads that pass before busy shows. At 0 the first idle poll
    // fails, before enable, so Control stays 0x020C. At 5 the idle, address-cycle, PHY, MMD and
    // start reads pass and the idle after start fails, with Control at 0x020D. At 10 the write
    // middle's four Command reads pass as well, and its final idle fails.
    const Case cases[] = {{"before the address cycle", 0, 0x020C},
                          {"after the address cycle", 5, 0x020D},
                          {"after the write cycle", 10, 0x020D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        // Each case restores Control and Command and sets the busy pattern before clearing the
        // recording, so the trace covers only this call.
        recorder::set(Control, 0x4000);
        recorder::set(Command, 0);
        recorder::busy(Command, Busy, recorder::Forever, c.idleReads);
        recorder::clearAccesses();
        EXPECT_EQ(MdioWriteData(record(), 0, 1, 2, 3), 2);
        const auto& a = recorder::accesses();
        ASSERT_GE(a.size(), 3u);
        // The third-last access is the poll that gave up; only the release follows it.
        EXPECT_EQ(a.end()[-3].op, 'r');
        EXPECT_EQ(a.end()[-3].address, Command);
        EXPECT_NE(a.end()[-3].value & Busy, 0u) << "the poll that gave up";
        // Then only the release: the busy master's control is not written.
        EXPECT_EQ(a.end()[-2], rd(Semaphore, 1));
        EXPECT_EQ(a.end()[-1], wr(Semaphore, 1));
        EXPECT_EQ(recorder::get(Control), c.control) << "bit 14 stays cleared";
    }
}

TEST_F(DiagMdio, FailedDataReadLeavesTheControlAndReleases)
{
    // A BAR that ends at 0x400: the read-data register placed there cannot be read.
    HW_Close();
    revevo::Device d = revevo::standardDevice(0);
    d.bars[0].length = 0x400;
    ASSERT_TRUE(makeTree({d}));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    configure(DiagLibraryParameters);
    // Moving parameter 15 to 0x400 puts the read-data register exactly at the end of the shortened
    // BAR. Every access before the data read still succeeds.
    HW_SetDeviceParameters(0, 15, 0x00000400);
    // The rebuilt tree needs SetUp's recorder state again.
    recorder::reset();
    recorder::set(Semaphore, 1);
    recorder::set(Control, 0x4000);
    uint32_t value = 0x7777;
    // A failed register access yields -1, apart from the time-out and refusal results, and the
    // output keeps its old value.
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), -1);
    EXPECT_EQ(value, 0x7777u);
    const auto& a = recorder::accesses();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a.end()[-3], rd(Command, 0x9001)) << "the last idle poll";
    EXPECT_EQ(a.end()[-2], rd(Semaphore, 1));
    EXPECT_EQ(a.end()[-1], wr(Semaphore, 1));
    EXPECT_EQ(recorder::get(Control), 0x020Du) << "bit 14 stays cleared";
}

TEST_F(DiagMdio, WaitsGiveUpAfterTheirBudget)
{
    // 50 ms: long enough that a loaded machine still fits several polls into it
    HW_SetDeviceParameters(0, 17, 0x00320001);  // 50 x 1 x 1000 us
    recorder::busy(Command, Busy, recorder::Forever);
    const auto start = std::chrono::steady_clock::now();
    uint32_t value = 0;
    // Command never clears, so the idle wait spends its whole budget: at least 50 ms, and well
    // under a second.
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 2);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    size_t polls = 0;
    for (const BarAccess& a : recorder::accesses()) {
        polls += a == rd(Command, Busy) ? 1 : 0;
    }
    // Each counted access is a Command poll that saw busy. More than one shows the wait polls
    // repeatedly within its budget.
    EXPECT_GT(polls, 1u) << "polls without a pause until the budget is spent";
}

TEST_F(DiagMdio, BudgetIsComputedBeyondThirtyTwoBits)
{
    // 793 x 54161 x 1000 us is about twelve hours; cut to 32 bits it would be 40 us. The busy bit
    // clears long after 40 us.
    HW_SetDeviceParameters(0, 17, 793u << 16 | 54161u);
    recorder::busy(Command, Busy, 100000);
    uint32_t value = 0;
    // The read can succeed only if 793 × 54161 × 1000 = 42,949,673,000 us is kept whole. Taken
    // modulo 2^32 it becomes 42,949,673,000 − 10 × 4,294,967,296 = 40 us.
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 0);
    EXPECT_EQ(value, 0xBEEFu);
}

TEST_F(DiagMdio, MissingControlFieldsAreReported)
{
    struct Case {
        uint32_t missing;
        const char* printed;
        bool restored;
    };
    // Without 18 the engine stops before the transaction, so the output keeps 0x5555. Without 19
    // the read finishes with 0xBEEF and fails only at restoring bit 14. Both cases give result 3,
    // print their text without a newline and still release the semaphore.
    const Case cases[] = {{18, "Error: No MDIO en control", false}, {19, "Error: No MDIO dis control", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        configure(DiagLibraryParameters, c.missing);
        // Control is reset each case because the case before may have changed it.
        recorder::set(Control, 0x4000);
        recorder::clearAccesses();
        testing::internal::CaptureStdout();
        uint32_t value = 0x5555;
        EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(recorder::accesses().back(), wr(Semaphore, 1)) << "the release is still made";
        EXPECT_EQ(value, c.restored ? 0xBEEFu : 0x5555u);
    }
}

TEST_F(DiagMdio, TimeOutOfZeroPollsOnce)
{
    HW_SetDeviceParameters(0, 17, 0);
    uint32_t value = 0;
    // A zero budget still polls once. With Command never busy, the read succeeds with the same 35
    // accesses as the full trace.
    EXPECT_EQ(MdioReadData(record(), 0, 1, 2, &value), 0);
    EXPECT_EQ(recorder::accesses().size(), 35u);
}

TEST_F(DiagMdio, ParametersReadBack)
{
    struct Case {
        uint32_t id;
        uint32_t packed;
    };
    // For ids 14, 12, 4 and 21 the low half of the packed value is the Address, Command, Semaphore
    // and Control offset above. Ids 3 and 22, outside 4..21, read as all ones.
    const Case cases[] = {{14, 0x03E0028C}, {12, 0x03E50284}, {4, 0x042003A0}, {21, 0x43E50280},
                          {17, 1},          {3, 0xFFFFFFFF},  {22, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GetMdioParameter(record(), c.id), c.packed);
    }
    EXPECT_EQ(HW_GetDeviceParameters(0, 17), 1u);
}

TEST_F(DiagMdio, OneTableForEveryAdapter)
{
    // Adapter 1 exists only in a two-device tree; the table is shared all the same.
    HW_Close();
    ASSERT_TRUE(openStandard(2));
    configure(DiagLibraryParameters);
    // The value set through adapter 1 reads back through adapter 0's record, so the parameters are
    // held once and not per adapter.
    HW_SetDeviceParameters(1, 11, 0x003F0300);  // idle bit now in another register
    EXPECT_EQ(GetMdioParameter(record(), 11), 0x003F0300u);
}

TEST_F(DiagMdio, ExportsReportTheEngineResult)
{
    EXPECT_EQ(HW_Read_Abstracted(0, 0, 1, 2), 0xBEEFu);
    EXPECT_EQ(HW_Fail(), 0);
    HW_Write_Abstracted(0, 0, 1, 2, 5);
    EXPECT_EQ(HW_Fail(), 0);
    EXPECT_EQ(KV_API_MDIO_Read_Abstracted(0, 1, 2), 0xBEEFu);
    KV_API_MDIO_Write_Abstracted(0, 1, 2, 5);
    EXPECT_EQ(HW_Fail(), 0);

    HW_SetDeviceParameters(0, 17, 0);
    // A zero budget and a held semaphore make every engine call fail from here on. Each export
    // then shows its failure form: 0 from HW_Read_Abstracted, 0xFFFF from the KV_API read, and an
    // error text naming the export.
    recorder::set(Semaphore, 0);
    startTrace();
    EXPECT_EQ(HW_Read_Abstracted(0, 0, 1, 2), 0u);
    EXPECT_EQ(errorText(), "Unable to read data in HW_Read_Abstracted()");
    HW_Write_Abstracted(0, 0, 1, 2, 5);
    EXPECT_EQ(errorText(), "Unable to write data in HW_Write_Abstracted()");
    EXPECT_EQ(KV_API_MDIO_Read_Abstracted(0, 1, 2), 0xFFFFu);
    EXPECT_EQ(errorText(), "Unable to read data in KV_API_MDIO_Read_Abstracted()");
    KV_API_MDIO_Write_Abstracted(0, 1, 2, 5);
    EXPECT_EQ(errorText(), "Unable to write data in KV_API_MDIO_Write_Abstracted()");
    EXPECT_EQ(HW_Read(0, 0, 1, 2), 0u);
    const std::string text = trace();
    // Some trace lines carry more than the error text, such as the address. HW_Read leaves a
    // comma-separated row in the trace even while failing.
    for (const char* line : {"Unable to read data from 0 in HW_Read_Abstracted()",
                             "Unable to write data in HW_Write_Abstracted()",
                             "Unable to write data to 0 in KV_API_MDIO_Write_Abstracted()", "0,0,MR,01,0002,0000\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    // With the adapter closed, the KV_API forms fail before reaching the engine, with a text of
    // their own.
    HW_CloseAdapter(0);
    EXPECT_EQ(KV_API_MDIO_Read_Abstracted(0, 1, 2), 0xFFFFu);
    EXPECT_EQ(errorText(), "No devices opened KV_API_MDIO_Read_Abstracted()");
    KV_API_MDIO_Write_Abstracted(0, 1, 2, 5);
    EXPECT_EQ(errorText(), "No devices opened KV_API_MDIO_Write_Abstracted()");
}

}  // namespace
