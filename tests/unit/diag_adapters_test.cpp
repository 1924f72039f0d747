// Adapters: the gate of every adapter argument, opening and closing with the default adapter, device
// parameters, the two text queries and their arena, the notices of what brisklinkPCI lacks, and that
// closing leaves no handle or mapping of the tree behind.
#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "diag_internal.h"
#include "diag_support.h"

namespace {

using DiagAdapter = DiagTest;

TEST_F(DiagAdapter, CheckAdapterNumberOutcomes)
{
    ASSERT_TRUE(makeStandardTree(2));
    struct Case {
        uint32_t adapter;
        int usable;
        int flag;
        const char* message;
        const char* logged;
    };
    startTrace();
    // Before HW_Initialize no adapter exists, and the message names the caller passed in.
    EXPECT_EQ(checkAdapterNumber(0, 0, "f"), 0);
    EXPECT_EQ(errorText(), "No adapters present to write to in f()");
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    // usable is the return value, and flag is what HW_Fail reports after it: 0 for the open
    // adapter, 2 for one enumerated but never opened, 1 for one beyond the list. The logged line
    // adds the adapter number that the error text leaves out.
    const Case cases[] = {
        {0, 1, 0, "", ""},
        {1, 0, 2, "Adapter present but not opened in g()", "Adapter 1 present but not opened in g()"},
        {2, 0, 1, "Attempting to reference a non-existant adapter in g()",
         "Attempting to reference a non-existant adapter (2) in g()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        HW_Device(0);  // clears the error
        // Restarting the trace each time leaves only its header line and this case's entry.
        startTrace();
        EXPECT_EQ(checkAdapterNumber(c.adapter, 99, "g"), c.usable);
        EXPECT_EQ(HW_Fail(), c.flag);
        EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(trace(), std::string("adapter,phy,op,mmd,address,value,\n") + c.logged);
    }
}

// The default adapter follows the last open. When that adapter is closed the default moves to
// another open one, and with none open it reads 0.
TEST_F(DiagAdapter, DefaultAdapterFollowsOpensAndCloses)
{
    ASSERT_TRUE(makeStandardTree(3));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(1), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 1u);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    // Refusing 2 (present, never opened) and 3 (beyond the list) leaves the default at 0.
    EXPECT_EQ(HW_SetDefaultAdapter(2), 0);
    EXPECT_EQ(errorText(), "Attempting to set a non-opened adapter as default in HW_SetDefaultAdapter()");
    EXPECT_EQ(HW_SetDefaultAdapter(3), 0);
    EXPECT_EQ(errorText(), "Attempting to set a non-existant adapter as default in HW_SetDefaultAdapter()");
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);

    // Opening an open adapter still returns 1 but sets the failure flag, so the return value alone
    // does not show the error.
    EXPECT_EQ(HW_OpenAdapter(0), 1);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Device is already opened in HW_OpenAdapter()");

