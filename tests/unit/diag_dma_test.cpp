// DMA memory and interrupts through the stand-in driver's ioctls: regions and their addresses, the
// failures of each allocation step (nothing may stay allocated), and interrupt requests with their
// first-request flag, the driver's time-out and cancelling.
#include <filesystem>

#include "diag_internal.h"
#include "diag_support.h"

namespace {

using DiagDma = DiagTest;

// Value that the bus-address lookups return when no region matches.
constexpr uint64_t NoBusAddress = ~0ull;

// Path of a region's sysfs folder, which is named by its region id under the mem folder of the
// revevo0 class entry.
std::string regionFolder(const std::string& root, unsigned id)
{
    return revevo::classEntryPath(root, "revevo0") + "/mem/" + std::to_string(id);
}

TEST_F(DiagDma, RegionAddressesAndSizes)
{
    ASSERT_TRUE(openStandard());
    // 5000 bytes are asked for and the buffer size below is 8192. Region 1 is expected at bus
    // address 1 << 32, and the second region at 2 << 32.
    auto* memory = static_cast<uint8_t*>(HW_AllocateSharedMemory(0, 5000));
    ASSERT_NE(memory, nullptr) << HW_Error();
    const uint64_t bus = HW_GetPhysicalAddress(0, memory);
    EXPECT_EQ(bus, 1ull << 32);
    EXPECT_EQ(HW_GetBufSize(0, memory), 8192u);
    // The first and last bytes of the 8192-byte buffer are written through the mapping and read
    // back from the region's mmap file. This shows that the mapping covers the full size.
    memory[0] = 0x5A;
    memory[8191] = 0xA5;
    EXPECT_EQ(od(regionFolder(root, 1) + "/mmap", 0, 1), "5a");
    EXPECT_EQ(od(regionFolder(root, 1) + "/mmap", 8191, 1), "a5");

    EXPECT_EQ(HW_GetVirtualAddress(0, bus), memory);
    EXPECT_EQ(HW_GetVirtualAddress(0, bus + 8191), memory + 8191);
    startTrace();
    // bus + 8192 is one past the end of the region, so no virtual address is found.
    EXPECT_EQ(HW_GetVirtualAddress(0, bus + 8192), nullptr);
    // An interior pointer is not a region start, so both the bus-address lookup and the size
    // lookup fail.
    EXPECT_EQ(HW_GetPhysicalAddress(0, memory + 1), NoBusAddress);
    EXPECT_EQ(HW_GetBufSize(0, memory + 1), 0u);
    char text[64];
    std::snprintf(text, sizeof text, "Memory region not found: 0x%lx", reinterpret_cast<unsigned long>(memory + 1));
    // 0x100002000 is the bus address from the line above, (1 << 32) + 8192, formatted in hex.
    EXPECT_NE(trace().find("Memory region not found: 0x100002000"), std::string::npos);
    EXPECT_NE(trace().find(text), std::string::npos);
    EXPECT_EQ(HW_Fail(), 0) << "lookups leave the error state alone";

    auto* second = static_cast<uint8_t*>(HW_AllocateSharedMemory(0, 4096));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(HW_GetPhysicalAddress(0, second), 2ull << 32);
    // Only adapter 0 exists here, so adapter 1 sets the non-existent-adapter error.
    EXPECT_EQ(HW_GetPhysicalAddress(1, second), NoBusAddress);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_GetPhysicalAddress()");
}

TEST_F(DiagDma, FreeingByAddressAndAll)
{
    ASSERT_TRUE(openStandard());
    void* a = HW_AllocateSharedMemory(0, 100);
    void* b = HW_AllocateSharedMemory(0, 100);
    void* c = HW_AllocateSharedMemory(0, 100);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    HW_FreeSharedMemory(0, b);
    EXPECT_FALSE(std::filesystem::exists(regionFolder(root, 2)));
    EXPECT_TRUE(std::filesystem::exists(regionFolder(root, 1)));
    EXPECT_EQ(HW_GetPhysicalAddress(0, b), NoBusAddress);
    // The ioctl log below shows a single free for id 2, so this repeat call never reaches the
    // driver.
    HW_FreeSharedMemory(0, b);  // not a region any more: nothing happens

    // A null pointer frees every remaining region. The log shows id 1 and then id 3. The second
    // null call finds nothing left and sends no ioctl.
    HW_FreeSharedMemory(0, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(revevo::classEntryPath(root, "revevo0") + "/mem"));
    HW_FreeSharedMemory(0, nullptr);
    EXPECT_EQ(ioctlLog(), "alloc revevo0 size=100 = 1\nalloc revevo0 size=100 = 2\nalloc revevo0 size=100 = 3\n"
                          "free revevo0 id=2 = 0\nfree revevo0 id=1 = 0\nfree revevo0 id=3 = 0\n");
}

TEST_F(DiagDma, ClosingTheAdapterFreesItsRegions)
{
    ASSERT_TRUE(openStandard());
    ASSERT_NE(HW_AllocateSharedMemory(0, 100), nullptr);
    ASSERT_NE(HW_AllocateSharedMemory(0, 100), nullptr);
    // Closing the adapter alone must remove both region folders.
    EXPECT_EQ(HW_CloseAdapter(0), 1);
    EXPECT_TRUE(std::filesystem::is_empty(revevo::classEntryPath(root, "revevo0") + "/mem"));
}

// One failing allocation step. `control` is given to failIoctl, `message` must appear in the
// trace, and `log` is the exact expected ioctl log.
struct AllocFailure {
    const char* name;
    const char* control;
    const char* message;
    const char* log;
};

void PrintTo(const AllocFailure& f, std::ostream* os)
{
    *os << f.name;
}

class DiagDmaAllocFailure : public DiagTest, public testing::WithParamInterface<AllocFailure> {};

// Every failing step gives the same generic error and flag 1. Neither the sysfs folder nor the
// adapter's region list may keep anything.
TEST_P(DiagDmaAllocFailure, LeavesNothingAllocated)
{
    const AllocFailure& f = GetParam();
    ASSERT_TRUE(openStandard());
    failIoctl(f.control);
    startTrace();
    EXPECT_EQ(HW_AllocateSharedMemory(0, 4096), nullptr);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Cannot allocate memory block. All block are busy.");
    EXPECT_NE(trace().find(f.message), std::string::npos) << trace();
    EXPECT_EQ(ioctlLog(), f.log);
    EXPECT_TRUE(std::filesystem::is_empty(revevo::classEntryPath(root, "revevo0") + "/mem"));
    EXPECT_TRUE(listEmpty(&adapters.devices[0]->regions));
}

// A refused allocation sends no free. In the other three cases the region id 1 is freed again. In
// the nodir case the driver answers that free with EINVAL, and the test still requires nothing to
// remain.
INSTANTIATE_TEST_SUITE_P(
    Steps, DiagDmaAllocFailure,
    testing::Values(
        AllocFailure{"DriverRefuses", "alloc ENOMEM\n", "Can't alloc memory: Cannot allocate memory",
                     "alloc revevo0 size=4096 = ENOMEM\n"},
        AllocFailure{"NoRegionFolder", "alloc nodir\n", "Can't open memreg's sysfs dir: No such file or directory",
                     "alloc revevo0 size=4096 = 1\nfree revevo0 id=1 = EINVAL\n"},
        AllocFailure{"NoMmapFile", "alloc nommap\n", "Can't open memreg with id 0x1: No such file or directory",
                     "alloc revevo0 size=4096 = 1\nfree revevo0 id=1 = 0\n"},
        AllocFailure{"RegionSmallerThanAsked", "alloc small\n", "Can't mmap memreg: No space left on device",
                     "alloc revevo0 size=4096 = 1\nfree revevo0 id=1 = 0\n"}),
    [](const testing::TestParamInfo<AllocFailure>& p) { return std::string(p.param.name); });

TEST_F(DiagDma, MemoryExportsNeedAnOpenAdapter)
{
    // The tree exists but HW_Initialize has not run, which gives the "no adapters" error. After
    // initialization without an open, the same call gives flag 2.
    ASSERT_TRUE(makeStandardTree(1));
    EXPECT_EQ(HW_AllocateSharedMemory(0, 100), nullptr);
    EXPECT_EQ(errorText(), "No adapters present to write to in HW_AllocateSharedMemory()");
    ASSERT_EQ(HW_Initialize(), 1);
    EXPECT_EQ(HW_AllocateSharedMemory(0, 100), nullptr);
    EXPECT_EQ(HW_Fail(), 2);
    EXPECT_EQ(errorText(), "Adapter present but not opened in HW_AllocateSharedMemory()");
    HW_FreeSharedMemory(0, nullptr);
    EXPECT_EQ(errorText(), "Adapter present but not opened in HW_FreeSharedMemory()");
    // None of these failures reach the driver.
    EXPECT_EQ(ioctlLog(), "");
}

TEST_F(DiagDma, InterruptRequestsCarryTheFirstRequestFlagOnce)
{
    ASSERT_TRUE(openStandard());
    uint32_t type = 0;
    // Four interrupt vectors and type 2. A null type pointer is accepted and the count is still
    // returned.
    EXPECT_EQ(HW_GetAccessibleInterrupts(0, 0, &type), 4u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(HW_GetAccessibleInterrupts(0, 0, nullptr), 4u);

    uint64_t r0 = 0;
    uint64_t r1 = 0;
    uint64_t r2 = 0;
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 0, 100, &r0, &r1, &r2), 1u);
    // The first request on a vector carries first=1 and later ones carry 0. Vector 3 keeps its own
    // flag, so its first request below also gets 1.
    EXPECT_EQ(r1, 1u);
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 0, 100, &r0, &r1, &r2), 1u);
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(HW_NonPythonRequestInterrupt(0, 0, 3, 0xFFFFFFFF, &r0, &r1, &r2), 1u);
    EXPECT_EQ(r0, 3u);
    EXPECT_EQ(r1, 1u);
    // The time-out is passed through unchanged and appears as 4294967295 in the log.
    EXPECT_EQ(r2, 0xFFFFFFFFu);
    // Null output pointers are accepted, and the request is still sent.
    EXPECT_EQ(HW_NonPythonRequestInterrupt(0, 0, 3, 5, nullptr, nullptr, nullptr), 1u);

    // A new open starts every vector afresh.
    ASSERT_EQ(HW_CloseAdapter(0), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 0, 7, &r0, &r1, &r2), 1u);
    EXPECT_EQ(r1, 1u);
    EXPECT_EQ(ioctlLog(), "request revevo0 vector=0 first=1 timeout=100 = 1\n"
                          "request revevo0 vector=0 first=0 timeout=100 = 1\n"
                          "request revevo0 vector=3 first=1 timeout=4294967295 = 1\n"
                          "request revevo0 vector=3 first=0 timeout=5 = 1\n"
                          "request revevo0 vector=0 first=1 timeout=7 = 1\n");
}

