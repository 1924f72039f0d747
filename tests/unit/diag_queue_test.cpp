// Block queues and their executor: what each queueing entry appends, the order and values of a run,
// the kinds a mask selects, capacity and queue-index limits, 64-bit pairs that stay whole, queued
// configuration-space accesses, and a failed run that leaves the queue as it was.
#include "block_queues.h"
#include "diag_bar_recorder.h"
#include "diag_support.h"

// Found by the comparisons of vectors of entries, so beside the entry's own (global) namespace.
bool operator==(const BlockOpEntry& a, const BlockOpEntry& b)
{
    // Compares all four fields, so EXPECT_EQ on vectors checks queue contents entry by entry.
    return a.address == b.address && a.value == b.value && a.mask == b.mask && a.kind == b.kind;
}

// Prints an entry in hex, so a failed comparison shows addresses, masks and kinds as the tests
// write them.
std::ostream& operator<<(std::ostream& os, const BlockOpEntry& e)
{
    return os << std::hex << "{" << e.address << "," << e.value << "," << e.mask << "," << e.kind << "}";
}

namespace {


// One past the last byte of the standard BAR. An access there fails, which the failed-run test
// uses to stop a run.
constexpr uint32_t BarLength = revevo::StandardBar0Length;

class DiagQueue : public DiagTest {
protected:
    void SetUp() override
    {
        // Two devices are built so adapter 1 exists, but only adapter 0 is opened here.
        // QueueingFailsForAnAdapterNotOpen depends on that.
        ASSERT_TRUE(openStandard(2));
        for (const DiagParameter& p : DiagLibraryParameters) {
            HW_SetDeviceParameters(0, p.id, p.value);
        }
        recorder::reset();
        // The semaphore is free and the MDIO read-data register holds 0xBEEF, so every queued MDIO
        // read that runs returns 0xBEEF.
        recorder::set(0x3A0, 1);
        recorder::set(0x290, 0xBEEF);
    }

    static std::vector<BlockOpEntry> queue(uint32_t adapter, uint32_t index)
    {
        // Copies exactly the counted entries of one queue, so a test can compare the queue before
        // and after a call.
        const BlockOpEntry* q = queueEntries(adapter, index);
        return std::vector<BlockOpEntry>(q, q + blockQueues.counts[adapter][index]);
    }

    static std::vector<uint32_t> results(const uint32_t* values)
    {
        // A failed or refused run returns null, which becomes an empty vector. Otherwise the
        // length is the result count the library reports.
        if (values == nullptr) {
            return {};
        }
        return std::vector<uint32_t>(values, values + HW_BlockReadQueueSize());
    }

