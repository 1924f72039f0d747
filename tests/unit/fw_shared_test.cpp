// Byte access to MAC address space, the small firmware readers and the decoding in the firmware
// reports, against the fake register interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_device.h"
#include "kv/fwshared.h"

namespace {

// Each test gets a freshly installed fake register interface and its handle.
class FwShared : public testing::Test {
protected:
    void SetUp() override { handle_ = fake::install(); }
    void TearDown() override { fake::uninstall(); }
    DeviceHandle* handle_ = nullptr;
};

// ---- macMemRead / macMemWrite ----

struct MemReadCase {
    uint32_t address;
    uint32_t count;
    std::vector<uint32_t> registersRead;
    std::vector<uint8_t> bytes;
};

TEST_F(FwShared, MacMemReadTakesOneRegisterPerDwordTouched)
{
    // Worked case: 0x13019 falls in dword 0x13018 = 0x44332211, whose bytes in little-endian order
    // are 11 22 33 44; starting at offset 1 gives 22 33 44. 0x1361E takes bytes 2 and 3 of 0x1361C
    // (BB AA), then 11 22 from 0x13620. A count of 0 reads no register.
    const MemReadCase cases[] = {
        {0x13019, 3, {0x13018}, {0x22, 0x33, 0x44}},
        {0x13620, 8, {0x13620, 0x13624}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0x1361E, 4, {0x1361C, 0x13620}, {0xBB, 0xAA, 0x11, 0x22}},
        {0x13622, 1, {0x13620}, {0x33}},
        {0x13620, 0, {}, {}},
    };
    for (const MemReadCase& c : cases) {
        SCOPED_TRACE(c.address);
        // Reinstalled for each case, so the reads checked are this case's own.
        fake::install();
        fake::registers[0x13018] = 0x44332211;
        fake::registers[0x1361C] = 0xAABBCCDD;
        fake::registers[0x13620] = 0x44332211;
        fake::registers[0x13624] = 0x88776655;
        // One extra sentinel byte shows any write past the count.
        std::vector<uint8_t> buffer(c.count + 1, 0xEE);
        macMemRead(handle_, c.address, c.count, buffer.data());
        EXPECT_EQ(fake::reads(), c.registersRead);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.count), c.bytes);
        EXPECT_EQ(buffer[c.count], 0xEE);   // nothing past the count
    }
}

struct MemWriteCase {
    uint32_t address;
    std::vector<uint8_t> data;
    std::vector<uint32_t> registersRead;
    std::vector<std::pair<uint32_t, uint32_t>> registersWritten;
};

TEST_F(FwShared, MacMemWriteMergesPartDwordsAndWritesWholeOnes)
{
    // Whole aligned dwords are written without a read. A partial dword is read, merged and written
    // back: 0xAB at 0x12011 replaces byte 1 of 0x44332211, giving 0x4433AB11. Three bytes at
    // 0x12012 fill bytes 2 and 3 of 0x12010 and byte 0 of 0x12014.
    const MemWriteCase cases[] = {
        {0x12A4C, {1, 0, 0, 0, 2, 0, 0, 0}, {}, {{0x12A4C, 1}, {0x12A50, 2}}},
        {0x12011, {0xAB}, {0x12010}, {{0x12010, 0x4433AB11}}},
        {0x12012, {0xAB, 0xCD, 0xEF}, {0x12010, 0x12014}, {{0x12010, 0xCDAB2211}, {0x12014, 0x887766EF}}},
        {0x12014, {0x01, 0x02}, {0x12014}, {{0x12014, 0x88770201}}},
        {0x12011, {}, {0x12010}, {{0x12010, 0x44332211}}},   // count 0, unaligned: rewritten as it was
        {0x12010, {}, {}, {}},
    };
    for (const MemWriteCase& c : cases) {
        SCOPED_TRACE(c.address);
        fake::install();
        fake::registers[0x12010] = 0x44332211;
        fake::registers[0x12014] = 0x88776655;
        macMemWrite(handle_, c.address, static_cast<uint32_t>(c.data.size()), c.data.data());
        EXPECT_EQ(fake::reads(), c.registersRead);
        std::vector<std::pair<uint32_t, uint32_t>> written;
        // Keeps only the writes from the access log, in the order they happened.
        for (const fake::Access& a : fake::log) {
            if (a.kind == 'w') {
                written.emplace_back(a.address, a.value);
            }
        }
        EXPECT_EQ(written, c.registersWritten);
    }
}

