// Enumeration of the revevo class: entry order, the PCI location in the device link, attribute
// values, BAR discovery and the default BAR, adapter names and numbers, and initialization's
// failures, which must leave nothing behind.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "diag_internal.h"
#include "diag_support.h"

namespace {

// Walks the circular adapter list from its sentinel head and returns "index:name" for each device
// record.
std::vector<std::string> listNames()
{
    std::vector<std::string> names;
    for (DiagListLink* link = adapter_list.next; link != &adapter_list; link = link->next) {
        const DEVICE_INFO* record = deviceOfLink(link);
        names.push_back(std::to_string(record->index) + ":" + record->name);
    }
    return names;
}

// A standard device renamed, so that tests can control the sort order of the class entries.
revevo::Device named(const std::string& name, unsigned n)
{
    revevo::Device d = revevo::standardDevice(n);
    d.name = name;
    return d;
}

using DiagEnumeration = DiagTest;

TEST_F(DiagEnumeration, EntriesGetIndexesInAlphasortOrder)
{
    // other0 is skipped. The remaining entries are sorted as strings, so revevo10 sorts before
    // revevo2 and gets index 2.
    ASSERT_TRUE(makeTree({named("revevo1", 1), named("revevo10", 2), named("other0", 3), named("revevo2", 4),
                          named("revevo0", 5)}));
    EXPECT_EQ(driverControlInitialization(), 0);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"0:revevo0", "1:revevo1", "2:revevo10", "3:revevo2"}));
    EXPECT_EQ(getDeviceCount(), 4u);
}

TEST_F(DiagEnumeration, EmptyClassOrNoRevevoEntryFindsNothing)
{
    // "Revevo1" is not taken, so the prefix match is case-sensitive. The driver still succeeds
    // with zero devices, and only HW_Initialize fails.
    for (const auto& devices : {std::vector<revevo::Device>{}, {named("other0", 0), named("Revevo1", 1)}}) {
        ASSERT_TRUE(makeTree(devices));
        EXPECT_EQ(driverControlInitialization(), 0);
        EXPECT_EQ(getDeviceCount(), 0u);
        EXPECT_EQ(HW_Initialize(), 0);
        EXPECT_EQ(HW_Fail(), 1);
        EXPECT_EQ(errorText(), "Cannot find devices in HW_Initialize()");
    }
}

TEST_F(DiagEnumeration, MissingClassFailsTheDriver)
{
    ASSERT_TRUE(makeStandardTree(1));
    std::filesystem::remove_all(root + "/sys/class/revevo");
    startTrace();
    EXPECT_EQ(driverControlInitialization(), -1);
    EXPECT_EQ(HW_Initialize(), 0);
    // The driver's -1 appears in the error text as 0xFFFFFFFF.
    EXPECT_EQ(errorText(), "Failed to initialize driver in HW_Initialize() 0xFFFFFFFF");
    EXPECT_NE(trace().find("Can't open revevo class dir: No such file or directory"), std::string::npos);
}

// One device-link text. `parses` is the expected result, and `location` and `tail` are expected
// only when it is true.
struct LinkCase {
    const char* text;
    bool parses;
    uint32_t location;
    const char* tail;
};

TEST(DiagDeviceLink, LocationFromTheLastPart)
{
    // Only the part after the last '/' is read. The bus goes in the low byte, the slot is shifted
    // by 8 and the function by 16, so 0a:1f.7 gives 0x71F0A. Fields are ORed: bus 0x1FF with slot
    // 3 gives 0x1FF | 0x300 = 0x3FF. A text without a slash does not parse.
    const LinkCase cases[] = {
        {"../../../devices/pci0000:00/0000:03:00.1", true, 0x10003, "/0000:03:00.1"},
        {"/sys/devices/pci0000:00/0000:0a:1f.7", true, 0x71F0A, "/0000:0a:1f.7"},
        {"x/0000:05", true, 0x5, "/0000:05"},
        {"x/0000:05:1c", true, 0x1C05, "/0000:05:1c"},
        {"x/garbage", true, 0, "/garbage"},
        {"x/", true, 0, "/"},
        {"x/0000:1ff:3:1f", true, 0x3FF, "/0000:1ff:3:1f"},
        {"0000:03:00.1", false, 0, nullptr},
        {"", false, 0, nullptr},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The 0xDEAD start value shows that even the garbage and empty tails write a location of
        // 0.
        uint32_t location = 0xDEAD;
        const char* tail = nullptr;
        EXPECT_EQ(parseDeviceLink(c.text, &location, &tail), c.parses);
        if (c.parses) {
            EXPECT_EQ(location, c.location);
            EXPECT_STREQ(tail, c.tail);
        }
    }
}