    EXPECT_EQ(HW_CloseAdapter(0), 1);
    EXPECT_EQ(HW_Fail(), 0);
    EXPECT_EQ(HW_GetDefaultAdapter(), 1u);
    // A second close, or a close of an unknown number such as 7, also returns 1 with the
    // already-closed error.
    EXPECT_EQ(HW_CloseAdapter(0), 1);
    EXPECT_EQ(HW_Fail(), 1);
    EXPECT_EQ(errorText(), "Device is already closed in HW_CloseAdapter()");
    EXPECT_EQ(HW_CloseAdapter(7), 1);
    EXPECT_EQ(errorText(), "Device is already closed in HW_CloseAdapter()");
    EXPECT_EQ(HW_CloseAdapter(1), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    // With nothing open, a write reports an error instead of reaching an adapter.
    KV_API_Write32_Abstracted(0, 0, 1);
    EXPECT_EQ(errorText(), "No devices opened KV_API_Write32_Abstracted()");
}

// HW_Open and HW_OpenAdapter both refuse before HW_Initialize. After it, a name picks the matching
// record and makes it the default, and the empty name opens adapter 0. A well-formed name with no
// record fails.
TEST_F(DiagAdapter, OpenByName)
{
    ASSERT_TRUE(makeStandardTree(2));
    EXPECT_EQ(HW_Open(""), 0);
    EXPECT_EQ(errorText(), "No adapters present to open in HW_Open()");
    EXPECT_EQ(HW_OpenAdapter(0), 0);
    EXPECT_EQ(errorText(), "No adapters present to open in HW_OpenAdapter()");
    ASSERT_EQ(HW_Initialize(), 1);
    EXPECT_EQ(HW_Open("Device:C601-002:00.0"), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 1u);
    EXPECT_EQ(HW_Open(""), 1);
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    EXPECT_EQ(HW_Open("Device:C601-003:00.0"), 0);
    EXPECT_EQ(errorText(), "Adapter not found in list in HW_Open()");
    EXPECT_EQ(HW_OpenAdapter(2), 0);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_OpenAdapter()");
}

// Each case removes one piece of the tree, and the open fails with one common message while the
// trace holds the specific cause. The record is kept with its node, config-space and
// memory-directory handles back at -1, so a later open can retry.
TEST_F(DiagAdapter, FailedOpenUndoesItsSteps)
{
    struct Case {
        const char* name;
        void (*spoil)(const std::string& root);
        const char* logged;
    };
    const Case cases[] = {
        {"NoNode",
         [](const std::string&) {
             umount2("/dev/revevo0", MNT_DETACH);  // in this process's namespace only
             unlink("/dev/revevo0");
         },
         "Can't open device node 0: No such file or directory"},
        {"NoConfig",
         [](const std::string& r) { unlink((revevo::pciFolderPath(r, "0000:01:00.0") + "/config").c_str()); },
         "Can't open config space: No such file or directory"},
        {"NoMemFolder", [](const std::string& r) { rmdir((revevo::classEntryPath(r, "revevo0") + "/mem").c_str()); },
         "Can't open memreg sysfs directory: No such file or directory"},
        {"NoResource",
         [](const std::string& r) { unlink((revevo::pciFolderPath(r, "0000:01:00.0") + "/resource0").c_str()); },
         "Can't open bar 0: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makeStandardTree(1));
        ASSERT_EQ(HW_Initialize(), 1);
        // Spoiling after HW_Initialize lets enumeration succeed, so only the open meets the gap.
        c.spoil(root);
        startTrace();
        EXPECT_EQ(HW_OpenAdapter(0), 0);
        EXPECT_EQ(errorText(), "Unable to initialize the adapter in HW_OpenAdapter().");
        EXPECT_NE(trace().find(c.logged), std::string::npos) << trace();
        DEVICE_INFO* record = nullptr;
        ASSERT_EQ(getDeviceInfo(0, &record), 0) << "the record stays and can be opened later";
        EXPECT_EQ(record->node, -1);
        EXPECT_EQ(record->configSpace, -1);
        EXPECT_EQ(record->memDir, -1);
        // HW_Close drops the records, so the next case starts from a freshly made tree.
        HW_Close();
    }
}

// id 1 stores the value as given, while ids 2 and 3 read back 1 for any nonzero value. Ids 0, 4
// and 22 read 0xFFFFFFFF whatever is set, and id 17 reads back 1 from the value given. An adapter
// beyond the list also reads 0xFFFFFFFF.
TEST_F(DiagAdapter, DeviceParameters)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    struct Case {
        uint32_t adapter;
        uint32_t id;
        uint32_t value;
        uint32_t read;
    };
    const Case cases[] = {
        {0, 1, 77, 77}, {0, 2, 5, 1}, {0, 2, 0, 0}, {0, 3, 9, 1},
        {0, 0, 9, 0xFFFFFFFF}, {0, 4, 0x042003A0, 0xFFFFFFFF}, {0, 22, 1, 0xFFFFFFFF},
        {0, 17, 0x03E80001, 1},
        // Adapter 1 exists but was never opened: its record is reached all the same.
        {1, 1, 55, 55}, {1, 2, 1, 1},
        {2, 1, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << "/" << c.id);
        HW_SetDeviceParameters(c.adapter, c.id, c.value);
        EXPECT_EQ(HW_GetDeviceParameters(c.adapter, c.id), c.read);
    }
    EXPECT_EQ(HW_GetDeviceParameters(0, 1), 77u) << "each adapter keeps its own";
    // Clearing the flag first means the check sees only what the setter does.
    HW_Device(0);
    HW_SetDeviceParameters(0, 1, 3);
    EXPECT_EQ(HW_Fail(), 0) << "a parameter call leaves the error state alone";
}

TEST_F(DiagAdapter, FullNameAndRevisionTexts)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    const char* first = HW_Device_FullName(1);
    const char* second = HW_Device_FullName(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first, "revevo1");
    EXPECT_STREQ(second, "revevo1");
    // Two calls return separate copies of the same text, each taken from the name arena.
    EXPECT_NE(first, second);
    // A number beyond the list returns null, with an error message that names no caller.
    EXPECT_EQ(HW_Device_FullName(2), nullptr);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter");

