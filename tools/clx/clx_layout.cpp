// Layout helpers of the .clx module.
#include "clx/clx.h"
#include "clx_internal.h"

// An empty range (size 0) counts as all zero.
bool clxAllZero(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool clxHeaderAbsent(const uint8_t* image, size_t imageLength, size_t base)
{
    // A header that starts at or after the image end has no bytes to check.
    if (imageLength <= base) {
        return true;
    }
    // Only the bytes the image holds are checked: imageLength 0x2000 and base 0x1800 give held
    // 0x800.
    const size_t held = imageLength - base < ClxHeaderSize ? imageLength - base : ClxHeaderSize;
    return clxAllZero(image + base, held);
}