TEST_F(DiagEnumeration, LinkAndAttributesGiveThePciIdentity)
{
    revevo::Device d = revevo::standardDevice(0);
    d.pciAddress = "0000:03:00.1";
    d.vendor = "0x1d6a\n";
    // "010" reads as octal 8. The subsystem ID is vendor << 16 combined with the low 16 bits of
    // the device, so 0x1D6A and 0x12345 give 0x1D6A2345.
    d.device = "010";
    d.subsystemVendor = "0x1D6A";
    d.subsystemDevice = "0x12345";
    ASSERT_TRUE(makeTree({d}));
    startTrace();
    ASSERT_EQ(driverControlInitialization(), 0);
    ASSERT_EQ(getDeviceCount(), 1u);
    const DEVICE_INFO* record = deviceOfLink(adapter_list.next);
    EXPECT_EQ(record->vendorId, 0x1D6Au);
    EXPECT_EQ(record->deviceId, 8u);
    EXPECT_EQ(record->subsystemId, 0x1D6A2345u);
    EXPECT_EQ(record->pciLocation, 0x10003u);
    EXPECT_NE(trace().find("VID/DID 0x1D6A/0x0008 Subsys 0x1D6A2345, PCI 0x03:00:1//0000:03:00.1"), std::string::npos);
    EXPECT_NE(trace().find("Found device revevo0 at index 0"), std::string::npos);
}

TEST_F(DiagEnumeration, LinkWithoutSlashFailsOnlyThatEntry)
{
    revevo::Device bad = revevo::standardDevice(0);
    bad.linkText = "0000:01:00.0";
    ASSERT_TRUE(makeTree({bad, revevo::standardDevice(1)}));
    startTrace();
    EXPECT_EQ(driverControlInitialization(), 0);
    // Only the bad entry is dropped. revevo1 becomes index 0, so indexes count only the entries
    // that were accepted.
    EXPECT_EQ(listNames(), std::vector<std::string>{"0:revevo1"});
    EXPECT_NE(trace().find("Can't read device revevo0 attrs"), std::string::npos);
}

TEST_F(DiagEnumeration, AttributeFilesReadAsNumbers)
{
    struct Case {
        std::string content;
        uint64_t value;
    };
    // The number base follows the prefix: 0x means hex and a leading 0 means octal. Empty or junk
    // text gives 0, parsing stops at an embedded NUL, and a value too large for 64 bits gives all
    // ones.
    const Case cases[] = {
        {"0x1d6a\n", 0x1D6A},
        {"010", 8},
        {"42\n", 42},
        {"0xF0000000\n", 0xF0000000},
        {"0x123456789", 0x123456789ull},
        {"", 0},
        {"junk", 0},
        {std::string("12\0" "34", 5), 12},
        {std::string(254, '0') + "17", 1},  // only 255 bytes are read: the octal text "0...01"
        {"1" + std::string(300, '0'), ~0ull},
    };
    ASSERT_TRUE(makeStandardTree(1));
    const int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 20));
        writeFile(root + "/attribute", c.content);
        EXPECT_EQ(readSysfsValue(dir, "attribute"), c.value);
        // The direct parser gets the full 256-character text and must also return 1, so it keeps
        // the same 255-byte limit.
        EXPECT_EQ(parseSysfsNumber(c.content.data(), c.content.size()), c.value);
    }
    // A missing attribute file reads as 0.
    EXPECT_EQ(readSysfsValue(dir, "absent"), 0u);
    close(dir);
}

// One BAR layout. `mapped` lists the BAR slots expected to have a mapping after openDevice.
struct BarLayout {
    const char* name;
    std::vector<revevo::Bar> bars;
    bool opens;
    std::vector<unsigned> mapped;
    int defaultBar;  // -1: none
};

void PrintTo(const BarLayout& l, std::ostream* os)
{
    *os << l.name;
}

class DiagBarDiscovery : public DiagTest, public testing::WithParamInterface<BarLayout> {};