    ASSERT_EQ(HW_OpenAdapter(0), 1);
    // An open record has no brand text, so the device name comes back with an error set.
    EXPECT_STREQ(HW_Device_FullName(0), "Device:C601-001:00.0") << "an open record has no branding";
    EXPECT_EQ(errorText(), "Unable to get brand name of device");
    EXPECT_STREQ(HW_Device_Revision(0), "01");
    EXPECT_EQ(HW_Fail(), 0);
    // An unopened adapter still returns "00", with an error set.
    EXPECT_STREQ(HW_Device_Revision(1), "00");
    EXPECT_EQ(errorText(), "Unable to get Nth device information in HW_OpenAdapter(). The device is not opened.");
    EXPECT_EQ(HW_Device_Revision(2), nullptr);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_Device()");
}

// Each name for the unopened adapter is copied into a 1024-byte arena until no more fits. From
// then on the call returns the device name with an error instead of writing past the end.
TEST_F(DiagAdapter, NameArenaRunsOutWithoutOverflowing)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    int names = 0;
    for (; names < 2000; ++names) {
        const char* text = HW_Device_FullName(1);
        if (HW_Fail() != 0) {
            EXPECT_STREQ(text, "Device:C601-002:00.0");
            EXPECT_EQ(errorText(), "Unable to get brand name of device");
            break;
        }
        // The last copy that fits may be cut short, so only the part present must match the start
        // of "revevo1".
        EXPECT_EQ(std::string(text).substr(0, 7), std::string("revevo1").substr(0, std::string(text).size()));
    }
    EXPECT_LT(names, 2000) << "1024 bytes hold no more than 128 names";
    // Once the arena is spent, the revision query returns null, and later name queries keep the
    // fallback.
    EXPECT_EQ(HW_Device_Revision(0), nullptr);
    EXPECT_EQ(HW_Device_FullName(1), std::string("Device:C601-002:00.0"));
}

