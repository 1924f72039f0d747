// corvane2's options, their checks and the help text.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane2.h"
#include "kv/status.h"
#include "kv/tool.h"

namespace {

// Long-only options get keys from 256 up, so they can never equal a single-character key such as
// 'h', 'd' or 's'.
constexpr int OptionPhyId = 256;
constexpr int OptionTestMode = 257;
constexpr int OptionTone = 258;

// Long options take two dashes here (getopt_long).
constexpr ToolOption OptionTable[] = {
    {"help", no_argument, 'h', nullptr},
    {"phy_id", required_argument, OptionPhyId, nullptr},
    {"speed", required_argument, 's', nullptr},
    {"test-mode", required_argument, OptionTestMode, nullptr},
    {"linearity-tone", required_argument, OptionTone, nullptr},
};
// Derived from the table, so adding a row to OptionTable needs no other change.
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

// Indexed by PhySpeed value, so the order must match the enum: index 3 is "2.5G" for Speed2G5.
// Both the speed lookup in handleOption and phySpeedName rely on this.
const char* const SpeedNames[] = {"None", "100M", "1G", "2.5G", "5G", "10G"};

}  // namespace

void phyTestModePrintUsage()
{
    toolPrintUsageHeader("IEEE tests");
    // The per-speed test mode numbers listed here must stay in step with the limits checked in
    // validate and handleOption.
    std::printf("Usage: corvane2 -d DEVICE [--phy_id PHY_ID] -s SPEED --test-mode TEST\n"
                "                  [--linearity-tone TONE]\n"
                "\n"
                "Options:\n"
                "\n"
                "    -h, --help          Display help message.\n"
                "    -d DEVICE           Device name from lorkest tool.\n"
                "    -s SPEED, --speed SPEED\n"
                "                        PHY speed to set: 100M, 1G, 2.5G, 5G or 10G.\n"
                "    --phy_id PHY_ID     PHY device ID. By default the program will try to\n"
                "                        detect it automatically.\n"
                "    --test-mode TEST    Test Mode number.\n"
                "                            For 100M:\n"
                "                                1 - IEEE Test Mode: MLT-3 Idle Sequence.\n"
                "                                2 - ANSI Jitter Test.\n"
                "                                3 - ANSI Droop Test.\n"
                "                            For 1G:\n"
                "                                1 - Transmit waveform test.\n"
                "                                2 - Master transmit jitter test.\n"
                "                                3 - Slave transmit jitter test.\n"
                "                                4 - Transmitter distortion test.\n"
                "                            For 2.5G, 5G and 10G:\n"
                "                                1 - Master source for slave mode jitter test.\n"
                "                                2 - Master mode jitter test.\n"
                "                                3 - Slave mode jitter test.\n"
                "                                4 - Transmitter distortion test.\n"
                "                                5 - PSD and power level test.\n"
                "                                6 - Transmitter Droop test.\n"
                "                                7 - Pseudo random test mode for BER Monitor.\n"
                "    --linearity-tone TONE\n"
                "                        Linearity tone number (Transmitter Test Frequency).\n"
                "                            For Test Mode 4 only (2.5G, 5G, 10G):\n"
                "                                1 - Dual Tone #1.\n"
                "                                2 - Dual Tone #2.\n"
                "                                3 - Dual Tone #3.\n"
                "                                4 - Dual Tone #4.\n"
                "                                5 - Dual Tone #5.\n");
}

namespace {

// A number argument: no sign, nothing after the number, base detection. Values beyond 32 bits are
// refused too (strtoul would keep 64 of them and the checks below would see a cut value).
int parseNumber(const char* text, const char* what, unsigned long* value)
{
    // Any dash is refused, not only a leading one, because strtoul would accept "-1" and wrap it
    // to a huge unsigned value.
    if (text == nullptr || text[0] == '\0' || text[0] == '-' || std::strchr(text, '-') != nullptr) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text != nullptr ? text : "");
        return StatusBadArgument;
    }
    // Cleared first because strtoul only sets errno on overflow and never resets it.
    errno = 0;
    char* end = nullptr;
    *value = std::strtoul(text, &end, 0);
    // Base 0 reads "0x10" as 16 and "010" as 8. "12abc" leaves end on 'a' and is refused. On a
    // 64-bit long, "0x100000000" passes strtoul but fails the 32-bit limit.
    if (*end != '\0' || end == text || errno == ERANGE || *value > 0xFFFFFFFFul) {
        std::printf("Error: Failed to parse %s - '%s'\n", what, text);
        return StatusBadArgument;
    }
    return StatusOk;
}

