// brisklinkBB's failure record: a flag that the first failure sets and nothing clears while the
// plug-in is loaded, and the text of the latest failure. On the print path a failure is reported as
// an empty line, then "Error: " and the text; a throw that is no std::exception is recorded as
// "Unknown error." and never printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "brisklink_api.h"
#include "failure_guard.h"
#include "layer_failure.h"

namespace {

bool failFlag = false;
char* errorText = nullptr;  // heap copy of the latest failure's text; null before the first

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
    std::fprintf(stderr, "\nError: %s\n", text);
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
        std::fprintf(stderr, "\nError: Out of memory. Couldn't save interface error message:%s\n", text);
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
    }
}

void layerRecordFailure(const char* text, bool print)
{
    storeErrorMessage(text);
    if (print) {
        printReport(text);
    }
}

int HW_Fail(void)
{
    return failFlag ? 1 : 0;
}

const char* HW_Error(void)
{
    return errorText;
}