TEST_F(DiagAdapter, ClauseTwentyTwoIsNotThere)
{
    ASSERT_TRUE(openStandard());
    testing::internal::CaptureStdout();
    // Clause 22 enable and disable only print a notice and leave the state at 0.
    HW_EnableClause45OverClause22(0);
    HW_DisableClause45OverClause22(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Clause22 support is not implemented\nClause22 support is not implemented\n");
    EXPECT_EQ(HW_GetClause45OverClause22State(0), 0u);

    // clause22Enable is global per-adapter state. With it set, MDIO read and write print their own
    // notice and the read gives 0; it is reset afterwards so later tests see it off.
    clause22Enable[0] = 1;  // as a host could set it
    testing::internal::CaptureStdout();
    EXPECT_EQ(KV_API_MDIO_Read(0, 1, 2), 0u);
    KV_API_MDIO_Write(0, 1, 2, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Clause22 Support is not implemented!\nClause22 Support is not implemented!\n");
    clause22Enable[0] = 0;
}

TEST_F(DiagAdapter, BoardEntriesOnlyLog)
{
    ASSERT_TRUE(openStandard());
    // The board entries write only their names to the trace, with no separator or newline, and
    // their reads return 0.
    startTrace();
    Board_Write(1, 2);
    EXPECT_EQ(Board_Read(1), 0u);
    Board_WriteAdapter(0, 1, 2);
    EXPECT_EQ(Board_ReadAdapter(0, 1), 0u);
    EXPECT_EQ(trace(), "adapter,phy,op,mmd,address,value,\nBoard_Write()Board_Read()Board_WriteAdapter()"
                       "Board_ReadAdapter()");
}

// Every handle and mapping of the tree, by what /proc/self says.
std::vector<std::string> treeHandles(const std::string& root)
{
    std::vector<std::string> found;
    // A path counts as part of the tree when it lies under the test root or under the fixed class
    // or device paths.
    auto ofTree = [&](const std::string& path) {
        return path.find(root) != std::string::npos || path.find("/sys/class/revevo") != std::string::npos ||
               path.find("/dev/revevo") != std::string::npos;
    };
    // If /proc/self/fd cannot be read, only the mappings are checked.
    if (DIR* dir = opendir("/proc/self/fd")) {
        for (struct dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink does not terminate the text, so one byte is kept back for the terminator; n
            // > 0 skips links that could not be read.
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                if (ofTree(target)) {
                    found.push_back(std::string("fd ") + target);
                }
            }
        }
        closedir(dir);
    }
    // Each maps line ends in the mapped file's path, so a bar still mapped shows here even after
    // its descriptor is closed.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (ofTree(line)) {
            found.push_back("map " + line);
        }
    }
    return found;
}

TEST_F(DiagAdapter, CloseLeavesNoHandleOrMappingOfTheTree)
{
    // The second device gets an extra bar with index 2, so its open maps more than one region.
    revevo::Device twoBars = revevo::standardDevice(1);
    twoBars.bars.push_back({2, 0xF8000000, 0x4000});
    ASSERT_TRUE(makeTree({revevo::standardDevice(0), twoBars}));
    ASSERT_EQ(HW_Initialize(), 1);
    // Enumeration keeps one handle per entry and closes the class directory.
    EXPECT_EQ(treeHandles(root),
              (std::vector<std::string>{"fd /sys/class/revevo/revevo0", "fd /sys/class/revevo/revevo1"}));
    ASSERT_EQ(HW_OpenAdapter(0), 1);
    ASSERT_EQ(HW_OpenAdapter(1), 1);
    // Shared memory on both adapters adds mappings that HW_Close must also remove.
    ASSERT_NE(HW_AllocateSharedMemory(0, 4096), nullptr);
    ASSERT_NE(HW_AllocateSharedMemory(1, 4096), nullptr);
    EXPECT_FALSE(treeHandles(root).empty());
    HW_Close();
    EXPECT_EQ(treeHandles(root), std::vector<std::string>{});
    // Again after a second round, and after a failed open.
    ASSERT_EQ(HW_Initialize(), 1);
    ASSERT_EQ(HW_OpenAdapter(1), 1);
    ASSERT_EQ(HW_CloseAdapter(1), 1);
    // Removing the extra bar's resource file makes the reopen of adapter 1 fail after its earlier
    // steps have opened handles. The final check shows that the failed open released them.
    unlink((revevo::pciFolderPath(root, "0000:02:00.0") + "/resource2").c_str());
    EXPECT_EQ(HW_OpenAdapter(1), 0);
    HW_Close();
    EXPECT_EQ(treeHandles(root), std::vector<std::string>{});
}

}  // namespace