    // The register accesses of a run, without those of the MDIO engine.
    static std::vector<BarAccess> registerAccesses()
    {
        std::vector<BarAccess> found;
        for (const BarAccess& a : recorder::accesses()) {
            // The MDIO engine's registers lie between 0x280 and 0x3A0, while the queued register
            // accesses here are at 0x4000 and above.
            if (a.address >= 0x1000) {
                found.push_back(a);
            }
        }
        return found;
    }
};

TEST_F(DiagQueue, EachEntryPointQueuesItsEntries)
{
    struct Case {
        const char* name;
        void (*queue)();
        uint32_t adapter;
        uint32_t index;
        std::vector<BlockOpEntry> entries;
    };
    // Each entry is {address, value, mask, kind}. An MDIO entry carries MMD << 16 | register, e.g.
    // MMD 7 and 0xC47C give 0x7C47C, with a 16-bit mask. Kinds end in 2 for reads and 1 for
    // writes. A 64-bit write queues its low half 0x55667788 first and its high half second.
    const Case cases[] = {
        {"MdioRead", [] { HW_BlockReadAdapter_Abstracted(1, 3, 7, 0xC47C); }, 1, 3, {{0x7C47C, 0, 0xFFFF, 0x12}}},
        {"MdioWrite", [] { HW_BlockWriteAdapter_Abstracted(1, 3, 1, 2, 5); }, 1, 3, {{0x10002, 5, 0xFFFF, 0x11}}},
        {"MdioReadDefault", [] { KV_API_MDIO_BlockRead_Abstracted(4, 1, 8); }, 0, 4, {{0x10008, 0, 0xFFFF, 0x12}}},
        {"Read32", [] { HW_BlockRead32Adapter_Abstracted(1, 2, 0x4000); }, 1, 2, {{0x4000, 0, 0xFFFFFFFF, 0x22}}},
        {"Write32", [] { HW_BlockWrite32_Abstracted(2, 0x4000, 9); }, 0, 2, {{0x4000, 9, 0xFFFFFFFF, 0x21}}},
        {"Read64", [] { KV_API_BlockRead64_Abstracted(5, 0x100); }, 0, 5,
         {{0x100, 0, 0xFFFFFFFF, 0x42}, {0x100, 0, 0xFFFFFFFF, 0x82}}},
        {"Write64", [] { HW_BlockWrite64Adapter_Abstracted(1, 5, 0x100, 0x1122334455667788ull); }, 1, 5,
         {{0x100, 0x55667788, 0xFFFFFFFF, 0x41}, {0x100, 0x11223344, 0xFFFFFFFF, 0x81}}},
        {"ConfigRead", [] { HW_BlockConfigSpaceRead(8); }, 0, 0, {{8, 0, 0xFFFFFFFF, 0x102}}},
        {"ConfigWrite", [] { HW_BlockConfigSpaceWriteAdapter(1, 0x10, 0xFF00, 0x1234); }, 1, 0,
         {{0x10, 0x1234, 0xFF00, 0x101}}},
    };
    // Adapter 1 serves the cases that name an adapter; default adapter 0 receives the others.
    ASSERT_EQ(HW_OpenAdapter(1), 1);
    ASSERT_EQ(HW_SetDefaultAdapter(0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the new tail is checked, because earlier cases queue into the same queue (both MDIO
        // cases use adapter 1, queue 3).
        const auto before = queue(c.adapter, c.index);
        c.queue();
        EXPECT_EQ(HW_Fail(), 0) << HW_Error();
        auto after = queue(c.adapter, c.index);
        ASSERT_EQ(after.size(), before.size() + c.entries.size());
        EXPECT_EQ(std::vector<BlockOpEntry>(after.begin() + static_cast<long>(before.size()), after.end()), c.entries);
    }
}

TEST_F(DiagQueue, MaskPicksTheKindsAndTheOthersStayInOrder)
{
    recorder::set(0x4000, 0xCAFE);
    // HW_BlockOperationExecuteAdapter runs only the MDIO entries: the read yields 0xBEEF, the
    // write yields no result, and the 32-bit read stays queued until mask 0x20 runs it.
    HW_BlockReadAdapter_Abstracted(0, 0, 1, 2);
    HW_BlockRead32Adapter_Abstracted(0, 0, 0x4000);
    HW_BlockWriteAdapter_Abstracted(0, 0, 1, 3, 0x55);
    EXPECT_EQ(results(HW_BlockOperationExecuteAdapter(0, 0)), std::vector<uint32_t>{0xBEEF});
    EXPECT_EQ(queue(0, 0), (std::vector<BlockOpEntry>{{0x4000, 0, 0xFFFFFFFF, 0x22}}));
    EXPECT_EQ(results(HW_BlockOperationExecuteAdapterEx(0, 0, 0x20)), std::vector<uint32_t>{0xCAFE});
    EXPECT_TRUE(queue(0, 0).empty());

    // An empty queue runs to an empty result.
    const uint32_t* values = HW_BlockOperationExecuteAdapter(0, 0);
    EXPECT_NE(values, nullptr);
    // An empty run still returns the results pointer, with a count of 0.
    EXPECT_EQ(HW_BlockReadQueueSize(), 0);
}

TEST_F(DiagQueue, RunIsInQueueOrderWithItsValuesAndFetchRows)
{
    recorder::set(0x4000, 1);
    recorder::set(0x4004, 2);
    HW_BlockRead32(0, 0x4000);
    HW_BlockWrite32(0, 0x4004, 7);
    HW_BlockRead32(0, 0x4004);
    HW_BlockRead32(0, 0x4000);
    startTrace();
    // Only reads produce results, so four entries give three values. The middle one sees the 7
    // just written.
    EXPECT_EQ(results(HW_BlockOperationExecute(0)), (std::vector<uint32_t>{1, 7, 1}));
    EXPECT_EQ(registerAccesses(), (std::vector<BarAccess>{rd(0x4000, 1), wr(0x4004, 7), rd(0x4004, 7), rd(0x4000, 1)}));
    // Each read adds a numbered line and a row to the trace; the write adds only its row.
    EXPECT_EQ(trace(), "adapter,phy,op,mmd,address,value,\n"
                       "  0: read 0x0001 from 00004000 on adapter 00,0,AF,,,00000001"
                       "0,0,AF,,,00000007"
                       "  1: read 0x0007 from 00004004 on adapter 00,0,AF,,,00000007"
                       "  2: read 0x0001 from 00004000 on adapter 00,0,AF,,,00000001");
}

TEST_F(DiagQueue, HwBlockOperationExecuteRunsOnlyMdioAnd32BitEntries)
{
    HW_BlockRead64_Abstracted(0, 0x100);
    HW_BlockConfigSpaceRead_Abstracted(0);
    HW_BlockRead_Abstracted(0, 1, 2);
    HW_BlockRead32_Abstracted(0, 0x4000);
    // Of the four kinds queued, this entry runs the MDIO and 32-bit reads, giving two results. The
    // 64-bit pair and the config read stay, in their order.
    EXPECT_EQ(HW_BlockOperationExecute(0), blockQueues.results);
    EXPECT_EQ(HW_BlockReadQueueSize(), 2);
    const auto left = queue(0, 0);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].kind, 0x42u);
    EXPECT_EQ(left[1].kind, 0x82u);
    EXPECT_EQ(left[2].kind, 0x102u);
}

TEST_F(DiagQueue, SixtyFourBitPairRunsWhole)
{
    recorder::set(0x5000, 0x55667788);
    recorder::set(0x5004, 0x11223344);
    recorder::set(0x4000, 0xCAFE);
    // Masks 0x40 and 0x80 each match one half of the pair and 0xC0 both, yet every one runs the
    // pair as a single 64-bit read. 0x2 matches every read kind, so the 32-bit read runs too.
    for (const uint32_t mask : {0x40u, 0x80u, 0xC0u, 0x2u}) {
        SCOPED_TRACE(mask);
        HW_BlockRead64_Abstracted(0, 0x5000);
        HW_BlockRead32_Abstracted(0, 0x4000);
        recorder::clearAccesses();
        const auto values = results(HW_BlockOperationExecuteAdapterEx(0, 0, mask));
        if (mask == 0x2u) {
            EXPECT_EQ(values, (std::vector<uint32_t>{0x55667788, 0x11223344, 0xCAFE}));
        } else {
            EXPECT_EQ(values, (std::vector<uint32_t>{0x55667788, 0x11223344}));
            // The halves combine as 0x5004 high and 0x5000 low, giving 0x1122334455667788 from one
            // access.
            EXPECT_EQ(registerAccesses(), std::vector<BarAccess>{(BarAccess{'r', 8, 0, 0x5000, 0x1122334455667788ull})})
                << "one 64-bit access, never paired with the 32-bit entry";
            EXPECT_EQ(queue(0, 0), (std::vector<BlockOpEntry>{{0x4000, 0, 0xFFFFFFFF, 0x22}}));
            // Drains the left-over 32-bit read so the next mask starts from an empty queue.
            HW_BlockOperationExecuteAdapterEx(0, 0, 0x20);
        }
    }
    // A queued 64-bit write writes its whole value at once.
    HW_BlockWrite64_Abstracted(0, 0x5100, 0x0102030405060708ull);
    recorder::clearAccesses();
    // Mask 0x80 matches only the high half of the write pair, yet the whole value is written in
    // one access.
    EXPECT_NE(HW_BlockOperationExecuteAdapterEx(0, 0, 0x80), nullptr);
    EXPECT_EQ(registerAccesses(), std::vector<BarAccess>{(BarAccess{'w', 8, 0, 0x5100, 0x0102030405060708ull})});
}

TEST_F(DiagQueue, CapacityOfOneQueue)
{
    // A queue holds 1024 entries. The 1025th MDIO read, and a write after it, are refused with an
    // overrun text, and the count stays 1024.
    EXPECT_EQ(KV_API_MDIO_MaxBlockOperations(), 1024);
    for (int i = 0; i < 1024; ++i) {
        HW_BlockReadAdapter_Abstracted(0, 1, 1, static_cast<uint32_t>(i));
    }
    EXPECT_EQ(HW_Fail(), 0);
    HW_BlockReadAdapter_Abstracted(0, 1, 1, 0);
    EXPECT_EQ(errorText(), "Overrun of buffer in HW_BlockReadAdapter_Abstracted()");
    HW_BlockWriteAdapter_Abstracted(0, 1, 1, 0, 0);
    EXPECT_EQ(errorText(), "Overrun of buffer in HW_BlockWriteAdapter_Abstracted()");
    EXPECT_EQ(queue(0, 1).size(), 1024u);

    for (int i = 0; i < 1023; ++i) {
        HW_BlockConfigSpaceReadAdapter_Abstracted(0, 0);
    }
    // With 1023 entries in queue 0 one slot is left. The 64-bit read needs two, so it is refused
    // whole, while a single config read still fits.
    HW_BlockRead64Adapter_Abstracted(0, 0, 0);
    EXPECT_EQ(errorText(), "Overrun of buffer in HW_BlockReadAdapter_Abstracted()");
    HW_BlockConfigSpaceReadAdapter_Abstracted(0, 0);
    EXPECT_EQ(HW_Fail(), 0);
    HW_BlockConfigSpaceReadAdapter_Abstracted(0, 0);
    EXPECT_EQ(errorText(), "Overrun of buffer in HW_BlockConfigSpaceReadAdapter_Abstracted()");
    HW_BlockConfigSpaceWriteAdapter_Abstracted(0, 0, 0, 0);
    EXPECT_EQ(errorText(), "Overrun of buffer in HW_BlockConfigSpaceWriteAdapter_Abstracted()");
    EXPECT_EQ(queue(0, 0).size(), 1024u);
}

TEST_F(DiagQueue, QueueIndexMustNameOneOfSixteenQueues)
{
    struct Case {
        const char* name;
        void (*call)(uint32_t index);
        const char* function;
    };
    const Case cases[] = {
        {"MdioRead", [](uint32_t q) { HW_BlockReadAdapter_Abstracted(0, q, 1, 2); }, "HW_BlockReadAdapter_Abstracted"},
        {"MdioWrite", [](uint32_t q) { HW_BlockWrite_Abstracted(q, 1, 2, 3); }, "HW_BlockWriteAdapter_Abstracted"},
        {"Read32", [](uint32_t q) { KV_API_BlockRead32_Abstracted(q, 0); }, "HW_BlockRead32Adapter_Abstracted"},
        {"Write32", [](uint32_t q) { HW_BlockWrite32Adapter_Abstracted(0, q, 0, 0); }, "HW_BlockWrite32Adapter_Abstracted"},
        {"Read64", [](uint32_t q) { HW_BlockRead64_Abstracted(q, 0); }, "HW_BlockRead64Adapter_Abstracted"},
        {"Write64", [](uint32_t q) { KV_API_BlockWrite64_Abstracted(q, 0, 0); }, "HW_BlockWrite64Adapter_Abstracted"},
        {"Execute", [](uint32_t q) { HW_BlockOperationExecuteAdapterEx(0, q, 0xFFFF); },
         "HW_BlockOperationExecuteAdapterEx"},
    };
    for (const Case& c : cases) {
        // Valid indices are 0 to 15. Each of 16, the largest value and the top bit alone is
        // refused. The text gives the index in decimal and names the Adapter form of the entry,
        // even when the default-adapter form was called.
        for (const uint32_t index : {16u, 0xFFFFFFFFu, 0x80000000u}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << index);
            HW_Device(0);
            c.call(index);
            EXPECT_EQ(HW_Fail(), 1);
            EXPECT_EQ(errorText(), "Queue index " + std::to_string(index) + " out of range in " + c.function + "()");
        }
        // Index 0 then succeeds, so the notice from the refused calls does not persist.
        c.call(0);
        EXPECT_EQ(HW_Fail(), 0) << c.name << ": " << HW_Error();
    }
    // A refused index makes the executor return null instead of a results pointer.
    EXPECT_EQ(HW_BlockOperationExecuteAdapterEx(0, 16, 0xFFFF), nullptr);
}

