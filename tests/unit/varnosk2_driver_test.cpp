// The driver's version text against the version a test needs: the line or message printed and the
// status, for each way the text can be right or wrong.
#include <gtest/gtest.h>

#include <string>

#include "kv/status.h"
#include "varnosk2/driver_version.h"

namespace {

// The expected message for a version below the one needed: blank lines around it and a space
// before each newline, matched byte for byte.
std::string refused(const char* shown, const char* needed)
{
    return std::string("\nError: Unaccepatable driver version: ") + shown + ". \nPlease use ReDeraZuvezo v" + needed +
           " or later. \n\n";
}

// The expected message for a text that cannot be read; the text is quoted exactly as it was
// passed.
std::string unparsed(const char* text)
{
    return std::string("\nError: Failed to parse ReDeraZuvezo version: \"") + text + "\" \n\n";
}

TEST(DriverVersionCheck, AcceptsRefusesAndReportsUnreadableTexts)
{
    // major and minor are the version the test needs. The rows show C prefix rules ("0x10.010"
    // reads as 16.8 and prints in decimal), "3\n2" being accepted as 3.2, the 32-bit maximum being
    // accepted, and one past it being refused as unreadable.
    const struct {
        const char* text;
        uint32_t major, minor;
        int status;
        std::string output;
    } cases[] = {
        {"2.3", 2, 3, StatusOk, "    ReDeraZuvezo ver. : 2.3\n"},
        {"2.3\n", 1, 0, StatusOk, "    ReDeraZuvezo ver. : 2.3\n"},
        {"0x10.010", 16, 8, StatusOk, "    ReDeraZuvezo ver. : 16.8\n"},
        {"4.1.7", 4, 1, StatusOk, "    ReDeraZuvezo ver. : 4.1\n"},            // a third part is not looked at
        {"3\n2", 3, 2, StatusOk, "    ReDeraZuvezo ver. : 3.2\n"},
        {"1.9", 2, 0, StatusBadArgument, refused("1.9", "2.0")},
        {"2.1", 2, 2, StatusBadArgument, refused("2.1", "2.2")},
        {"3.0", 2, 5, StatusBadArgument, refused("3.0", "2.5")},              // each part on its own
        {"4294967295.4294967295", 1, 1, StatusOk, "    ReDeraZuvezo ver. : 4294967295.4294967295\n"},
        {"2", 1, 0, StatusBadArgument, unparsed("2")},
        {"", 0, 0, StatusBadArgument, unparsed("")},
        {"2.", 0, 0, StatusBadArgument, unparsed("2.")},
        {".3", 0, 0, StatusBadArgument, unparsed(".3")},
        {"2..3", 0, 0, StatusBadArgument, unparsed("2..3")},
        {"v2.3", 0, 0, StatusBadArgument, unparsed("v2.3")},
        {"2.3beta", 0, 0, StatusBadArgument, unparsed("2.3beta")},
        {"2.-3", 0, 0, StatusBadArgument, unparsed("2.-3")},
        {"4294967296.0", 0, 0, StatusBadArgument, unparsed("4294967296.0")},
    };
    // Output and status are both checked for every row, with the text streamed into the failure
    // message.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int status = driverVersionCheck(c.text, c.major, c.minor);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
}

}  // namespace
