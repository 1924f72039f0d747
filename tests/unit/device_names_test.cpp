// Family keywords, the family a name selects, and the PCI and TCP device-name forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kv/device.h"
#include "kv/status.h"

namespace {

// Only the exact upper- or lower-case spelling of a keyword selects a family. Mixed case, a
// trailing space, an extra letter or the empty string give Auto.
TEST(FamilyKeyword, OnlyAllUpperOrAllLowerCase)
{
    struct Case {
        const char* text;
        DeviceFamily family;
    };
    const Case cases[] = {
        {"PCI", Pci}, {"pci", Pci}, {"J3", J3}, {"j3", J3},       {"BB", Bb},   {"bb", Bb},     {"TCP", Tcp},
        {"tcp", Tcp}, {"DIAG", Diag}, {"diag", Diag}, {"Pci", Auto}, {"Diag", Auto}, {"PCI ", Auto}, {"", Auto},
        {"PCIe", Auto},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devFamilyFromKeyword(c.text), c.family) << c.text;
    }
    // With no keyword the family is Auto, while the default device name is the PCI form.
    EXPECT_EQ(devDefaultFamily(), Auto);
    EXPECT_STREQ(devDefaultName(), "PCI");
}

// Suffixes are tried first: ":I2C" and ":MDIO" give J3, and a numeric suffix gives Bb, with bb1:12
// still Bb and bb1:13 falling through. Next, the TCP and "Device:" prefixes give Tcp and Diag.
// Anything else, the empty name included, is Pci. "Device:x:I2C" is J3 because the suffix wins.
TEST(FamilyGuess, SuffixesThenPrefixesThenPci)
{
    struct Case {
        const char* name;
        DeviceFamily family;
    };
    const Case cases[] = {
        {"FT01:I2C", J3},        {"FT01:MDIO", J3},  {"bb1:0", Bb},      {"bb1:11", Bb},
        {"bb1:12", Bb},          {"bb1:13", Pci},    {"TCP[a,b]", Tcp},  {"TCPx", Tcp},
        {"Device:C601-001:00.0", Diag}, {"0000-01:00.0", Pci}, {"Pci", Pci}, {"", Pci},
        // The suffix rules come first: a TCP name ending in ":0" is a BB name.
        {"TCP[a,b:0", Bb},       {"Device:x:I2C", J3}, {"i2c", Pci},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devFamilyFromName(c.name), c.family) << c.name;
    }
}

// domain through function are checked only when reason is null.
struct PciCase {
    const char* name;
    const char* reason;      // nullptr when the name parses
    unsigned domain, bus, device, function;
};

class PciName : public testing::TestWithParam<PciCase> {};

TEST_P(PciName, ParsesOrGivesTheReason)
{
    const PciCase& c = GetParam();
    // Start values no case expects, so a failed parse is seen to leave the address untouched.
    PciAddress address = {0x1111, 0x22, 0x33};
    const char* reason = pciNameParse(c.name, &address);
    if (c.reason != nullptr) {
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        // Nothing is stored when the parse fails.
        EXPECT_EQ(address.domain, 0x1111);
        EXPECT_EQ(address.bus, 0x22);
        EXPECT_EQ(address.deviceFunction, 0x33);
        return;
    }
    ASSERT_EQ(reason, nullptr) << reason;
    EXPECT_EQ(address.domain, c.domain);
    EXPECT_EQ(address.bus, c.bus);
    // The device fills the low five bits and the function the three above, so 1f.7 packs to 0x1F |
    // 7 << 5 = 0xFF.
    EXPECT_EQ(address.deviceFunction, c.device | c.function << 5);
}

