// The PCI location brisklinkPCI takes from the text of a class entry's "device" link, for any text: a
// text without '/' is refused, any other gives a location whose fields stay in their bytes and a
// tail that is the text from its last '/' on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The link is read with readlink into a 4096-byte buffer and terminated there.
    const std::string text(reinterpret_cast<const char*>(data != nullptr ? data : reinterpret_cast<const uint8_t*>("")),
                           size < 4095 ? size : 4095);
    uint32_t location = 0xFFFFFFFF;
    const char* tail = nullptr;
    const bool parsed = parseDeviceLink(text.c_str(), &location, &tail);
    const char* slash = std::strrchr(text.c_str(), '/');
    if (parsed != (slash != nullptr)) {
        std::abort();
    }
    if (parsed && (tail != slash || (location & 0xFF000000u) != 0)) {
        std::abort();
    }
    return 0;
}
