// The family a device name or keyword selects: every text gives exactly one family.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kv/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();
    DeviceFamily keyword = devFamilyFromKeyword(name.c_str());
    DeviceFamily guessed = devFamilyFromName(name.c_str());
    if (keyword > Diag || guessed < Pci || guessed > Diag) {
        std::abort();
    }
    return 0;
}