TEST_P(DiagBarDiscovery, MapsTheBarsAndChoosesTheDefault)
{
    const BarLayout& layout = GetParam();
    revevo::Device d = revevo::standardDevice(0);
    d.bars = layout.bars;
    ASSERT_TRUE(makeTree({d}));
    ASSERT_EQ(driverControlInitialization(), 0);
    DEVICE_INFO* record = nullptr;
    ASSERT_EQ(getDeviceInfo(0, &record), 0);
    ASSERT_EQ(openDevice(record), layout.opens ? 0 : -1);
    std::vector<unsigned> mapped;
    for (unsigned i = 0; i < DIAG_BARS; ++i) {
        if (record->bars[i].mapped != nullptr) {
            mapped.push_back(i);
            // Each mapped BAR records its own slot number.
            EXPECT_EQ(record->bars[i].index, i);
        }
    }
    EXPECT_EQ(mapped, layout.mapped);
    // The default BAR pointer is turned back into a slot number by subtracting the array base.
    const int chosen = record->defaultBar == nullptr ? -1 : static_cast<int>(record->defaultBar - record->bars);
    EXPECT_EQ(chosen, layout.defaultBar);
    EXPECT_EQ(record->opened, layout.opens ? 1 : 0);
}

// BAR 0 is the default when it is present, otherwise BAR 1; BARs 2 and 4 are never chosen. An
// index of 6, an index given twice or a zero length fails the open, and then nothing stays mapped
// and the device is not marked opened.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DiagBarDiscovery,
    testing::Values(BarLayout{"Bar0", {{0, 0xF0000000, 0x1000}}, true, {0}, 0},
                    BarLayout{"Bars0And2", {{0, 0xF0000000, 0x1000}, {2, 0xF0100000, 0x2000}}, true, {0, 2}, 0},
                    BarLayout{"Bars2And4", {{2, 0xF0000000, 0x1000}, {4, 0xF0100000, 0x1000}}, true, {2, 4}, -1},
                    BarLayout{"OnlyBar2", {{2, 0xF0000000, 0x1000}}, true, {2}, -1},
                    BarLayout{"Bars1And3", {{1, 0xF0000000, 0x1000}, {3, 0xF0100000, 0x1000}}, true, {1, 3}, 1},
                    BarLayout{"NoBar", {}, true, {}, -1},
                    BarLayout{"IndexAboveFive", {{0, 0xF0000000, 0x1000}, {6, 0xF0100000, 0x1000}}, false, {}, -1},
                    BarLayout{"IndexTwice", {{0, 0xF0000000, 0x1000}, {0, 0xF0100000, 0x1000}}, false, {}, -1},
                    BarLayout{"LengthZero", {{0, 0xF0000000, 0x1000}, {1, 0xF0100000, 0}}, false, {}, -1}),
    [](const testing::TestParamInfo<BarLayout>& p) { return std::string(p.param.name); });

TEST_F(DiagEnumeration, VectorsGiveTheFreeVectorMask)
{
    struct Case {
        const char* vectors;
        uint32_t mask;
    };
    // n vectors give the mask (1 << n) - 1, and 32 or more give all ones. For example, 4 gives
    // 0xF.
    const Case cases[] = {{"0", 0}, {"4", 0xF}, {"31", 0x7FFFFFFF}, {"32", 0xFFFFFFFF}, {"40", 0xFFFFFFFF},
                          {"0xFFFFFFFF", 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vectors);
        revevo::Device d = revevo::standardDevice(0);
        d.vectors = c.vectors;
        ASSERT_TRUE(makeTree({d}));
        ASSERT_EQ(driverControlInitialization(), 0);
        DEVICE_INFO* record = nullptr;
        ASSERT_EQ(getDeviceInfo(0, &record), 0);
        ASSERT_EQ(openDevice(record), 0);
        EXPECT_EQ(record->freeVectors, c.mask);
        // Each case builds a new tree, so the state of the previous case is cleared first.
        Cleanup();
    }
}

