// The registry's exported data.
#include "registry_state.h"

#include <cstdlib>

char* cDeviceNames[64] = {};
uint32_t cDeviceNamesCount = 0;
void* _TESSEL_CONTROL = nullptr;

namespace {

// The names are the plug-in's: they stay while it is loaded and go when it is unloaded, so that a
// program that loads it again does not lose them.
struct NameRelease {
    ~NameRelease()
    {
        for (uint32_t i = 0; i < cDeviceNamesCount; ++i) {
            std::free(cDeviceNames[i]);
            cDeviceNames[i] = nullptr;
        }
        cDeviceNamesCount = 0;
    }
} nameRelease;

}  // namespace