TEST_F(DiagQueue, QueueingFailsForAnAdapterNotOpen)
{
    HW_BlockRead32Adapter_Abstracted(1, 0, 0x4000);
    // Adapter 1 exists but is not open, giving result 2, and adapter 2 does not exist. Neither
    // queues anything, and the run is refused.
    EXPECT_EQ(HW_Fail(), 2);
    EXPECT_EQ(errorText(), "Adapter present but not opened in HW_BlockRead32Adapter_Abstracted()");
    HW_BlockRead64Adapter_Abstracted(2, 0, 0x4000);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_BlockRead64Adapter_Abstracted()");
    EXPECT_EQ(HW_BlockOperationExecuteAdapterEx(1, 0, 0xFFFF), nullptr);
    EXPECT_EQ(errorText(), "Adapter present but not opened in HW_BlockOperationExecuteAdapterEx()");
    EXPECT_TRUE(queue(1, 0).empty());
    // A 64-bit queueing that succeeds clears the notice it starts with.
    HW_BlockRead64Adapter_Abstracted(0, 0, 0x100);
    EXPECT_EQ(HW_Fail(), 0);
}

TEST_F(DiagQueue, ConfigurationEntriesRun)
{
    HW_BlockConfigSpaceRead(0);
    HW_BlockConfigSpaceWrite(0x10, 0x0000FF00, 0x1234);
    HW_BlockConfigSpaceRead(0x10);
    // The first value is the standard device's configuration dword at offset 0. The write with
    // mask 0xFF00 stores only 0x1234 & 0xFF00 = 0x1200. The next read returns that, and the file
    // shows it as bytes 00 12 00 00.
    EXPECT_EQ(results(HW_BlockOperationExecuteAdapterEx(0, 0, 0x100)), (std::vector<uint32_t>{0xC6011D6A, 0x1200}));
    EXPECT_EQ(HW_Fail(), 0) << HW_Error();
    EXPECT_EQ(od(configPath(0), 0x10, 4), "00 12 00 00");
}