TEST_F(FwShared, SmallReadersAndTheAcknowledgement)
{
    fake::registers[0x13620] = 0x00000003;
    EXPECT_EQ(fwPhyHealthReady(handle_), 1u);
    // 0xFE sets every bit of the low byte except bit 0, and reads as not ready.
    fake::registers[0x13620] = 0x000000FE;
    EXPECT_EQ(fwPhyHealthReady(handle_), 0u);
    // 0x13008 is still unset here; once it holds a value, the version counts as present.
    EXPECT_EQ(fwVersionPresent(handle_), 0u);
    fake::registers[0x13008] = 0x00580103;
    EXPECT_EQ(fwVersionPresent(handle_), 1u);

    fake::install();
    // Two whole aligned dwords, so both values are stored directly, with no read.
    fwAgentAckWrite(handle_, 0x00001000, 0x00000200);
    EXPECT_EQ(fake::reads(), std::vector<uint32_t>{});
    EXPECT_EQ(fake::registers[0x12A4C], 0x1000u);
    EXPECT_EQ(fake::registers[0x12A50], 0x200u);
}

TEST_F(FwShared, FirmwareStatisticsAsAnMsmRecord)
{
    // Every dword a distinct value, so a counter read from another word shows.
    for (uint32_t a = 0x13700; a < 0x13770; a += 4) {
        // Each value carries its own address in the low bits, so a counter taken from the wrong
        // word shows which word it came from.
        fake::registers[a] = 0x01000000 | a;
    }
    MsmCounters counters = {};
    fwStatsToMsmCounters(handle_, &counters);
    EXPECT_EQ(counters.mapA, 1);
    // The counters the firmware fills; the slots it lacks hold all ones.
    const struct {
        const char* name;
        uint64_t MsmCounters::* counter;
        uint64_t value;
    } filled[] = {
        {"txUnicastOctets", &MsmCounters::txUnicastOctets, 0x0101370C01013708u},
        {"txMulticastOctets", &MsmCounters::txMulticastOctets, 0x0101371401013710u},
        {"txBroadcastOctets", &MsmCounters::txBroadcastOctets, 0x0101371C01013718u},
        {"rxUnicastOctets", &MsmCounters::rxUnicastOctets, 0x0101372401013720u},
        {"rxMulticastOctets", &MsmCounters::rxMulticastOctets, 0x0101372C01013728u},
        {"rxBroadcastOctets", &MsmCounters::rxBroadcastOctets, 0x0101373401013730u},
        {"txUnicastFrames", &MsmCounters::txUnicastFrames, 0x01013738u},
        {"txMulticastFrames", &MsmCounters::txMulticastFrames, 0x0101373Cu},
        {"txBroadcastFrames", &MsmCounters::txBroadcastFrames, 0x01013740u},
        {"txErrors", &MsmCounters::txErrors, 0x01013744u},
        {"rxUnicastFrames", &MsmCounters::rxUnicastFrames, 0x01013748u},
        {"rxMulticastFrames", &MsmCounters::rxMulticastFrames, 0x0101374Cu},
        {"rxBroadcastFrames", &MsmCounters::rxBroadcastFrames, 0x01013750u},
        {"rxDroppedFrames", &MsmCounters::rxDroppedFrames, 0x01013754u},
        {"rxErrors", &MsmCounters::rxErrors, 0x01013758u},
        {"txGoodFrames", &MsmCounters::txGoodFrames, 0x0101375Cu},
        {"rxGoodFrames", &MsmCounters::rxGoodFrames, 0x01013760u},
    };
    for (const auto& f : filled) {
        EXPECT_EQ(counters.*f.counter, f.value) << f.name;
    }
    // Counter slots the firmware has no word for are set to all ones.
    EXPECT_EQ(counters.rxPackets, ~uint64_t{0});
    EXPECT_EQ(counters.txHalfDuplexDeferred, ~uint64_t{0});
}