TEST_F(DiagEnumeration, AdapterNamesFollowTheDevices)
{
    revevo::Device a = revevo::standardDevice(0);
    a.device = "0x1234";
    a.pciAddress = "0000:05:00.1";
    revevo::Device b = revevo::standardDevice(1);
    b.device = "0x12345";  // wider than four digits: masked
    b.pciAddress = "0000:1ff:1f.1f";
    ASSERT_TRUE(makeTree({a, b}));
    // The name list is null until initialization and again after HW_Close.
    EXPECT_EQ(HW_DeviceList(), nullptr);
    ASSERT_EQ(HW_Initialize(), 1);
    EXPECT_EQ(HW_NumberOfDevices(), 2);
    char** names = HW_DeviceList();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "Device:1234-005:00.1");
    // Name format: device ID, bus, slot and function, each limited to its digit count. So 0x12345
    // shows as 2345 and bus 0x1FF shows as 0FF.
    EXPECT_STREQ(names[1], "Device:2345-0FF:1F.F");
    for (int i = 2; i < 64; ++i) {
        // The unused entries, up to 64, hold a fixed placeholder with two trailing spaces.
        EXPECT_STREQ(names[i], "Device:FFFF-FFF:FF.F  ");
    }
    EXPECT_STREQ(HW_Device(1), "Device:2345-0FF:1F.F");
    EXPECT_EQ(HW_Device(2), nullptr);
    EXPECT_EQ(errorText(), "Attempting to reference a non-existant adapter in HW_Device()");
    HW_Close();
    EXPECT_EQ(HW_DeviceList(), nullptr);
}

TEST_F(DiagEnumeration, DeviceNumberMatchesExactlyAndClearsAStaleFailure)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    struct Case {
        const char* name;
        uint32_t adapter;
    };
    // The match is exact and case-sensitive, so a trailing space, an empty string and null all
    // fail.
    const Case cases[] = {{"Device:C601-002:00.0", 1},
                          {"Device:C601-001:00.0", 0},
                          {"device:c601-001:00.0", 0xFFFFFFFF},
                          {"Device:C601-001:00.0 ", 0xFFFFFFFF},
                          {"", 0xFFFFFFFF},
                          {nullptr, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
        // The failed call leaves an error behind, so a matching lookup must clear it back to flag
        // 0 and empty text.
        HW_Device(7);  // a stale failure
        EXPECT_EQ(HW_DeviceNumber(c.name), c.adapter);
        if (c.adapter == 0xFFFFFFFF) {
            EXPECT_EQ(HW_Fail(), 1);
            EXPECT_EQ(errorText(), "Attempting to reference a non-existant device name in HW_DeviceNumber()");
        } else {
            EXPECT_EQ(HW_Fail(), 0);
            EXPECT_EQ(errorText(), "");
        }
    }
}

TEST_F(DiagEnumeration, SecondInitializationFailsAndChangesNothing)
{
    ASSERT_TRUE(makeStandardTree(2));
    ASSERT_EQ(HW_Initialize(), 1);
    // A repeated call is refused and leaves the device count and the records unchanged.
    EXPECT_EQ(HW_Initialize(), 0);
    EXPECT_EQ(errorText(), "Attempting re-initialize in HW_Initialize()");
    EXPECT_EQ(HW_NumberOfDevices(), 2);
    EXPECT_EQ(getDeviceCount(), 2u);
}

TEST_F(DiagEnumeration, TooManyAdaptersFailAndARetryDoesNotDuplicateTheList)
{
    std::vector<revevo::Device> devices;
    for (unsigned n = 0; n < 65; ++n) {
        devices.push_back(revevo::standardDevice(n));
    }
    ASSERT_TRUE(makeTree(devices));
    EXPECT_EQ(HW_Initialize(), 0);
    EXPECT_EQ(errorText(), "We have exceeded the allowable number of adapters in HW_Initialize()");
    // With 65 entries, one over the limit of 64, no device record is kept.
    EXPECT_EQ(getDeviceCount(), 0u) << "a failed initialization keeps no device record";
    EXPECT_EQ(HW_DeviceList(), nullptr);

    // The renamed entry no longer starts with "revevo", so the retry finds exactly 64. Getting 64
    // rather than 128 shows that the list is not built twice.
    std::filesystem::rename(revevo::classEntryPath(root, "revevo64"), root + "/sys/class/revevo/other64");
    ASSERT_EQ(HW_Initialize(), 1) << HW_Error();
    EXPECT_EQ(HW_NumberOfDevices(), 64);
    EXPECT_EQ(getDeviceCount(), 64u);
    // Adapters follow the entries' alphasort order: revevo9 (bus 0x0A) comes last.
    EXPECT_STREQ(HW_Device(0), "Device:C601-001:00.0");
    EXPECT_STREQ(HW_Device(1), "Device:C601-002:00.0");
    // revevo10 sorts third. Its bus 0x0B is one more than its number, as with revevo0 at 001.
    EXPECT_STREQ(HW_Device(2), "Device:C601-00B:00.0");
    EXPECT_STREQ(HW_Device(63), "Device:C601-00A:00.0");
}

}  // namespace
