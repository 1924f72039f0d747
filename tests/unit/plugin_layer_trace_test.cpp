// The access trace log: row formats, the header, switching the stream, and silence while off.
#include <functional>

#include "plugin_layer_support.h"

namespace {

// One row-format case: the name becomes the test's suffix through the INSTANTIATE_TEST_SUITE_P
// lambda, so each must be unique and usable in a test name; `write` makes exactly one trace call
// and `text` is the whole text it must leave after the header.
struct RowCase {
    const char* name;
    std::function<void()> write;
    const char* text;
};

// Lets gtest print a failing case by its name instead of dumping the bytes of the struct and its
// std::function.
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

// The expected texts show which kinds end with a line break: every MDIO row ends with "\n", while
// the 32-bit, 64-bit and MAC config-space rows end without one, and "AR" rows leave the trailing
// value column empty.
const RowCase rowCases[] = {
    {"MDIOWrite", [] { HW_Logging_MDIOWrite(2, 31, 0x1E, 0xC47C, 0xBEEF); }, "2,31,MW,1E,C47C,BEEF\n"},
    {"MDIOWriteNarrow", [] { HW_Logging_MDIOWrite(0, 0, 1, 8, 5); }, "0,0,MW,01,0008,0005\n"},
    {"MDIORead", [] { HW_Logging_MDIORead(2, 0, 1, 0x0008, 0x1234); }, "2,0,MR,01,0008,1234\n"},
    {"BlockMDIOWrite", [] { HW_Logging_BlockMDIOWrite(1, 7, 3, 0x20, 0xA); }, "1,7,AW,03,0020,000A\n"},
    {"BlockMDIORead", [] { HW_Logging_BlockMDIORead(0, 0, 7, 0xC47C); }, "0,0,AR,07,C47C,\n"},
    {"BlockMDIOFetch", [] { HW_Logging_BlockMDIOFetch(3, 4, 0x1E, 0xC47C, 99, 0x42); }, "3,4,AF,,,0042\n"},
    {"Write32", [] { HW_Logging_Write32(0, 0, 0x4000, 1); }, "0,0,MW,004000,00000001"},
    {"Write32WideAddress", [] { HW_Logging_Write32(1, 2, 0x12345678, 0xFFFFFFFF); }, "1,2,MW,12345678,FFFFFFFF"},
    {"Read32", [] { HW_Logging_Read32(4, 2147614725u, 0x16000, 0xCAFE); }, "4,2147614725,MR,016000,0000CAFE"},
    {"BlockWrite32", [] { HW_Logging_BlockWrite32(0, 1, 0x300, 0x10); }, "0,1,AW,000300,00000010"},
    {"BlockRead32", [] { HW_Logging_BlockRead32(0, 1, 0x4); }, "0,1,AR,,04,"},
    {"BlockRead32WideAddress", [] { HW_Logging_BlockRead32(0, 1, 0x4000); }, "0,1,AR,,4000,"},
    {"BlockFetch32", [] { HW_Logging_BlockFetch32(5, 6, 7, 8, 0xABCDEF01); }, "5,6,AF,,,ABCDEF01"},
    {"Write64", [] { HW_Logging_Write64(0, 0, 0x100, 0x0123456789ABCDEFull); }, "0,0,MW,000100,0123456789ABCDEF"},
    {"Read64", [] { HW_Logging_Read64(1, 1, 0x100, 0); }, "1,1,MR,000100,0000000000000000"},
    {"BlockWrite64", [] { HW_Logging_BlockWrite64(2, 3, 0xFF, 0xFFFFFFFFFFFFFFFFull); },
     "2,3,AW,0000FF,FFFFFFFFFFFFFFFF"},
    {"BlockRead64", [] { HW_Logging_BlockRead64(2, 3, 0x8); }, "2,3,AR,,08,"},
    {"BlockFetch64", [] { HW_Logging_BlockFetch64(2, 3, 1, 2, 0x1122334455667788ull); }, "2,3,AF,,,1122334455667788"},
    {"MacConfigSpaceWrite", [] { HW_Logging_MacConfigSpaceWrite(1, 0x10, 0xFFFF0000, 0xABCD); },
     "1,CW,00000010,FFFF0000,0000ABCD"},
    {"MacConfigSpaceRead", [] { HW_Logging_MacConfigSpaceRead(1, 0x8, 0x02000011); }, "1,CR,00000008,02000011"},
    {"BlockMacConfigSpaceWrite", [] { HW_Logging_BlockMacConfigSpaceWrite(0, 4, 1, 2); },
     "0,ACW,00000004,00000001,00000002"},
    {"BlockMacConfigSpaceRead", [] { HW_Logging_BlockMacConfigSpaceRead(0, 0x40); }, "0,ACR,00000040,"},
};

class LayerTraceRow : public LayerTest, public testing::WithParamInterface<RowCase> {};

TEST_P(LayerTraceRow, HasItsExactFormat)
{
    // traceOn writes the header first; rows() strips it, so the comparison covers only the row
    // this case writes.
    traceOn();
    GetParam().write();
    EXPECT_EQ(rows(), GetParam().text);
}

TEST_P(LayerTraceRow, WritesNothingWithoutAStream)
{
    // SetUp has already called HW_DisableLogging(0), so no stream is set; the call must print
    // nothing to either standard output or standard error, since neither is used as a fallback.
    const auto& write = GetParam().write;
    std::string errors;
    // stderr is captured inside the stdout capture, so both streams are watched over the same
    // single call.
    const std::string out = stdoutOf([&] { errors = stderrOf(write); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, LayerTraceRow, testing::ValuesIn(rowCases),
                         [](const testing::TestParamInfo<RowCase>& item) { return item.param.name; });

using LayerTraceLog = LayerTest;

TEST_F(LayerTraceLog, RowsWithoutLineEndRunOnIntoTheNext)
{
    // 0x77 is planted first so the read row tells it apart from the write: the read traces
    // 00000001, the value just written, not 00000077.
    fake().reg32At(0, 0, 0x4000) = 0x77;
    traceOn();
    HW_Write32(0, 0, 0x4000, 1);
    HW_Read32(0, 0, 0x4000);
    HW_Read(0, 0, 1, 8);
    // Traced as "0,0,MW,004000,00000001" + "0,0,MR,004000,00000001" + "0,0,MR,01,0008,0000\n": the
    // two 32-bit rows carry no line break, so each is followed directly by the next row's adapter
    // column.
    EXPECT_EQ(rows(), "0,0,MW,004000,000000010,0,MR,004000,000000010,0,MR,01,0008,0000\n");
}

TEST_F(LayerTraceLog, ExportsWriteTheirRows)
{
    // The clause-45 register (MMD 1, register 8) of PHY 0 on adapter 2 is seeded so the read both
    // returns 0x1234 and traces it as the row's value.
    fake().phyAt(2, 0).c45[{1, 8}] = 0x1234;
    traceOn();
    EXPECT_EQ(HW_Read(2, 0, 1, 0x0008), 0x1234u);
    HW_BlockRead(0, 7, 0xC47C);
    EXPECT_EQ(rows(), "2,0,MR,01,0008,1234\n0,0,AR,07,C47C,\n");
}

TEST_F(LayerTraceLog, EnableStdoutAndStderrWriteTheHeaderThere)
{
    // Standard output and standard error count as not handed over, so loggingToFile stays 0 for
    // both; enabling the second stream replaces the first.
    EXPECT_EQ(stdoutOf([] { HW_EnableLoggingStdout(); }), TraceHeader);
    EXPECT_EQ(HW_log, stdout);
    EXPECT_EQ(loggingToFile, 0);
    EXPECT_EQ(stderrOf([] { HW_EnableLoggingStderr(); }), TraceHeader);
    EXPECT_EQ(HW_log, stderr);
    EXPECT_EQ(loggingToFile, 0);
    // Turns stderr tracing off here so that nothing later in the test writes rows to it.
    HW_DisableLogging(0);
}

TEST_F(LayerTraceLog, EnableHandsOverTheHostStream)
{
    // A host stream is marked with loggingToFile set to 1, and enabling writes the header to it at
    // once.
    HW_EnableLogging(trace_.file());
    EXPECT_EQ(HW_log, trace_.file());
    EXPECT_EQ(loggingToFile, 1);
    EXPECT_EQ(trace_.text(), TraceHeader);
    HW_Logging_WriteColumnHeaders();
    EXPECT_EQ(trace_.text(), std::string(TraceHeader) + TraceHeader);
}

TEST_F(LayerTraceLog, EnableWhileSetSwitchesWithoutClosing)
{
    // A second stream lets the test check where rows go after a switch.
    TraceStream second;
    HW_EnableLogging(trace_.file());
    HW_EnableLogging(second.file());
    HW_Logging_MDIORead(0, 0, 1, 2, 3);
    EXPECT_FALSE(trace_.closed());
    EXPECT_EQ(trace_.text(), TraceHeader);
    // Each enable writes its own header, and the row after the switch goes only to the second
    // stream.
    EXPECT_EQ(second.text(), std::string(TraceHeader) + "0,0,MR,01,0002,0003\n");
    // The first stream is still the host's to use.
    std::fputs("still open", trace_.file());
    EXPECT_EQ(trace_.text(), std::string(TraceHeader) + "still open");
}

TEST_F(LayerTraceLog, DisableClosesOnlyAHandedOverStreamWhenAsked)
{
    HW_EnableLogging(trace_.file());
    // Argument 0 clears the stream and the flag but leaves the host's stream open.
    HW_DisableLogging(0);
    EXPECT_FALSE(trace_.closed());
    EXPECT_EQ(HW_log, nullptr);
    EXPECT_EQ(loggingToFile, 0);

    HW_EnableLogging(trace_.file());
    // Argument 1 closes the handed-over stream; TraceStream::close records that, so its destructor
    // then skips fclose.
    HW_DisableLogging(1);
    EXPECT_TRUE(trace_.closed());
    EXPECT_EQ(HW_log, nullptr);
    EXPECT_EQ(loggingToFile, 0);

    // Standard output is never closed.
    stdoutOf([] { HW_EnableLoggingStdout(); });
    // Even with argument 1, standard output stays open: the capture below still receives text
    // written to it.
    HW_DisableLogging(1);
    EXPECT_EQ(HW_log, nullptr);
    EXPECT_EQ(stdoutOf([] { std::fputs("alive", stdout); }), "alive");
}

TEST_F(LayerTraceLog, LaterEnableWritesANewHeader)
{
    traceOn();
    HW_DisableLogging(0);
    // While tracing is off, this row is dropped, so the stream ends up with exactly two headers
    // and nothing between them.
    HW_Logging_MDIORead(0, 0, 1, 2, 3);
    traceOn();
    EXPECT_EQ(trace_.text(), std::string(TraceHeader) + TraceHeader);
}

TEST_F(LayerTraceLog, NullStreamLeavesTracingOff)
{
    // A null stream still sets loggingToFile to 1 while HW_log stays null, and nothing is written
    // anywhere.
    HW_EnableLogging(nullptr);
    EXPECT_EQ(HW_log, nullptr);
    EXPECT_EQ(loggingToFile, 1);
    const std::string out = stdoutOf([] {
        HW_Logging_WriteColumnHeaders();
        HW_LogMsg("dropped");
    });
    EXPECT_EQ(out, "");
    // Disabling with argument 1 while HW_log is null still returns the flag to 0.
    HW_DisableLogging(1);
    EXPECT_EQ(loggingToFile, 0);
}

TEST_F(LayerTraceLog, LogWritesExactlyWhatItFormats)
{
    traceOn();
    // HW_Log writes just its formatted text, with no line break or other text added, whatever
    // leading arguments it is given.
    HW_Log(1, 0, "%s %d", "value", 5);
    HW_Log(4, 1, "|%04X|", 0xAB);
    EXPECT_EQ(rows(), "value 5|00AB|");
}

TEST_F(LayerTraceLog, LogMsgEndsTheLineAndFlushes)
{
    // Full buffering means text reaches delivered() only through a flush, so the header and
    // message showing up there prove HW_LogMsg flushes.
    std::setvbuf(trace_.file(), nullptr, _IOFBF, 4096);
    traceOn();
    HW_LogMsg("a message");
    EXPECT_EQ(trace_.delivered(), std::string(TraceHeader) + "a message\n");
}

TEST_F(LayerTraceLog, NoExportWritesTraceTextWhileOff)
{
    traceOn();
    HW_DisableLogging(0);
    // The snapshot is taken after disabling, so any later growth of the stream would come from one
    // of the calls below.
    const std::string before = trace_.text();
    const std::string out = stdoutOf([] {
        HW_Read(0, 0, 1, 0);
        HW_Write(0, 0, 0x1E, 0xC47C, 1);
        HW_Read(0, 0, 0x0B, 0x1234);
        KV_API_MDIO_Read(0, 0x0A, 5);
        HW_BlockRead(0, 1, 0);
        HW_BlockOperationExecute_C22(0);
        HW_Read32(0, 0, 0);
        HW_API_Write64(0, 0, 0);
        HW_Log(1, 0, "text");
        HW_LogMsg("text");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(trace_.text(), before);
}

}  // namespace