// ---- report decoding ----

std::string capture(void (*print)())
{
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// Globals, because capture takes a plain function with no arguments.
FwStatistics statistics;
FwDriverRequest request;
FwSnrMargins margins;

void printStatistics()
{
    fwPrintStatistics(&request, &statistics, &margins);
}

void setStatus(uint32_t address, uint8_t value)
{
    // Addresses are absolute MAC addresses, turned into offsets in the status image.
    statistics.image[address - FwStatusAddress] = value;
}

TEST(FwReports, StatusAreaNamesHaveTheirFallbacks)
{
    const struct {
        uint32_t address;
        uint8_t value;
        const char* line;
    } cases[] = {
        {0x13014, 0x62, "    Rate: 10G\n"},
        {0x13014, 0x62, "    State: UP\n"},
        {0x13014, 0x70, "    Rate: INVALID\n"},
        {0x13014, 0x70, "    State: DOWN\n"},
        {0x13014, 0x10, "    Rate: INVALID\n"},
        {0x13014, 0x21, "    Rate: 100M\n"},
        {0x13019, 0, "    Last wake reason: UNKNOWN\n"},
        {0x13019, 1, "    Last wake reason: PANIC\n"},
        {0x13019, 4, "    Last wake reason: UNKNOWN\n"},
        {0x13019, 5, "    Last wake reason: UNKNOWN\n"},
        {0x13019, 6, "    Last wake reason: MDNS\n"},
        {0x13019, 13, "    Last wake reason: TIMER\n"},
        {0x13019, 14, "    Last wake reason: UNKNOWN\n"},
        {0x13019, 255, "    Last wake reason: UNKNOWN\n"},
        {0x1366C, 5 << 2, "        Cause: Address error exception (store)\n"},
        {0x1366C, 4 << 2, "        Cause: Address error exception (load or instruction fetch)\n"},
        {0x1366C, 0x83, "        Cause: Interrupt\n"},
        // The high bits of a field that does not fill its byte or word.
        {0x1301B, 0x0F, "    Last wake packet length: 3840\n"},
        {0x13774, 0x3F, "    L2 filter base index: 63\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // All three inputs are zeroed for each case, so only the one field set differs from zero.
        std::memset(&statistics, 0, sizeof statistics);
        std::memset(&request, 0, sizeof request);
        std::memset(&margins, 0, sizeof margins);
        setStatus(c.address, c.value);
        EXPECT_NE(capture(printStatistics).find(c.line), std::string::npos);
    }
}

FwLinkControl linkControl;

void printLinkControl()
{
    fwPrintLinkControl(&linkControl);
}

TEST(FwReports, OperatingModes)
{
    const char* const names[16] = {"INVALID", "ACTIVE", "SLEEP_PROXY", "LOW_POWER", "SHUTDOWN", "INVALID",
                                   "INVALID", "INVALID", "INVALID", "INVALID", "INVALID", "INVALID",
                                   "INVALID", "INVALID", "INVALID", "INVALID"};
    for (uint16_t mode = 0; mode < 16; ++mode) {
        // The upper twelve bits are all set, so the mode must come from the low four bits alone.
        linkControl.bits = static_cast<uint16_t>(0xFFF0 | mode);
        const std::string text = capture(printLinkControl);
        // rfind with position 0 checks that the report starts with this line.
        EXPECT_EQ(text.rfind(std::string("    Operating Mode: [") + names[mode] + "],", 0), 0u) << mode;
    }
}

FwLinkOptions linkOptions;

void printLinkOptions()
{
    fwPrintLinkOptions(&linkOptions);
}

// One bit at a time: exactly the flag it belongs to shows '+'.
TEST(FwReports, LinkOptionBits)
{
    const struct {
        uint32_t bit;
        const char* flag;
    } cases[] = {
        {0, "Link Up [+]"}, {1, "Link Renegotiate [+]"}, {2, "Minimal Link Speed [+]"}, {3, "Internal Loopback [+]"},
        {4, "External Loopback [+]"}, {5, "10M HD [+]"}, {6, "100M HD [+]"}, {7, "1G HD [+]"},
        {8, "Rates: 10M [+]"}, {9, " 100M [+], 100M HD"}, {10, " 1G [+], 1G HD"}, {11, " 2.5G [+], N2.5G"},
        {12, "N2.5G [+]"}, {13, " 5G [+], N5G"}, {14, "N5G [+]"}, {15, " 10G [+]\n"},
        {16, "EEE: 100M [+]"}, {17, ", 1G [+], 2.5G"}, {18, ", 2.5G [+], 5G"}, {19, ", 5G [+], 10G"},
        {20, ", 10G [+]\n"}, {24, "Pause RX [+]"}, {25, "Pause TX [+]"}, {27, "Downshift [+]"},
    };
    for (const auto& c : cases) {
        linkOptions.bits = uint32_t{1} << c.bit;
        const std::string text = capture(printLinkOptions);
        EXPECT_NE(text.find(c.flag), std::string::npos) << c.bit << "\n" << text;
        // Exactly one '+', so a bit never lights a second flag.
        size_t pluses = 0;
        for (char ch : text) {
            pluses += ch == '+';
        }
        EXPECT_EQ(pluses, 1u) << c.bit;
    }
    // The top four bits, 0xA, give the retry count of 10.
    linkOptions.bits = 0xA0000000;
    EXPECT_NE(capture(printLinkOptions).find("Downshift Retries [10]"), std::string::npos);
}

FwConfig config;

void printConfig()
{
    fwPrintConfig(&config);
}

TEST(FwReports, GpioPins)
{
    std::memset(&config, 0, sizeof config);
    config.gpio[0] = 0x5A61;
    // Pins 3 to 23 stay zero.
    config.gpio[1] = 0x00006003;   // function 6 has no name
    config.gpio[2] = 0x0001F302;
    const std::string text = capture(printConfig);
    EXPECT_NE(text.find("\n 0    Out OD    0     0  +       +         -     8 mA       -    +     Temp\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n 1   Unknown    0     0  -       -         -     2 mA       -    -  Unk.  6\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n 2    Out PP    0     0  -       -         -    12 mA       -    -  Unk. 31\n"),
              std::string::npos);
    // An all-zero pin prints as input with the default function, and the table reaches pin 23.
    EXPECT_NE(text.find("\n23        In    0     0  -       -         -     2 mA       -    -  Default\n"),
              std::string::npos);
}

// The rates of an LED's link and traffic lines: 10M is bit 5 and 100M bit 4 of each byte.
TEST(FwReports, LedRates)
{
    std::memset(&config, 0, sizeof config);
    config.led[1].control.link = 0x10;
    config.led[1].control.traffic = 0x20;
    const std::string text = capture(printConfig);
    const size_t led1 = text.find("LED1 Control:\n");
    ASSERT_NE(led1, std::string::npos) << text;
    // Cut from the LED1 heading to the LED2 heading, so lines of other LEDs cannot match.
    const std::string led = text.substr(led1, text.find("LED2 Control:\n") - led1);
    EXPECT_NE(led.find("\n    Link: 10M [-], 100M [+], 1G [-], 2.5G [-], 5G [-], 10G [-],\n"), std::string::npos) << led;
    EXPECT_NE(led.find("\n    Traffic: 10M [+], 100M [-], 1G [-], 2.5G [-], 5G [-], 10G [-],\n"), std::string::npos)
        << led;
}

}  // namespace
