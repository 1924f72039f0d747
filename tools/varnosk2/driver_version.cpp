// The driver's version text, "MAJOR.MINOR", against the version the test needs.
#include <cstdio>
#include <string>

#include "kv/status.h"
#include "regtools/option_number.h"
#include "varnosk2/driver_version.h"

namespace {

// The part of text from *at up to the next '.' or newline; *at moves past that separator.
std::string part(const std::string& text, size_t* at)
{
    const size_t end = text.find_first_of(".\n", *at);
    std::string word = text.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
    *at = end == std::string::npos ? text.size() : end + 1;
    return word;
}

}  // namespace

int driverVersionCheck(const char* text, uint32_t requiredMajor, uint32_t requiredMinor)
{
    const std::string version = text != nullptr ? text : "";
    size_t at = 0;
    const std::string majorText = part(version, &at);
    const std::string minorText = part(version, &at);
    uint32_t major = 0;
    uint32_t minor = 0;
    if (parseUnsignedOption(majorText.c_str(), &major) != StatusOk ||
        parseUnsignedOption(minorText.c_str(), &minor) != StatusOk) {
        std::printf("\nError: Failed to parse ReDeraZuvezo version: \"%s\" \n\n", version.c_str());
        return StatusBadArgument;
    }
    if (major >= requiredMajor && minor >= requiredMinor) {
        std::printf("    ReDeraZuvezo ver. : %u.%u\n", major, minor);
        return StatusOk;
    }
    std::printf("\nError: Unaccepatable driver version: %u.%u. \nPlease use ReDeraZuvezo v%u.%u or later. \n\n", major,
                minor, requiredMajor, requiredMinor);
    return StatusBadArgument;
}
