// The failure record of a plug-in with an interface object: a sticky flag and the text of the last
// failure, returned by HW_Fail and HW_Error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "backend_guard.h"
#include "brisklink_api.h"
#include "layer_failure.h"

namespace {

bool failFlag = false;
char* errorText = nullptr;  // heap copy of the last failure's text; null before the first

// The text belongs to the plug-in: it goes when the plug-in is unloaded, not only at process end.
struct ErrorTextRelease {
    ~ErrorTextRelease()
    {
        std::free(errorText);
        errorText = nullptr;
    }
} errorTextRelease;

void printReport(const char* text)
{
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

void storeErrorMessage(const char* text)
{
    failFlag = true;
    const size_t size = std::strlen(text) + 1;
    // A fresh block, filled before the old one goes, so a text that lives in the old block is safe.
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        std::fputs("Out of memory. Couldn't save error message.\n", stderr);
        std::fflush(stderr);
        std::free(errorText);
        errorText = nullptr;
        return;
    }
    std::memcpy(copy, text, size);
    std::free(errorText);
    errorText = copy;
}

void reportCaughtException(bool print)
{
    try {
        throw;
    } catch (const std::exception& e) {
        storeErrorMessage(e.what());
        if (print) {
            printReport(e.what());
        }
    } catch (...) {
        storeErrorMessage("Unknown error.");
        if (print) {
            std::fputs("Unknown error.\n", stderr);
            std::fflush(stderr);
        }
    }
}

void reportFailure(const char* text)
{
    storeErrorMessage(text);
    printReport(text);
}

void layerRecordFailure(const char* text, bool print)
{
    storeErrorMessage(text);
    if (print) {
        printReport(text);
    }
}

void clearFailFlag()
{
    failFlag = false;
}

int HW_Fail(void)
{
    return failFlag ? 1 : 0;
}

const char* HW_Error(void)
{
    return errorText;
}
