// The driver's version check on arbitrary texts and required versions: only its two statuses, and an
// accepted text is one whose first two parts the option parser reads as at least the required ones.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv/status.h"
#include "regtools/option_number.h"
#include "varnosk2/driver_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    static_cast<void>(quiet);
    if (size < 2) {
        return 0;
    }
    const uint32_t requiredMajor = data[0];
    const uint32_t requiredMinor = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const int status = driverVersionCheck(text.c_str(), requiredMajor, requiredMinor);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk) {
        const std::string seen = text.c_str();   // up to the first NUL
        const size_t first = seen.find_first_of(".\n");
        const size_t second = first == std::string::npos ? std::string::npos : seen.find_first_of(".\n", first + 1);
        uint32_t major = 0;
        uint32_t minor = 0;
        if (first == std::string::npos ||
            parseUnsignedOption(seen.substr(0, first).c_str(), &major) != StatusOk ||
            parseUnsignedOption(seen.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                     : second - first - 1).c_str(),
                                &minor) != StatusOk ||
            major < requiredMajor || minor < requiredMinor) {
            std::abort();
        }
    }
    return 0;
}
