#include "error_text.h"

#include <cstdlib>
#include <cstring>

#include "brisklink_api.h"

namespace {

char* errorText = nullptr;

// The text belongs to the plug-in: it goes when the plug-in is unloaded, not only at process end.
struct ErrorTextRelease {
    ~ErrorTextRelease() { dropErrorText(); }
} errorTextRelease;

}  // namespace

bool keepErrorText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    // A fresh block, filled before the old one goes, so a text that lives in the old block is safe.
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    std::free(errorText);
    errorText = copy;
    return copy != nullptr;
}

void dropErrorText()
{
    std::free(errorText);
    errorText = nullptr;
}

const char* HW_Error(void)
{
    return errorText;
}
