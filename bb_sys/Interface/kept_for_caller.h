// Texts and lists the plug-in hands to its callers and never frees (a caller may free them, or keep
// them for good, as the device library keeps a device's name). A leak check run in the caller's
// process sees each one lost once the caller lets go of it, and by then the plug-in may be unloaded,
// so no frame of it can be named to excuse them. Each is marked where it is made instead: the check
// then passes over exactly these and still reports anything else the plug-in loses.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECK 1
#endif
#endif

#ifdef KV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace Beaglebone {

template <typename T>
T* keptForCaller(T* allocation)
{
#ifdef KV_LEAK_CHECK
    if (allocation != nullptr) {
        __lsan_ignore_object(allocation);
    }
#endif
    return allocation;
}

}  // namespace Beaglebone
