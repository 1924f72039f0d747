// Block operation queues: the queueing entries and their rows, execution and the result array, the
// MMDs that are not queued, and the unsupported 64-bit queued forms.
#include <functional>

#include "plugin_layer_support.h"

namespace {

// Rows record the selector as a raw decimal: 0x80030007 is 2147680263. The back-end call still
// goes to adapter 3, PHY 7.
constexpr uint32_t Sel = 0x80030007;  // adapter 3, PHY 7; 2147680263 in the phy column

// ---- Each queueing entry: the back-end call it makes and the row it writes ----

struct QueueCase {
    // Also used as the test name and, through PrintTo, as the printed parameter.
    const char* name;
    // Queues one operation through a single entry.
    std::function<void()> queue;
    // Only the text before "(" is used to pick the method that the failure variant makes throw.
    const char* call;  // "" when nothing reaches the back end
    // Read rows leave the value field empty. 32-bit rows leave the MMD empty, give the register of
    // a write six hex digits, and end without a newline.
    const char* row;   // "" when no row is written
};

void PrintTo(const QueueCase& c, std::ostream* os)
{
    *os << c.name;
}

// Default adapter 2, default PHY 9 (set by the test).
const QueueCase queueCases[] = {
    {"HwBlockRead", [] { HW_BlockRead(5, 1, 0x10); }, "blockReadAdapter(2,5,01,0010)", "2,5,AR,01,0010,\n"},
    {"HwBlockReadAdapter", [] { HW_BlockReadAdapter(4, 5, 1, 0x10); }, "blockReadAdapter(4,5,01,0010)",
     "4,5,AR,01,0010,\n"},
    {"KvBlockReadDefaultForm", [] { KV_API_MDIO_BlockRead(5, 0x1E, 0xC47C); }, "blockRead(5,1E,C47C)",
     "2,5,AR,1E,C47C,\n"},
    {"KvBlockReadAdapterForm", [] { KV_API_MDIO_BlockRead(Sel, 1, 0x10); }, "blockReadAdapter(3,7,01,0010)",
     "2,2147680263,AR,01,0010,\n"},
    {"HwBlockWrite", [] { HW_BlockWrite(5, 1, 0x10, 0xAB); }, "blockWriteAdapter(2,5,01,0010,00AB)",
     "2,5,AW,01,0010,00AB\n"},
    {"HwBlockWriteAdapter", [] { HW_BlockWriteAdapter(4, 5, 1, 0x10, 0xAB); }, "blockWriteAdapter(4,5,01,0010,00AB)",
     "4,5,AW,01,0010,00AB\n"},
    {"KvBlockWriteAdapterForm", [] { KV_API_MDIO_BlockWrite(Sel, 1, 0x10, 0xAB); },
     "blockWriteAdapter(3,7,01,0010,00AB)", "2,2147680263,AW,01,0010,00AB\n"},
    {"KvBlockWriteQueuesTgeLikeAnyMmd", [] { KV_API_MDIO_BlockWrite(5, 0x0B, 0x10, 0xAB); },
     "blockWrite(5,0B,0010,00AB)", "2,5,AW,0B,0010,00AB\n"},
    {"HwBlockReadQueuesSerdesLikeAnyMmd", [] { HW_BlockRead(5, 0x1B, 0x10); }, "blockReadAdapter(2,5,1B,0010)",
     "2,5,AR,1B,0010,\n"},
    {"HwBlockReadDefaultPhy", [] { HW_BlockRead_Default_PHY_ID(1, 0x10); }, "blockReadAdapter(2,9,01,0010)",
     "2,9,AR,01,0010,\n"},
    {"KvBlockReadDefaultPhy", [] { KV_API_MDIO_BlockRead_Default_PHY_ID(1, 0x10); }, "blockRead(9,01,0010)",
     "2,9,AR,01,0010,\n"},
    {"HwBlockWriteDefaultPhy", [] { HW_BlockWrite_Default_PHY_ID(1, 0x10, 1); }, "blockWriteAdapter(2,9,01,0010,0001)",
     "2,9,AW,01,0010,0001\n"},
    {"KvBlockWriteDefaultPhy", [] { KV_API_MDIO_BlockWrite_Default_PHY_ID(1, 0x10, 1); }, "blockWrite(9,01,0010,0001)",
     "2,9,AW,01,0010,0001\n"},
    {"HwBlockRead32", [] { HW_BlockRead32(5, 0x4000); }, "blockRead32Adapter(2,5,4000)", "2,5,AR,,4000,"},
    {"HwBlockRead32Adapter", [] { HW_BlockRead32Adapter(4, 5, 0x10); }, "blockRead32Adapter(4,5,10)", "4,5,AR,,10,"},
    {"KvBlockRead32", [] { KV_API_BlockRead32(5, 0x10); }, "blockRead32Adapter(2,5,10)", "2,5,AR,,10,"},
    {"HwBlockWrite32", [] { HW_BlockWrite32(5, 0x10, 0xCAFE); }, "blockWrite32Adapter(2,5,10,0000CAFE)",
     "2,5,AW,000010,0000CAFE"},
    {"HwBlockWrite32Adapter", [] { HW_BlockWrite32Adapter(4, 5, 0x10, 1); }, "blockWrite32Adapter(4,5,10,00000001)",
     "4,5,AW,000010,00000001"},
    {"KvBlockWrite32", [] { KV_API_BlockWrite32(5, 0x10, 1); }, "blockWrite32Adapter(2,5,10,00000001)",
     "2,5,AW,000010,00000001"},
};

// With default adapter 2 and default PHY 9, the entries that take no adapter or no PHY have known
// values to show in their calls and rows.
class LayerQueueing : public LayerTest, public testing::WithParamInterface<QueueCase> {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        HW_SetDefaultAdapter(2);
        HW_SetDefault_PHY_ID(9);
        // Clears the setDefaultAdapter(2) call that the line above logged, so each case sees only
        // its own back-end call.
        fake().calls.clear();
    }
};