// The combination, checked in a fixed order once every option is read.
int validate(const TestModeOptions& options)
{
    // The checks run in order and only the first failing one is reported. With neither a device
    // nor a test mode given, only the device message appears.
    const char* message = nullptr;
    if (options.device == nullptr) {
        message = "Error: Device name is not specified";
    } else if (options.testMode == 0) {
        message = "Error: Test mode is not specified";
    } else if (options.speed == SpeedNone) {
        message = "Error: Speed is not specified";
    } else if (options.speed == Speed100M && options.testMode > 3) {
        // For 100M and a test mode of 4 or more, this message is reported even when a tone is also
        // given, because it comes before the tone checks.
        message = "Error: This test mode is not supported for 100M rate. Check '-h' option for details.";
    } else if (options.speed == Speed1G && options.testMode > 4) {
        message = "Error: This test mode is not supported for 1G rate. Check '-h' option for details.";
    } else if (options.tone != 0 && options.speed == Speed1G && options.testMode == 4) {
        // This 1G case must come before the general tone check below, or 1G with mode 4 and a tone
        // would pass it, since its mode is 4.
        message = "Error: Linearity Tone option is available for Test Mode 4 only for 2.5G, 5G or 10G rate.";
    } else if (options.tone != 0 && options.testMode != 4) {
        message = "Error: Linearity Tone option is available for Test Mode 4 only.";
    }
    if (message == nullptr) {
        return StatusOk;
    }
    std::printf("%s\n", message);
    // Bad combinations return StatusCommandLine, while unparsable numbers return StatusBadArgument
    // from parseNumber.
    return StatusCommandLine;
}

// The tool's own options.
int handleOption(int key, const char* argument, void* context)
{
    auto* options = static_cast<TestModeOptions*>(context);
    unsigned long number = 0;
    switch (key) {
    case 's':
        // The loop starts at Speed100M, so "None" is never accepted. The comparison is exact and
        // case-sensitive, so "1g" is refused.
        for (int i = Speed100M; i <= Speed10G; ++i) {
            if (std::strcmp(argument, SpeedNames[i]) == 0) {
                options->speed = static_cast<PhySpeed>(i);
                return StatusOk;
            }
        }
        std::printf("Error: Wrong speed value '%s'\n", argument);
        return StatusCommandLine;
    case OptionTestMode:
        if (int status = parseNumber(argument, "test mode", &number); status != StatusOk) {
            return status;
        }
        // Accepts 0 to 7. A value of 0 passes here, but validate then reports it as not specified,
        // because 0 means "not given". The per-speed upper limits are left to validate.
        if (number >= 8) {
            std::printf("Error: Wrong test mode - %d\n", static_cast<int>(number));
            return StatusCommandLine;
        }
        options->testMode = static_cast<uint32_t>(number);
        return StatusOk;
    case OptionTone:
        if (int status = parseNumber(argument, "linearity tone", &number); status != StatusOk) {
            return status;
        }
        // Accepts 0 to 5. A tone of 0 is the same as not giving one, and 5 is the last entry in
        // the frequency table used for the register value.
        if (number >= 6) {
            std::printf("Error: Wrong linearity tone - %d\n", static_cast<int>(number));
            return StatusCommandLine;
        }
        options->tone = static_cast<uint32_t>(number);
        return StatusOk;
    case OptionPhyId:
        if (int status = parseNumber(argument, "PHY ID", &number); status != StatusOk) {
            return status;
        }
        // The value is masked to 31 bits so it stays non-negative and can never become -1, which
        // means "probe". For example, 0xFFFFFFFF becomes 0x7FFFFFFF.
        options->phyId = static_cast<int32_t>(number & 0x7FFFFFFFu);
        return StatusOk;
    default:
        // Any key without a case here fails the parse.
        return StatusCommandLine;
    }
}

}  // namespace

const char* phySpeedName(PhySpeed speed)
{
    // Values outside the enum map to "None" instead of indexing past the table.
    return speed >= SpeedNone && speed <= Speed10G ? SpeedNames[speed] : SpeedNames[SpeedNone];
}

// Field order matches the struct: device, phyId, speed, testMode, tone.
TestModeOptions phyTestModeDefaultOptions() { return {nullptr, -1, SpeedNone, 0, 0}; }

int phyTestModeParseOptions(int argc, char** argv, TestModeOptions* options)
{
    *options = phyTestModeDefaultOptions();
    ToolParseRules rules;
    // With longOnly off, single-dash arguments are read as short options only.
    rules.longOnly = false;
    // No -t: the device's family is guessed from its name.
    if (int status = toolParseOptionsWith(argc, argv, "-hd:s:", OptionTable, OptionCount, phyTestModePrintUsage,
                                          &options->device, nullptr, handleOption, options, rules);
        status != StatusOk) {
        // The parser's status comes back unchanged, including ToolHelpShown, so a help request
        // never reaches validate.
        return status;
    }
    // Validation waits until the whole command line is read, so the options may come in any order.
    return validate(*options);
}
