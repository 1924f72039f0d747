// PCI device names from the command line: a parse either fails with a reason and stores nothing,
// or gives an address whose canonical form parses back to the same address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kv/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();   // a command-line word ends at its first NUL
    PciAddress address = {0xABCD, 0xEF, 0x77};
    const char* reason = pciNameParse(name.c_str(), &address);
    if (reason != nullptr) {
        if (address.domain != 0xABCD || address.bus != 0xEF || address.deviceFunction != 0x77) {
            std::abort();   // a failed parse must store nothing
        }
        return 0;
    }
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%04X-%02X:%02X.%X", address.domain, address.bus,
                  address.deviceFunction & 0x1Fu, address.deviceFunction >> 5);
    PciAddress again = {};
    if (pciNameParse(canonical, &again) != nullptr || std::memcmp(&again, &address, sizeof again) != 0) {
        std::abort();
    }
    return 0;
}
