// parseUnsignedOption on arbitrary texts: a number it accepts is exactly what the text spells, and no
// text with a minus sign, or a value beyond 32 bits, is accepted.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kv/status.h"
#include "regtools/option_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t value = 0xA5A5A5A5;
    const int status = parseUnsignedOption(text.c_str(), &value);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk) {
        // The parser sees the text up to its first NUL, as an option's argument would be.
        if (std::strchr(text.c_str(), '-') != nullptr) {
            std::abort();
        }
        errno = 0;
        char* end = nullptr;
        const unsigned long long expected = std::strtoull(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || expected != value) {
            std::abort();
        }
    }
    return 0;
}