TEST_F(DiagQueue, FailedRunStopsAndLeavesTheQueueAsItWas)
{
    recorder::set(0x4000, 1);
    HW_BlockRead32_Abstracted(0, 0x4000);
    HW_BlockRead_Abstracted(0, 1, 2);  // stays: not in the mask
    // This entry reads at BarLength, just past the BAR, so under mask 0x20 the run fails after the
    // first 32-bit read.
    HW_BlockRead32_Abstracted(0, BarLength);
    HW_BlockRead32_Abstracted(0, 0x4000);
    const auto before = queue(0, 0);
    const int previous = HW_BlockReadQueueSize();
    startTrace();
    EXPECT_EQ(HW_BlockOperationExecuteAdapterEx(0, 0, 0x20), nullptr);
    EXPECT_EQ(errorText(), "Unable to read data in HW_BlockOperationExecuteAdapter()");
    EXPECT_NE(trace().find("Unable to read data on block read #2 from adapter 0 in HW_BlockOperationExecuteAdapter()"),
              std::string::npos);
    // The failed run leaves the entries and the previous result count as they were, including the
    // read that had already run.
    EXPECT_EQ(queue(0, 0), before);
    EXPECT_EQ(HW_BlockReadQueueSize(), previous);

    struct Case {
        void (*queue)();
        const char* message;
    };
    const Case writes[] = {
        {[] { HW_BlockWrite32_Abstracted(0, BarLength, 1); }, "Unable to write data in HW_BlockOperationExecuteAdapter()"},
        {[] { HW_BlockWrite64_Abstracted(0, BarLength, 1); }, "Unable to write data in HW_BlockOperationExecuteAdapter()"},
        {[] { HW_BlockConfigSpaceWrite_Abstracted(0x1000, 0xFFFFFFFF, 1); },
         "Unable to write data in config space in HW_BlockOperationExecuteAdapter()"},
        {[] { HW_BlockWrite_Abstracted(0, 0x20, 0, 1); }, "Unable to write data in HW_BlockOperationExecuteAdapter()"},
        {[] { HW_BlockConfigSpaceRead_Abstracted(0xFFE); }, "Unable to read data in HW_BlockOperationExecuteAdapter()"},
    };
    // Each case reopens a one-device tree, so its queue holds only the failing entry. The entries
    // are writes at BarLength, a config write at 0x1000, an MDIO write with MMD 0x20 (refused as
    // wider than five bits), and a config read at 0xFFE. Mask 0xFFFF selects every kind.
    for (const Case& c : writes) {
        SCOPED_TRACE(c.message);
        HW_Close();
        ASSERT_TRUE(openStandard(1));
        for (const DiagParameter& p : DiagLibraryParameters) {
            HW_SetDeviceParameters(0, p.id, p.value);
        }
        c.queue();
        EXPECT_EQ(HW_BlockOperationExecuteAdapterEx(0, 0, 0xFFFF), nullptr);
        EXPECT_EQ(errorText(), c.message);
    }
}

}  // namespace