// Every part is optional: a lone number is the device, "01:" sets only the bus, and "-:." or the
// empty name give all zeros. Each part is read as hex, with or without 0x. ffff-ff:1f.7 is
// accepted, while one digit more in a part, or function 8, is refused. A stray character such as a
// trailing space, a second dot or a second dash is reported against the part it falls in.
INSTANTIATE_TEST_SUITE_P(
    Forms, PciName,
    testing::Values(PciCase{"1:0.0", nullptr, 0, 1, 0, 0}, PciCase{"3", nullptr, 0, 0, 3, 0},
                    PciCase{"01:", nullptr, 0, 1, 0, 0}, PciCase{"0000-01:00.0", nullptr, 0, 1, 0, 0},
                    PciCase{"ffff-ff:1f.7", nullptr, 0xFFFF, 0xFF, 0x1F, 7},
                    PciCase{"0x12-0xab:0x1c.0x5", nullptr, 0x12, 0xAB, 0x1C, 5},
                    PciCase{"-:.", nullptr, 0, 0, 0, 0}, PciCase{"", nullptr, 0, 0, 0, 0},
                    PciCase{"2.", nullptr, 0, 0, 2, 0},
                    PciCase{"10000-00:00.0", "Invalid domain number", 0, 0, 0, 0},
                    PciCase{"g-0:0", "Invalid domain number", 0, 0, 0, 0},
                    PciCase{"100:0", "Invalid bus number", 0, 0, 0, 0},
                    PciCase{"0:100", "Invalid device number", 0, 0, 0, 0},
                    PciCase{"0:1f.8", "Invalid function number", 0, 0, 0, 0},
                    PciCase{"Pci", "Invalid device number", 0, 0, 0, 0},
                    PciCase{"0:1 ", "Invalid device number", 0, 0, 0, 0},
                    PciCase{"0x", "Invalid device number", 0, 0, 0, 0},
                    PciCase{"0:0.1.2", "Invalid function number", 0, 0, 0, 0},
                    // Very long numbers are refused, never wrapped round to a small value.
                    PciCase{"100000000000000001", "Invalid device number", 0, 0, 0, 0},
                    PciCase{"1-0:0.10000000000000000000000007", "Invalid function number", 0, 0, 0, 0},
                    PciCase{"0-1-2:3", "Invalid bus number", 0, 0, 0, 0}));

struct TcpCase {
    const char* name;
    int status;
    const char* server;
    const char* device;
};

TEST(TcpName, LastCommaSplitsAndLongPartsAreRefused)
{
    // Parts of 29 characters are accepted and 30 refused, for the server and the device alike.
    const std::string part29(29, 's');
    const std::string part30(30, 's');
    const std::string ok29 = "TCP[" + part29 + "," + part29 + "]";
    const std::string longServer = "TCP[" + part30 + ",dev]";
    const std::string longDevice = "TCP[srv," + part30 + "]";
    // The split is at the last comma, so "a,b,c" gives server "a,b". Empty parts are accepted, and
    // a missing bracket or comma is refused.
    const TcpCase cases[] = {
        {"TCP[srv,dev]", StatusOk, "srv", "dev"},
        {"TCP[a,b,c]", StatusOk, "a,b", "c"},
        {"TCP[,]", StatusOk, "", ""},
        {ok29.c_str(), StatusOk, part29.c_str(), part29.c_str()},
        {"TCP[nocomma]", StatusBadArgument, "", ""},
        {"TCPsrv,dev]", StatusBadArgument, "", ""},
        {"TCP[srv,dev", StatusBadArgument, "", ""},
        {"TCP", StatusBadArgument, "", ""},
        {longServer.c_str(), StatusBadArgument, "", ""},
        {longDevice.c_str(), StatusBadArgument, "", ""},
    };
    for (const TcpCase& c : cases) {
        TcpDeviceName parsed;
        testing::internal::CaptureStdout();
        // A successful parse prints nothing; a failure prints one error line quoting the whole
        // input.
        int status = tcpNameParse(c.name, &parsed);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.name;
        if (c.status == StatusOk) {
            EXPECT_EQ(out, "");
            EXPECT_STREQ(parsed.server, c.server) << c.name;
            EXPECT_STREQ(parsed.device, c.device) << c.name;
        } else {
            EXPECT_EQ(out, std::string("Error: Failed to parse TCP device name - '") + c.name + "'\n");
        }
    }
}

// The bit fields pack from the low end: adapter in bits 0-13, family from bit 14 (Diag reads as
// 5), PHY address from bit 17, bus address from bit 24, and the cache bit at 31. The word is
// copied out with memcpy, so the compiler's field layout is checked too.
TEST(DeviceHandle, BitWordLayout)
{
    DeviceHandle handle = {};
    handle.adapter = 0x1234;
    handle.family = Diag;
    handle.phyAddress = 0x25;
    handle.busAddress = 0x79;
    handle.cacheMode = 1;
    uint32_t word;
    std::memcpy(&word, &handle, sizeof word);
    EXPECT_EQ(word, 0x1234u | 5u << 14 | 0x25u << 17 | 0x79u << 24 | 1u << 31);
}

}  // namespace