TEST_P(LayerQueueing, PassesTheOperationOnAndWritesItsRow)
{
    const QueueCase& c = GetParam();
    traceOn();
    // Queueing must be silent, and exactly one back-end call must be made. For the KV adapter form
    // the call goes to adapter 3 and PHY 7, while the row shows default adapter 2 and the raw
    // selector.
    EXPECT_EQ(stderrOf(c.queue), "");
    EXPECT_EQ(fake().calls, std::vector<std::string>{c.call});
    EXPECT_EQ(rows(), c.row);
    EXPECT_EQ(HW_Fail(), 0) << error();
}

// The row is written even when the back-end queueing call throws. For example,
// "blockReadAdapter(2,5,01,0010)" makes blockReadAdapter throw "not open". The loop checks that no
// queue used by any case holds an operation.
TEST_P(LayerQueueing, FailureQueuesNothingButStillWritesTheRow)
{
    const QueueCase& c = GetParam();
    const std::string call = c.call;
    fake().failOn(call.substr(0, call.find('(')), 1, FakeFault::Standard, "not open");
    traceOn();
    EXPECT_EQ(stderrOf(c.queue), "Error: not open\n");
    EXPECT_EQ(rows(), c.row);
    EXPECT_EQ(HW_Fail(), 1);
    for (uint32_t adapter : {2u, 3u, 4u}) {
        for (uint32_t phy : {5u, 7u, 9u}) {
            EXPECT_EQ(fake().queued(adapter, phy), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, LayerQueueing, testing::ValuesIn(queueCases),
                         [](const testing::TestParamInfo<QueueCase>& item) { return item.param.name; });

// ---- MMDs that are never queued ----

TEST_F(LayerTest, PhyMemoryAndPagedMmdsAreNotQueued)
{
    // All six block read and write entries, including the adapter form and the KV form.
    const std::function<void(uint32_t mmd)> entries[] = {
        [](uint32_t mmd) { HW_BlockRead(0, mmd, 1); },
        [](uint32_t mmd) { HW_BlockReadAdapter(1, 0, mmd, 1); },
        [](uint32_t mmd) { KV_API_MDIO_BlockRead(0, mmd, 1); },
        [](uint32_t mmd) { HW_BlockWrite(0, mmd, 1, 2); },
        [](uint32_t mmd) { HW_BlockWriteAdapter(1, 0, mmd, 1, 2); },
        [](uint32_t mmd) { KV_API_MDIO_BlockWrite(0, mmd, 1, 2); },
    };
    traceOn();
    for (const auto& entry : entries) {
        // MMDs 0x0A and 0x1C are neither queued nor traced, unlike 0x0B and 0x1B, which the table
        // above does queue.
        entry(0x0A);
        entry(0x1C);
    }
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_EQ(rows(), "");
}

// ---- Execution ----

TEST_F(LayerTest, ExecuteRunsTheQueueInOrderAndReturnsTheValuesRead)
{
    // Four operations are queued: read 0x10, write 0xBEEF to 0x10, read 0x10, read 0x11. Only the
    // three reads fill the result array, in queue order. That gives 0x1111 from before the write,
    // then 0xBEEF, then 0x2222.
    FakePhy& phy = fake().phyAt(0, 5);
    phy.c45[{1, 0x10}] = 0x1111;
    phy.c45[{1, 0x11}] = 0x2222;
    HW_BlockRead(5, 1, 0x10);
    HW_BlockWrite(5, 1, 0x10, 0xBEEF);
    HW_BlockRead(5, 1, 0x10);
    HW_BlockRead(5, 1, 0x11);
    EXPECT_EQ((phy.c45[{1, 0x10}]), 0x1111) << "nothing runs before the execute";
    const uint32_t* values = HW_BlockOperationExecute(5);
    ASSERT_NE(values, nullptr);
    // The queue size is the number of values read by the last execute, which is 3 here, not the 4
    // operations that were queued.
    EXPECT_EQ(HW_BlockReadQueueSize(), 3);
    EXPECT_EQ(values[0], 0x1111u);
    EXPECT_EQ(values[1], 0xBEEFu);
    EXPECT_EQ(values[2], 0x2222u);
    EXPECT_EQ(fake().queued(0, 5), 0u);
}

// The queue for adapter 1, PHY 5 holds an MMD read, a 32-bit read and a 32-bit write. Executing it
// leaves the single reads queued for (1,6) and (2,5) untouched.
TEST_F(LayerTest, QueuesArePerAdapterAndPhy)
{
    fake().phyAt(1, 5).c45[{1, 0}] = 0x15;
    fake().phyAt(1, 6).c45[{1, 0}] = 0x16;
    fake().phyAt(2, 5).c45[{1, 0}] = 0x25;
    fake().reg32At(1, 5, 0x40) = 0xAABBCCDD;
    HW_BlockReadAdapter(1, 5, 1, 0);
    HW_BlockReadAdapter(1, 6, 1, 0);
    HW_BlockReadAdapter(2, 5, 1, 0);
    HW_BlockRead32Adapter(1, 5, 0x40);
    HW_BlockWrite32Adapter(1, 5, 0x44, 7);

    // Two reads, so the size is 2. The 32-bit write to 0x44 is made during this execute.
    const uint32_t* first = HW_BlockOperationExecuteAdapter(1, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HW_BlockReadQueueSize(), 2);
    EXPECT_EQ(fake().queued(1, 6), 1u);
    EXPECT_EQ(fake().queued(2, 5), 1u);
    EXPECT_EQ(fake().reg32At(1, 5, 0x44), 7u);

    const uint32_t* other = HW_BlockOperationExecuteAdapter(1, 6);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(HW_BlockReadQueueSize(), 1);
    EXPECT_EQ(other[0], 0x16u);
    // The first array lives until the next execute of its own adapter and PHY.
    EXPECT_EQ(first[0], 0x15u);
    EXPECT_EQ(first[1], 0xAABBCCDDu);

    const uint32_t* third = HW_BlockOperationExecuteAdapter(2, 5);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third[0], 0x25u);
    EXPECT_EQ(first[0], 0x15u);
}

// After an execute empties a queue, executing it again returns null with size 0. A queue that
// holds only writes also returns null, but its write is still made.
TEST_F(LayerTest, ExecuteOfAQueueWithoutReadsIsNull)
{
    HW_BlockReadAdapter(1, 5, 1, 0);
    ASSERT_NE(HW_BlockOperationExecuteAdapter(1, 5), nullptr);
    EXPECT_EQ(HW_BlockReadQueueSize(), 1);
    EXPECT_EQ(HW_BlockOperationExecuteAdapter(1, 5), nullptr);
    EXPECT_EQ(HW_BlockReadQueueSize(), 0);
    HW_BlockWriteAdapter(1, 5, 1, 0, 3);
    EXPECT_EQ(HW_BlockOperationExecuteAdapter(1, 5), nullptr);
    EXPECT_EQ((fake().phyAt(1, 5).c45[{1, 0}]), 3);
    EXPECT_EQ(HW_Fail(), 0);
}

// A closed adapter makes the execute fail loudly, with the index in the text, and return null.
TEST_F(LayerTest, ExecuteOfAnAdapterThatIsNotOpenFails)
{
    HW_CloseAdapter(6);
    const std::string errors = stderrOf([] { EXPECT_EQ(HW_BlockOperationExecuteAdapter(6, 0), nullptr); });
    EXPECT_EQ(errors, "Error: Device not found/in use: <index 6>\n");
    EXPECT_EQ(HW_Fail(), 1);
}

// The clause-22 execute writes one AF fetch row per value read, after the queued AR rows, with the
// value in the last field. The plain execute of the same reads writes none.
TEST_F(LayerTest, Clause22ExecuteWritesAFetchRowPerValue)
{
    fake().phyAt(0, 4).c45[{1, 1}] = 0xA1;
    fake().phyAt(0, 4).c45[{1, 2}] = 0xA2;
    traceOn();
    HW_BlockRead(4, 1, 1);
    HW_BlockRead(4, 1, 2);
    const uint32_t* values = HW_BlockOperationExecute_C22(4);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(rows(), "0,4,AR,01,0001,\n0,4,AR,01,0002,\n0,4,AF,,,00A1\n0,4,AF,,,00A2\n");

    HW_BlockRead(4, 1, 1);
    HW_BlockRead(4, 1, 2);
    const std::string before = rows();
    ASSERT_NE(HW_BlockOperationExecute(4), nullptr);
    EXPECT_EQ(rows(), before) << "the plain execute writes no fetch rows";
}

TEST_F(LayerTest, AdapterFormOfTheClause22ExecuteWritesItsRowsToo)
{
    fake().phyAt(3, 4).c45[{1, 1}] = 0xB1;
    traceOn();
    HW_BlockReadAdapter(3, 4, 1, 1);
    ASSERT_NE(HW_BlockOperationExecuteAdapter_C22(3, 4), nullptr);
    EXPECT_EQ(rows(), "3,4,AR,01,0001,\n3,4,AF,,,00B1\n");
}

// KV_API_MDIO_BlockOperationExecute picks the clause-22 execute by the default adapter's flag, and the
// adapter form (bit 31) calls the interface object directly, without fetch rows.
struct KvExecuteCase {
    // Case name, used as the test name.
    const char* name;
    // Value stored in clause22Enable for adapter 2 before the execute.
    bool clause22;
    // 4 is the default form. 0x80020004 is the adapter form for adapter 2, PHY 4.
    uint32_t selector;
    const char* call;
    // Fetch rows appear only for the clause-22 default form.
    const char* fetchRows;
};

void PrintTo(const KvExecuteCase& c, std::ostream* os)
{
    *os << c.name;
}

// The execute call is the same whether adapter 2 is the default or is named in the selector. Only
// fetchRows tells the routes apart.
const KvExecuteCase kvExecuteCases[] = {
    {"Clause45DefaultForm", false, 4, "blockOperationExecuteAdapter(2,4)", ""},
    {"Clause45AdapterForm", false, 0x80020004, "blockOperationExecuteAdapter(2,4)", ""},
    {"Clause22DefaultForm", true, 4, "blockOperationExecuteAdapter_c22(2,4)", "2,4,AF,,,00C1\n"},
    {"Clause22AdapterForm", true, 0x80020004, "blockOperationExecuteAdapter_c22(2,4)", ""},
};

class LayerKvExecute : public LayerTest, public testing::WithParamInterface<KvExecuteCase> {};

// One read of 0xC1 is queued at adapter 2, PHY 4, so every path must return it first. Calls are
// cleared afterwards so the execute is the first call logged.
TEST_P(LayerKvExecute, TakesItsPath)
{
    const KvExecuteCase& c = GetParam();
    HW_SetDefaultAdapter(2);
    clause22Enable[2] = c.clause22 ? 1 : 0;
    fake().phyAt(2, 4).c45[{1, 1}] = 0xC1;
    HW_BlockReadAdapter(2, 4, 1, 1);
    fake().calls.clear();
    traceOn();
    const uint32_t* values = KV_API_MDIO_BlockOperationExecute(c.selector);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 0xC1u);
    ASSERT_FALSE(fake().calls.empty());
    EXPECT_EQ(fake().calls.front(), c.call);
    EXPECT_EQ(rows(), c.fetchRows);
}

INSTANTIATE_TEST_SUITE_P(Paths, LayerKvExecute, testing::ValuesIn(kvExecuteCases),
                         [](const testing::TestParamInfo<KvExecuteCase>& item) { return item.param.name; });

// ---- Queued writes to MMD 0x0B and 0x1B by adapter and PHY are made at once ----

TEST_F(LayerTest, BlockWriteToTgeRunsTheQueueThenWritesThroughTheMailbox)
{
    // Two reads are queued first. The MMD 0x0B write executes them, then goes through MMD 0x1E:
    // C47F=0, C47C=register 0x22, C47D=value 0x3344, C47E=0x020B, and reads C47F back. Only MW and
    // MR rows are written.
    HW_BlockRead(5, 1, 1);
    HW_BlockRead(5, 1, 2);
    fake().calls.clear();
    traceOn();
    HW_BlockWrite(5, 0x0B, 0x22, 0x3344);
    const std::vector<std::string> expected{
        "blockOperationExecuteAdapter(0,5)",    "writeAdapter(0,5,1E,C47F,0000)", "writeAdapter(0,5,1E,C47C,0022)",
        "writeAdapter(0,5,1E,C47D,3344)",       "writeAdapter(0,5,1E,C47E,020B)", "readAdapter(0,5,1E,C47F)"};
    EXPECT_EQ(fake().calls, expected);
    EXPECT_EQ(fake().queued(0, 5), 0u);
    EXPECT_EQ(rows(), "0,5,MW,1E,C47F,0000\n0,5,MW,1E,C47C,0022\n0,5,MW,1E,C47D,3344\n0,5,MW,1E,C47E,020B\n"
                      "0,5,MR,1E,C47F,0001\n");
}

// After delegate(3, {}), an MMD 0x1B write on adapter 3 first executes that PHY's queue. It then
// writes A110=1, A104=register 0x42 and A105=value 0x77, and reads A111, which leaves 0x77 at
// serdes 0x42.
TEST_F(LayerTest, BlockWriteAdapterToSerdesRunsTheQueueThenUsesTheBridge)
{
    delegate(3, {});
    HW_BlockReadAdapter(3, 5, 1, 1);
    fake().calls.clear();
    HW_BlockWriteAdapter(3, 5, 0x1B, 0x42, 0x77);
    const std::vector<std::string> expected{
        "blockOperationExecuteAdapter(3,5)", "writeAdapter(3,5,1E,A110,0001)", "writeAdapter(3,5,1E,A104,0042)",
        "writeAdapter(3,5,1E,A105,0077)",    "readAdapter(3,5,1E,A111)"};
    EXPECT_EQ(fake().calls, expected);
    EXPECT_EQ(fake().phyAt(3, 5).serdes[0x42], 0x77);
}

// After delegate(0, {}), the MMD 0x0B write still executes the queue first. It then writes the
// value to 1D:C204 and 0x8003 to 1D:C203, which leaves 0xAA in smi[3].
TEST_F(LayerTest, BlockWriteToTgeWithoutDelegationUsesTheIndirectPath)
{
    delegate(0, {});
    HW_BlockWrite(5, 0x0B, 0x0003, 0xAA);
    const std::vector<std::string> expected{"blockOperationExecuteAdapter(0,5)", "writeAdapter(0,5,1D,C204,00AA)",
                                            "writeAdapter(0,5,1D,C203,8003)"};
    EXPECT_EQ(fake().calls, expected);
    EXPECT_EQ(fake().phyAt(0, 5).smi[3], 0xAA);
}

// ---- 64-bit queued forms and the capability queries ----

struct Queue64Case {
    const char* name;
    std::function<void()> call;
    // The text recorded in HW_Error. It already starts with "Error: ", and standard error shows it
    // with one more "Error: " in front.
    const char* text;
    // The row is written even though the operation is refused. Write values use sixteen hex
    // digits, and registers use at least two digits ("08", "100").
    const char* row;
};

void PrintTo(const Queue64Case& c, std::ostream* os)
{
    *os << c.name;
}

const Queue64Case queue64Cases[] = {
    {"HwBlockRead64Adapter", [] { HW_BlockRead64Adapter(0, 0, 0x100); }, "Error: HW_BlockRead64Adapter() is not supported.",
     "0,0,AR,,100,"},
    {"HwBlockRead64", [] { HW_BlockRead64(3, 0x8); }, "Error: HW_BlockRead64Adapter() is not supported.", "2,3,AR,,08,"},
    {"KvBlockRead64", [] { KV_API_BlockRead64(Sel, 0x8); }, "Error: HW_BlockRead64Adapter() is not supported.",
     "2,2147680263,AR,,08,"},
    {"HwBlockWrite64Adapter", [] { HW_BlockWrite64Adapter(1, 2, 0x8, 0x1122334455667788ull); },
     "Error: HW_BlockWrite64Adapter() is not supported.", "1,2,AW,000008,1122334455667788"},
    {"HwBlockWrite64", [] { HW_BlockWrite64(3, 0x8, 1); }, "Error: HW_BlockWrite64Adapter() is not supported.",
     "2,3,AW,000008,0000000000000001"},
    {"KvBlockWrite64", [] { KV_API_BlockWrite64(3, 0x8, 1); }, "Error: HW_BlockWrite64Adapter() is not supported.",
     "2,3,AW,000008,0000000000000001"},
};

class LayerQueue64 : public LayerTest, public testing::WithParamInterface<Queue64Case> {};

// The 64-bit forms never reach the interface object. Each one sets the flag, records the text
// naming the Adapter form, and writes its row.
TEST_P(LayerQueue64, IsNotSupportedButWritesItsRow)
{
    const Queue64Case& c = GetParam();
    HW_SetDefaultAdapter(2);
    fake().calls.clear();
    traceOn();
    EXPECT_EQ(stderrOf(c.call), std::string("Error: ") + c.text + "\n");
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(error(), c.text);
    EXPECT_EQ(rows(), c.row);
    EXPECT_TRUE(fake().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Entries, LayerQueue64, testing::ValuesIn(queue64Cases),
                         [](const testing::TestParamInfo<Queue64Case>& item) { return item.param.name; });

// Both capabilities are constants: 65535 operations and support 1. Neither query calls the
// interface object.
TEST_F(LayerTest, CapabilitiesAreFixed)
{
    EXPECT_EQ(KV_API_MDIO_MaxBlockOperations(), 65535);
    EXPECT_EQ(KV_API_MDIO_SupportsBlockOperations(), 1);
    EXPECT_TRUE(fake().calls.empty());
}

}  // namespace