TEST_F(DiagDma, InterruptRequestFailures)
{
    ASSERT_TRUE(openStandard());
    // Sentinel values that make it visible if a failed request writes its outputs.
    uint64_t r0 = 11;
    uint64_t r1 = 12;
    uint64_t r2 = 13;
    startTrace();
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 4, 100, &r0, &r1, &r2), 0u);
    EXPECT_EQ(errorText(), "Cannot receive interrupt request.");
    // Vector 4 is one past the last vector, 3.
    EXPECT_NE(trace().find("Vector out of range: 4 (max 3)"), std::string::npos);
    stopTrace();
    startTrace();
    EXPECT_EQ(HW_NonPythonRequestInterrupt(0, 0, 4, 100, &r0, &r1, &r2), 0u);
    EXPECT_EQ(errorText(), "Cannot receive interrupt request.");
    // The trace holds only its header line, so this variant writes neither the range message nor a
    // log line.
    EXPECT_EQ(trace(), "adapter,phy,op,mmd,address,value,\n") << "no range message, no log line";

    // The driver's time-out is an answer: status 0, nothing passed back, no error.
    failIoctl("request ETIME\n");
    HW_Device(0);
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 1, 100, &r0, &r1, &r2), 0u);
    EXPECT_EQ(HW_Fail(), 0);
    // The outputs still hold the sentinels.
    EXPECT_EQ((std::vector<uint64_t>{r0, r1, r2}), (std::vector<uint64_t>{11, 12, 13}));

    failIoctl("request EIO\n");
    startTrace();
    EXPECT_EQ(HW_RequestInterrupt(0, 0, 1, 100, &r0, &r1, &r2), 0u);
    EXPECT_EQ(errorText(), "Cannot receive interrupt request.");
    EXPECT_NE(trace().find("Request interrupt failed: Input/output error"), std::string::npos);

    // Adapter 5 does not exist, and this variant's error text carries no function name. After a
    // close, the adapter is present but not opened, which gives flag 2.
    EXPECT_EQ(HW_NonPythonRequestInterrupt(5, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter");
    ASSERT_EQ(HW_CloseAdapter(0), 1);
    EXPECT_EQ(HW_NonPythonRequestInterrupt(0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(HW_Fail(), 2);
    EXPECT_EQ(errorText(), "Adapter present but not opened");
}

TEST_F(DiagDma, CancellingRequests)
{
    ASSERT_TRUE(openStandard());
    struct Case {
        const char* control;
        int flag;
        const char* logged;
    };
    // A normal cancel and a driver ETIME produce the same trace and no failure. EIO sets flag 1
    // and logs both messages, and the trace lines run together with no separator.
    const Case cases[] = {{"", 0, "Sent the cancel of all interrupt requestsCancel all interrupt requests"},
                          {"cancel ETIME\n", 0, "Sent the cancel of all interrupt requestsCancel all interrupt requests"},
                          {"cancel EIO\n", 1,
                           "Cancel interrupt requests failed: Input/output errorCannot cancel interrupt requests."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        failIoctl(c.control);
        // The trace is restarted for each case so that it holds only that case's cancel.
        HW_Device(0);
        startTrace();
        HW_CancelRequests(0);
        EXPECT_EQ(HW_Fail(), c.flag);
        EXPECT_EQ(trace(), std::string("adapter,phy,op,mmd,address,value,\n") + c.logged);
    }
}

}  // namespace
